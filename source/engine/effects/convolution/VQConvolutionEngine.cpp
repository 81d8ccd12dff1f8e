/*
 * Turns an impulse file into a running pair of convolvers: decode, resample to the stream's rate,
 * build, publish. loadImpulse and prepare may come in either order; whichever comes second finds
 * both the samples and the stream known and builds the pair. Both work under writerLock, while
 * process picks up the newest published pair without it and mixes its output into the buffer.
 */
#include "engine/effects/convolution/VQConvolutionEngine.h"

#include "engine/effects/convolution/MultiThreadedFFTConvolver.h"
#include "foundation/VQLog.h"

#include <cmath>
#include <filesystem>
#include <limits>

namespace
{
constexpr size_t longestTailBlock = 8192;

// The smallest power of two >= x, 0 for x <= 0.
size_t nextPowerOfTwo (juce::int64 x) noexcept
{
    if (x <= 0)
        return 0;
    size_t p = 1;
    while ((juce::int64) p < x)
        p <<= 1;
    return p;
}

// 5-point Lagrange interpolation of x (zero outside 0 .. length - 1) at position.
float lagrangeAt (const float* x, int length, double position) noexcept
{
    // Position 2.25 gives centre 2 and offset 0.25, and draws on samples 0 .. 4.
    const auto centre = (int) std::floor (position);
    const auto offset = (float) (position - centre);
    float value = 0.0f;
    for (int k = -2; k <= 2; ++k)
    {
        const auto index = centre + k;
        if (index < 0 || index >= length)
            continue;
        // The product is 1 at offset k and 0 at the four other nodes, so a whole-number position
        // returns that sample unchanged.
        float weight = 1.0f;
        for (int m = -2; m <= 2; ++m)
            if (m != k)
                weight *= (offset - (float) m) / (float) (k - m);
        value += weight * x[index];
    }
    return value;
}

// Only a regular file can be an impulse: a folder cannot be read, and a pipe or device could block
// or never end.
bool isRegularFile (const juce::String& path)
{
    // With an error code the query reports failure as false instead of throwing.
    std::error_code error;
    return path.isNotEmpty() && std::filesystem::is_regular_file (path.toStdString(), error);
}
} // namespace

VQConvolutionEngine::ConvolverPair::ConvolverPair (size_t head, size_t tail, const juce::AudioBuffer<float>& ir,
                                                   int blockSize)
    : left (std::make_unique<MultiThreadedFFTConvolver>())
    , right (std::make_unique<MultiThreadedFFTConvolver>())
    , wet (2, blockSize)
    , headSize (head)
    , tailSize (tail)
{
    const auto length = (size_t) ir.getNumSamples();
    left->init (head, tail, ir.getReadPointer (0), length);
    // A mono impulse serves both sides; channels past the second are not used.
    right->init (head, tail, ir.getReadPointer (ir.getNumChannels() > 1 ? 1 : 0), length);
    // Half a tail block apart, the two tail threads never compete with each other for a core, nor
    // together with the audio thread; the heads' heavier blocks take turns as well.
    right->delayBlocks (tail / 2 + right->getHeadTurnSamples());
    wet.clear();
}

VQConvolutionEngine::ConvolverPair::~ConvolverPair() = default;

VQConvolutionEngine::VQConvolutionEngine()
{
    formatManager.registerBasicFormats();
}

VQConvolutionEngine::~VQConvolutionEngine() = default;

void VQConvolutionEngine::loadImpulse (const juce::String& path)
{
    const std::scoped_lock lock (writerLock);
    // Comes before the path check, so that even a repeated path frees what the audio thread has
    // let go of.
    convolvers.collectGarbage();
    if (path == impulsePath)
        return;

    if (! isRegularFile (path))
    {
        VQLog::getInstance().log (VQLog::warningLevel, "Convolution file doesn't exist: " + path);
        impulsePath = {};
        impulse.clear();
        return;
    }

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (juce::File (path)));
    // AudioBuffer counts samples in int, so longer files are turned down before the casts below. A
    // rate under 1 would be cut to 0, and resample divides by a ratio made from it.
    if (reader == nullptr || reader->sampleRate < 1.0 || reader->numChannels < 1 ||
        reader->lengthInSamples > std::numeric_limits<int>::max())
    {
        VQLog::getInstance().log (VQLog::warningLevel, "Unable to create a reader for Convolution file: " + path);
        // The previous samples and path stay as they were, so a later prepare still builds from
        // them, and another call with the failing path tries the file again.
        return;
    }

    const auto channels = (int) reader->numChannels;
    const auto length = (int) reader->lengthInSamples;
    if (impulse.getNumChannels() != channels || impulse.getNumSamples() != length)
        impulse.setSize (channels, length);
    // A buffer of unchanged size still holds the last file's samples.
    impulse.clear();
    reader->read (&impulse, 0, length, 0, true, true);
    impulseSampleRate = (int) reader->sampleRate;
    reader.reset();

    // Forced, because the samples are new although the rate is not. Before the first prepare
    // nothing is built here; prepare does it then.
    if (preparedSampleRate > 0 && preparedBlockSize > 0)
        rebuildConvolvers (preparedSampleRate, preparedBlockSize, true);
    // Recorded last: if the build throws, the same path does not count as loaded.
    impulsePath = path;
}

void VQConvolutionEngine::prepare (double sampleRate, int blockSize)
{
    const std::scoped_lock lock (writerLock);
    convolvers.collectGarbage();
    // Rates are compared as whole numbers: going from 44100 to 44100.5 rebuilds nothing.
    const auto rate = (int) sampleRate;
    if (rate == preparedSampleRate && blockSize == preparedBlockSize)
        return;
    if (rate <= 0 || blockSize <= 0)
        return; // no stream to convolve; the next real prepare builds

    // Not forced: when only the block size changes, the resampled impulse is reused and just the
    // convolvers are new.
    rebuildConvolvers (rate, blockSize, false);
    // Kept even when there is no impulse yet, since loadImpulse builds only if both are known.
    preparedSampleRate = rate;
    preparedBlockSize = blockSize;
}

void VQConvolutionEngine::collectGarbage()
{
    const std::scoped_lock lock (writerLock);
    convolvers.collectGarbage();
}

VQConvolutionEngine::StageSizes VQConvolutionEngine::stageSizes (int blockSize, int impulseLength) noexcept
{
    const auto head = nextPowerOfTwo (blockSize);
    // Signed, because an impulse shorter than the head leaves a negative rest, which rounds to 0.
    // Block 512 with 300 samples gives stages 512 and 512; with 2000 samples the rest is 1488 and
    // the tail 2048; with 96000 the tail stops at 8192.
    const auto rest = nextPowerOfTwo ((juce::int64) impulseLength - (juce::int64) head);
    return { head, std::min (std::max (head, rest), longestTailBlock) };
}

void VQConvolutionEngine::rebuildConvolvers (int sampleRate, int blockSize, bool force)
{
    if (impulse.getNumSamples() == 0)
    {
        resampledImpulse.clear();
        return;
    }

    resampleImpulse (sampleRate, force);
    const auto sizes = stageSizes (blockSize, resampledImpulse.getNumSamples());
    // The pair is complete, its tail threads started, before publish lets process see it.
    convolvers.publish (std::make_unique<const ConvolverPair> (sizes.head, sizes.tail, resampledImpulse, blockSize));
    ++numRebuilds;
}

void VQConvolutionEngine::resampleImpulse (int sampleRate, bool force)
{
    if (sampleRate == resampledRate && ! force)
        return;
    resampledImpulse = sampleRate == impulseSampleRate ? impulse : resample (impulse, impulseSampleRate, sampleRate);
    resampledRate = sampleRate;
}

juce::AudioBuffer<float> VQConvolutionEngine::resample (const juce::AudioBuffer<float>& source, int fromRate,
                                                        int toRate)
{
    // From 48000 to 96000 the ratio is 0.5: 1000 samples become 2000, output i reads the source at
    // i x 0.5, and halving each value keeps the sum of twice as many samples about the same.
    const auto ratio = (float) fromRate / (float) toRate;
    const auto length = (int) std::ceil ((float) source.getNumSamples() / ratio);
    juce::AudioBuffer<float> result (source.getNumChannels(), length);
    for (int c = 0; c < source.getNumChannels(); ++c)
    {
        const auto* in = source.getReadPointer (c);
        auto* out = result.getWritePointer (c);
        for (int i = 0; i < length; ++i)
            out[i] = ratio * lagrangeAt (in, source.getNumSamples(), (double) i * (double) ratio);
    }
    return result;
}

void VQConvolutionEngine::process (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    const auto* pair = convolvers.adopt();
    if (pair == nullptr)
        return;

    // Read once, so that both gains agree for the whole call even if setMix runs meanwhile. A mix
    // of 0.4 gives dry 0.6 and wet 0.1.
    const auto mixNow = mix.load (std::memory_order_relaxed);
    const auto wetGain = 0.25f * mixNow;
    const auto dryGain = 1.0f - mixNow;
    const auto channels = std::min (buffer.getNumChannels(), 2);
    const auto capacity = pair->wet.getNumSamples();

    for (int done = 0; done < count;)
    {
        // With room for 512, a count of 1200 goes through as 512, 512 and 176.
        const auto n = std::min (count - done, capacity);
        for (int c = 0; c < channels; ++c)
        {
            auto* io = buffer.getWritePointer (c, start + done);
            // The convolver writes here and not into io, whose dry samples the mix below still
            // needs.
            auto* wet = pair->wet.getWritePointer (c);
            (c == 0 ? pair->left : pair->right)->process (io, wet, (size_t) n);
            for (int i = 0; i < n; ++i)
                io[i] = dryGain * io[i] + wetGain * wet[i];
        }
        done += n;
    }
}

juce::String VQConvolutionEngine::getImpulsePath() const
{
    const std::scoped_lock lock (writerLock);
    return impulsePath;
}

juce::AudioBuffer<float> VQConvolutionEngine::getResampledImpulse() const
{
    // The copy is made before the lock is released, so a rebuild cannot change the samples
    // halfway.
    const std::scoped_lock lock (writerLock);
    return resampledImpulse;
}

int VQConvolutionEngine::getNumRebuilds() const
{
    const std::scoped_lock lock (writerLock);
    return numRebuilds;
}
