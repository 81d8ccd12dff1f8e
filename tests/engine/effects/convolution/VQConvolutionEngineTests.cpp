/*
 * Checks a convolution engine that loads an impulse response from a WAV file, resamples it to the
 * playing rate and mixes the result with the dry signal at a quarter of its level. The tests write
 * short impulse files, load them and compare the output with a direct convolution or with a known
 * gain. The engine builds its convolvers once it has both a rate and an impulse, so prepare and
 * loadImpulse may come in either order. Other tests count rebuilds, feed it unusable files and
 * swap impulses while another thread renders.
 */
#include <gtest/gtest.h>

#include "engine/effects/convolution/VQConvolutionEngine.h"
#include "support/VQAllocationCounter.h"
#include "support/VQTestConvolution.h"
#include "support/VQTestFolders.h"

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using VQTestConvolution::directAt;
using VQTestConvolution::writeFloatWav;

// Runs the signal through the engine in host blocks of blockSize; channel c of the result.
std::vector<std::vector<float>> render (VQConvolutionEngine& engine, const std::vector<std::vector<float>>& input,
                                        int blockSize)
{
    const auto channels = (int) input.size();
    const auto length = (int) input[0].size();
    // The block has as many channels as the input, so a mono signal reaches the engine in a
    // one-channel buffer.
    juce::AudioBuffer<float> block (channels, blockSize);
    std::vector<std::vector<float>> output ((size_t) channels, std::vector<float> ((size_t) length));
    for (int start = 0; start < length; start += blockSize)
    {
        // The last piece may be shorter than the block size, so the engine also has to cope with a
        // partial block.
        const auto n = std::min (blockSize, length - start);
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, input[(size_t) c].data() + start, n);
        engine.process (block, 0, n);
        for (int c = 0; c < channels; ++c)
            std::copy_n (block.getReadPointer (c), n, output[(size_t) c].begin() + start);
    }
    return output;
}

// A decaying tone whose onset is smooth (value and first two derivatives zero at 0), so that
// interpolation error stays far below the checks.
double smoothTone (double seconds, double hz, double decaySeconds)
{
    if (seconds <= 0.0)
        return 0.0;
    // Near zero the onset grows with the square of the time and the sine with the time itself, so
    // their product starts as a cubic. After 2 ms the onset has reached 1 - 1/e, about 0.63.
    const auto onset = 1.0 - std::exp (-std::pow (seconds / 0.002, 2.0));
    return onset * std::exp (-seconds / decaySeconds) * std::sin (2.0 * juce::MathConstants<double>::pi * hz * seconds);
}

// The test framework builds a new fixture for each test, so every test gets its own folders
// object. Within one test a file name used twice means the same file, overwritten.
class VQConvolutionEngineTest : public ::testing::Test
{
protected:
    VQTestFolders folders;
    juce::File file (const juce::String& name) const { return folders.root.getChildFile (name); }
};
} // namespace

TEST (VQConvolutionEngineStages, headFollowsTheBlockAndTheTailTheImpulse)
{
    struct Case
    {
        int blockSize, impulseLength;
        size_t head, tail;
    };
    // The head is the block size rounded up to a power of two: 480 gives 512. The tail rounds the
    // impulse length up in the same way, 2000 to 2048, but stops at 8192, even where the head is
    // 16384 and thus larger than the tail.
    for (const auto c : { Case{ 512, 100000, 512, 8192 }, Case{ 512, 300, 512, 512 }, Case{ 480, 2000, 512, 2048 },
                          Case{ 64, 240000, 64, 8192 }, Case{ 16384, 240000, 16384, 8192 } })
    {
        SCOPED_TRACE (juce::String (c.blockSize) + " " + juce::String (c.impulseLength));
        const auto sizes = VQConvolutionEngine::stageSizes (c.blockSize, c.impulseLength);
        EXPECT_EQ (sizes.head, c.head);
        EXPECT_EQ (sizes.tail, c.tail);
    }
}

TEST_F (VQConvolutionEngineTest, wetSignalMatchesDirectConvolutionAtEveryBlockSize)
{
    // Impulses long enough that the tail stage takes part; the reference is checked on a stride of
    // samples to keep the direct convolution affordable (a misplaced block spoils far more).
    struct Case
    {
        int blockSize, impulseLength, signalLength, stride;
    };
    for (const auto c :
         { Case{ 64, 20000, 40000, 7 }, Case{ 480, 20000, 40000, 7 }, Case{ 512, 20000, 40000, 7 },
           Case{ 4096, 20000, 45000, 7 }, Case{ 16384, 36000, 90000, 17 }, Case{ 32768, 70000, 200000, 71 } })
    {
        SCOPED_TRACE (c.blockSize);
        const auto seed = (juce::int64) c.blockSize;
        // The four seeds differ, so the two channels have different impulses and different
        // signals. An engine that swapped channels or used one impulse for both would fail.
        const std::vector<std::vector<float>> h{ VQTestConvolution::decayingNoise (c.impulseLength, 0.9f, seed),
                                                 VQTestConvolution::decayingNoise (c.impulseLength, 0.9f, seed + 1) };
        const std::vector<std::vector<float>> x{ VQTestConvolution::noise (c.signalLength, 1.0f, seed + 2),
                                                 VQTestConvolution::noise (c.signalLength, 1.0f, seed + 3) };
        VQConvolutionEngine engine;
        engine.setMix (1.0f);
        // Prepared first here, so the build happens in loadImpulse.
        engine.prepare (48000.0, c.blockSize);
        engine.loadImpulse (writeFloatWav (file ("stereo.wav"), h, 48000.0).getFullPathName());
        const auto y = render (engine, x, c.blockSize);
        // The reference is scaled by 0.25 to match the engine's wet gain, and the worst deviation
        // must stay below -80 dB.
        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_LT (VQTestConvolution::worstErrorDecibels (y[ch], x[ch], h[ch], 0.25, c.stride), -80.0) << ch;
    }
}

TEST_F (VQConvolutionEngineTest, unitImpulseGivesAQuarterOfTheInputWithoutDelay)
{
    const auto path = writeFloatWav (file ("unit.wav"), { { 1.0f } }, 48000.0).getFullPathName();
    const std::vector<std::vector<float>> x{ VQTestConvolution::noise (40000, 1.0f, 1),
                                             VQTestConvolution::noise (40000, 1.0f, 2) };
    // The sizes include one that isn't a power of two (480) and two above the tail's limit of
    // 8192. In all of them output sample i must belong to input sample i, so buffering inside the
    // engine may not show as latency.
    for (const auto blockSize : { 64, 480, 512, 4096, 16384, 32768 })
    {
        SCOPED_TRACE (blockSize);
        VQConvolutionEngine engine;
        engine.setMix (1.0f);
        engine.loadImpulse (path); // before prepare this time: the prepare builds
        engine.prepare (48000.0, blockSize);
        const auto y = render (engine, x, blockSize);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < x[c].size(); ++i)
                ASSERT_NEAR (y[c][i], 0.25f * x[c][i], 1.0e-5f) << "channel " << c << " sample " << i;
    }
}

TEST_F (VQConvolutionEngineTest, mixesDryAndAQuarterOfTheWet)
{
    // A mono impulse of a single 0.5 serves both channels; a third channel is left alone.
    const auto path = writeFloatWav (file ("half.wav"), { { 0.5f } }, 48000.0).getFullPathName();
    struct Case
    {
        float mix, gain;
    };
    // At mix 0.5 the dry half gives 0.5 and the wet part 0.25 x 0.5 (the impulse) x 0.5 (the mix)
    // = 0.0625, in total 0.5625. At mix 1 the dry signal is gone and 0.25 x 0.5 = 0.125 remains.
    for (const auto c : { Case{ 0.0f, 1.0f }, Case{ 0.5f, 0.5f + 0.25f * 0.5f * 0.5f }, Case{ 1.0f, 0.125f } })
    {
        SCOPED_TRACE (c.mix);
        VQConvolutionEngine engine;
        engine.prepare (48000.0, 256);
        engine.loadImpulse (path);
        // The mix is set after the build and must hold from the first processed sample, since the
        // check below allows no fade.
        engine.setMix (c.mix);
        juce::AudioBuffer<float> buffer (3, 256);
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, (float) (ch + 1) * std::sin (0.01f * (float) i));
        const auto before = buffer;
        // The range starts at 16 and ends before 216, so the samples on either side of it show
        // whether the engine respects the start and the count it is given.
        engine.process (buffer, 16, 200);
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < 256; ++i)
            {
                const auto inRange = ch < 2 && i >= 16 && i < 216;
                ASSERT_NEAR (buffer.getSample (ch, i), before.getSample (ch, i) * (inRange ? c.gain : 1.0f), 1.0e-6f)
                    << "channel " << ch << " sample " << i;
            }
    }
}

TEST_F (VQConvolutionEngineTest, monoSignalIsConvolvedOnItsOneChannel)
{
    const auto h = VQTestConvolution::decayingNoise (3000, 0.9f, 5);
    const std::vector<std::vector<float>> x{ VQTestConvolution::noise (10000, 1.0f, 6) };
    VQConvolutionEngine engine;
    engine.setMix (1.0f);
    engine.prepare (48000.0, 128);
    engine.loadImpulse (writeFloatWav (file ("mono.wav"), { h }, 48000.0).getFullPathName());
    const auto y = render (engine, x, 128);
    EXPECT_LT (VQTestConvolution::worstErrorDecibels (y[0], x[0], h, 0.25), -80.0);
}

TEST (VQConvolutionEngineResample, lengthAndScaleFollowTheRateRatio)
{
    struct Case
    {
        int from, to, length;
    };
    // The length is rounded up: 2000 x 44100 / 48000 = 1837.5 gives 1838, and 2000 x 96000 / 44100
    // = 4353.7 gives 4354.
    for (const auto c : { Case{ 48000, 44100, 1838 }, Case{ 44100, 96000, 4354 }, Case{ 48000, 48000, 2000 } })
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        juce::AudioBuffer<float> impulse (1, 2000);
        // The tone decays with a time constant of 4 ms and the impulse lasts over 40 ms, so
        // cutting it off at the end leaves no audible step.
        const auto tone = [] (double seconds) { return smoothTone (seconds, 500.0, 0.004); };
        for (int i = 0; i < 2000; ++i)
            impulse.setSample (0, i, (float) tone ((double) i / c.from));

        const auto resampled = VQConvolutionEngine::resample (impulse, c.from, c.to);
        ASSERT_EQ (resampled.getNumSamples(), c.length);
        // At a higher rate the same impulse has more samples to add up, so each one must shrink by
        // the ratio of the rates to keep the level. From 44100 to 96000 that is a factor of about
        // 0.46.
        const auto scale = (double) c.from / c.to;
        double worst = 0.0;
        // The expected value is the formula evaluated at the new rate, not a second interpolation,
        // so the whole error belongs to resample. The small constant in the logarithm below guards
        // against an error of exactly zero.
        for (int i = 0; i < c.length; ++i)
            worst = std::max (worst, std::abs (resampled.getSample (0, i) - scale * tone ((double) i / c.to)));
        EXPECT_LT (20.0 * std::log10 (worst + 1.0e-12), -60.0);
    }
}

TEST_F (VQConvolutionEngineTest, impulseAtAnotherRateIsResampledBeforeConvolving)
{
    const auto tone = [] (double seconds) { return smoothTone (seconds, 300.0, 0.015); };
    std::vector<float> recorded (9600);
    for (size_t i = 0; i < recorded.size(); ++i)
        recorded[i] = (float) (0.05 * tone ((double) i / 48000.0));

    // The reference follows the same rules: ceil (9600 x 44100 / 48000) samples, scaled by the ratio.
    const auto ratio = 48000.0f / 44100.0f;
    // The exact quotient is 8820, a whole number, so rounding in the division decides whether ceil
    // stays there or goes one higher. Changing the number type here could therefore change the
    // length.
    std::vector<float> reference ((size_t) std::ceil (9600.0f / ratio));
    for (size_t i = 0; i < reference.size(); ++i)
        reference[i] = (float) (ratio * 0.05 * tone ((double) i / 44100.0));

    VQConvolutionEngine engine;
    engine.setMix (1.0f);
    engine.prepare (44100.0, 512);
    engine.loadImpulse (writeFloatWav (file ("48k.wav"), { recorded }, 48000.0).getFullPathName());
    // The engine's length is checked before any audio is played, because a wrong length would
    // otherwise show up as a convolution error that is harder to trace.
    ASSERT_EQ (engine.getResampledImpulse().getNumSamples(), (int) reference.size());

    const std::vector<std::vector<float>> x{ VQTestConvolution::noise (30000, 1.0f, 9) };
    const auto y = render (engine, x, 512);
    EXPECT_LT (VQTestConvolution::worstErrorDecibels (y[0], x[0], reference, 0.25, 3), -60.0);
}

TEST_F (VQConvolutionEngineTest, badFilesAreLoggedAndTheRunningConvolversKeepPlaying)
{
    const auto good = writeFloatWav (file ("good.wav"), { { 1.0f } }, 48000.0).getFullPathName();
    const auto folder = file ("a folder.wav");
    folder.createDirectory();
    const auto notAudio = VQTestFolders::write (file ("text.wav"), "this is not audio").getFullPathName();
    const auto pipe = file ("pipe.wav").getFullPathName();
    // A named pipe exists under its path but isn't a regular file. Opening one for reading
    // normally blocks until a writer appears, so the engine has to turn it down before it opens
    // it.
    ASSERT_EQ (mkfifo (pipe.toRawUTF8(), 0600), 0);

    struct Case
    {
        juce::String path, message;
        bool keepsPath;
    };
    // The two kinds of failure leave different paths behind: a path that isn't a regular file
    // clears the stored one, while a file that can't be decoded leaves the previous path in place.
    for (const auto& c : { Case{ file ("missing.wav").getFullPathName(), "Convolution file doesn't exist: ", false },
                           Case{ folder.getFullPathName(), "Convolution file doesn't exist: ", false },
                           Case{ pipe, "Convolution file doesn't exist: ", false },
                           Case{ notAudio, "Unable to create a reader for Convolution file: ", true } })
    {
        SCOPED_TRACE (c.path);
        VQConvolutionEngine engine;
        engine.setMix (1.0f);
        engine.prepare (48000.0, 64);
        engine.loadImpulse (good);
        // The log may already hold matching lines, so the test compares the count before and after
        // rather than expecting exactly one.
        const auto linesBefore = VQLogLinesContaining (c.message + c.path).size();

        engine.loadImpulse (c.path);
        EXPECT_EQ (VQLogLinesContaining (c.message + c.path).size(), linesBefore + 1);
        EXPECT_EQ (engine.getImpulsePath(), c.keepsPath ? good : juce::String());
        // The one rebuild is that of the good file; a failed load must not add another.
        EXPECT_EQ (engine.getNumRebuilds(), 1);

        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        buffer.setSample (0, 3, 1.0f);
        engine.process (buffer, 0, 64);
        // The good impulse is a single 1, so a quarter of the input at the same sample proves that
        // the earlier convolvers still run.
        EXPECT_FLOAT_EQ (buffer.getSample (0, 3), 0.25f);
    }
}

TEST_F (VQConvolutionEngineTest, repeatedSettingsRebuildNothing)
{
    const auto path = writeFloatWav (file ("unit.wav"), { { 1.0f } }, 48000.0).getFullPathName();
    VQConvolutionEngine engine;
    engine.prepare (48000.0, 512);
    engine.loadImpulse (path);
    // Preparing without an impulse counts as no rebuild, so the first one comes with the load.
    ASSERT_EQ (engine.getNumRebuilds(), 1);
    engine.loadImpulse (path);
    engine.prepare (48000.0, 512);
    EXPECT_EQ (engine.getNumRebuilds(), 1);
    // Only the rate changes here. That is enough for a rebuild, because the impulse has to be
    // resampled to the new rate.
    engine.prepare (44100.0, 512);
    EXPECT_EQ (engine.getNumRebuilds(), 2);
}

TEST_F (VQConvolutionEngineTest, changingTheImpulseDuringARenderNeverTouchesTheAudioThreadsHeap)
{
    // Two impulses swapped every 100 ms of rendered audio while a render thread plays 64-sample
    // blocks: the audio thread must neither allocate, free nor wait for a rebuild (run under the
    // thread sanitizer too).
    const std::array<juce::String, 2> paths{
        writeFloatWav (file ("a.wav"), { VQTestConvolution::decayingNoise (48000, 0.9f, 1) }, 48000.0)
            .getFullPathName(),
        writeFloatWav (
            file ("b.wav"),
            { VQTestConvolution::decayingNoise (30000, 0.9f, 2), VQTestConvolution::decayingNoise (30000, 0.9f, 3) },
            44100.0)
            .getFullPathName()
    };
    constexpr int blockSize = 64, changes = 20, samplesPerChange = 4800;

    VQConvolutionEngine engine;
    engine.setMix (0.7f);
    engine.prepare (48000.0, blockSize);
    engine.loadImpulse (paths[0]);

    std::atomic<int> rendered{ 0 };
    std::atomic<bool> done{ false };
    // These plain variables are written by the audio thread and read after join, which orders the
    // two accesses. The counts start at -1 so that they can't pass for a real zero if they are
    // never stored.
    long allocations = -1, frees = -1;
    float peak = 0.0f;
    bool finite = true;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, blockSize);
            // The noise is 16 whole blocks long, so the position wraps to 0 without a copy ever
            // running past the end.
            auto x = VQTestConvolution::noise (blockSize * 16, 0.5f, 7);
            int position = 0;
            // The counter starts after the thread has allocated its own buffer and noise. The main
            // thread allocates while it loads files, so a count of zero can hold only if the
            // counter looks at this thread alone.
            const VQAllocationCounter counter;
            while (! done.load())
            {
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, x.data() + position, blockSize);
                position = (position + blockSize) % (int) x.size();
                engine.process (block, 0, blockSize);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        // NaN needs its own flag: std::max keeps the old peak when it is compared
                        // with NaN, so the peak alone would hide it.
                        finite = finite && std::isfinite (block.getSample (c, i));
                        peak = std::max (peak, std::abs (block.getSample (c, i)));
                    }
                rendered.fetch_add (blockSize);
            }
            // The counts are read before the lambda ends, because the release of block and x would
            // otherwise be counted as frees.
            allocations = counter.allocations();
            frees = counter.frees();
        });

    // Loading starts from index 1 and then alternates, so each load names a different file from
    // the one before. A repeated path would rebuild nothing and the total below would come out too
    // low.
    for (int change = 1; change <= changes; ++change)
    {
        while (rendered.load() < change * samplesPerChange)
            std::this_thread::yield();
        engine.loadImpulse (paths[(size_t) (change % 2)]);
    }
    // One more interval lets the last impulse play before the thread is stopped.
    while (rendered.load() < (changes + 1) * samplesPerChange)
        std::this_thread::yield();
    done = true;
    audio.join();

    // The first load and the 20 changes make 21 rebuilds.
    EXPECT_EQ (engine.getNumRebuilds(), changes + 1);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_TRUE (finite);
    // An engine that fell silent would also be finite and free of allocations, so some output has
    // to be heard.
    EXPECT_GT (peak, 0.01f);
}
