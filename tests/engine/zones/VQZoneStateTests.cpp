/*
 * Checks how a VQZoneState limits its positions and reads sample frames, with and without a loop.
 * The fixture writes ramp files whose expected values come from rampValue, so a wrong frame or
 * channel shows up in the comparison. Reads from disk and preloaded frames are both held against
 * the same expected stream. That stream is computed separately in expectedStreamFrame, including
 * the crossfade before the loop point.
 */
#include "engine/streaming/VQSampleFolders.h"
#include "engine/streaming/VQWaveCacheFile.h"
#include "engine/zones/VQZoneState.h"
#include "support/VQTestFolders.h"
#include "support/VQTestWaveFiles.h"

#include <gtest/gtest.h>

#include <cmath>

using VQTestWaveFiles::rampValue;

namespace
{
struct ZoneReadingTest : public testing::Test
{
    VQTestFolders scratch;
    VQSampleFolders folders;

    // Files are opened by bare name, so the folders must point at the scratch folder before
    // rampFile is used.
    void SetUp() override { folders.setPresetFolder (scratch.root); }

    std::shared_ptr<VQWaveCacheFile> rampFile (int frames, int channels = 2)
    {
        // The name carries the frame and channel counts, so files of different shape do not
        // overwrite each other.
        const auto name = "ramp" + juce::String (frames) + "x" + juce::String (channels) + ".wav";
        VQTestWaveFiles::writeWav (scratch.root.getChildFile (name), channels, frames, 44100.0);
        auto file = std::make_shared<VQWaveCacheFile> (folders, name);
        // EXPECT rather than ASSERT, because a gtest ASSERT returns from the function without a
        // value and does not compile in one that returns something.
        EXPECT_TRUE (file->findAndOpen());
        return file;
    }

    // Settings for an enabled loop with everything else at its default. Both loop limits are
    // frames that belong to the loop, so 100 to 199 is 100 frames long.
    static VQZoneSettings looped (int loopStart, int loopEnd, int crossfade = 0,
                                  CrossfadeMode mode = CrossfadeMode::equalPower)
    {
        VQZoneSettings s;
        s.loopEnabled = true;
        s.loopStart = loopStart;
        s.loopEnd = loopEnd;
        s.loopCrossfade = crossfade;
        s.crossfadeMode = mode;
        return s;
    }
};

// What a note hears at stream frame k (loops unrolled), worked out from the loop's definition
// rather than from the reader: inside the last `fade` frames of the loop the tail fades out while
// the frames before the loop start fade in, so that the jump back lands on the frame that follows.
float expectedStreamFrame (juce::int64 k, int loopStart, int loopEnd, int fade, CrossfadeMode mode, int channel)
{
    // One is added because loopEnd is itself played.
    const auto length = loopEnd - loopStart + 1;
    if (k > loopEnd)
        k = loopStart + (k - loopStart) % length;

    // For a loop of 300 to 799 and a fade of 100, the fade starts at 700. It also applies on the
    // first pass, since frames up to loopEnd are not folded.
    const auto fadeStart = loopEnd + 1 - fade;
    if (fade <= 0 || k < fadeStart)
        return rampValue ((int) k, channel);

    const auto i = (int) (k - fadeStart);
    // Runs from 0 to just under 1, as i stops at fade - 1.
    const auto t = (float) i / (float) fade;
    const auto tail = rampValue ((int) k, channel);
    // The head runs up to the frame before loopStart. In the example, frame 799 is mixed with 299,
    // so the jump to 300 continues the head without a break.
    const auto head = rampValue (loopStart - fade + i, channel);
    if (mode == CrossfadeMode::linear)
        return t * head + (1.0f - t) * tail;

    // Equal-power gains change in hundredths: t is rounded to the nearest of 101 steps. Using the
    // exact t here would differ from the reader wherever the fade is not 100 frames long.
    const auto step = (int) std::floor (t * 100.0f + 0.5f);
    // The head's gain is the square root of step / 100 and the tail's is that of the remainder, so
    // their squares add up to 1. At step 50 both are about 0.707.
    return std::sqrt (1.0f - (float) (100 - step) / 100.0f) * head + std::sqrt (1.0f - (float) step / 100.0f) * tail;
}
} // namespace

// Written positions may lie past the file or contradict each other. The effective ones must form
// usable ranges, because the reading code works with them.
TEST_F (ZoneReadingTest, effectivePositionsStayInsideTheFileAndEachOther)
{
    const auto file = rampFile (1000);
    struct Case
    {
        const char* what;
        int start, end, loopStart, loopEnd, crossfade;
        int effStart, effEnd, effLoopStart, effLoopEnd, effCrossfade;
    };
    // Each row gives the written values first and the expected ones after them. A loop end is cut
    // to the zone end, a start or loop start to its own end, and a crossfade to the loop start,
    // since it needs that many frames before the loop: 500 becomes 300.
    const Case cases[] = {
        { "end -1 is the last frame", 0, -1, 100, 199, 0, 0, 999, 100, 199, 0 },
        { "end past the file", 0, 5000, 100, 5000, 0, 0, 999, 100, 999, 0 },
        { "start past the end", 900, 500, 100, 199, 0, 500, 500, 100, 199, 0 },
        { "loop start past the loop end", 0, -1, 400, 300, 0, 0, 999, 300, 300, 0 },
        { "crossfade longer than the loop start", 0, -1, 300, 800, 500, 0, 999, 300, 800, 300 },
        { "loop end past the end", 0, 600, 100, 800, 50, 0, 600, 100, 600, 50 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = looped (c.loopStart, c.loopEnd, c.crossfade);
        s.start = c.start;
        s.end = c.end;
        const VQZoneState state (s, file, nullptr);
        EXPECT_EQ (state.getEffectiveStart(), c.effStart);
        EXPECT_EQ (state.getEffectiveEnd(), c.effEnd);
        EXPECT_EQ (state.getEffectiveLoopStart(), c.effLoopStart);
        EXPECT_EQ (state.getEffectiveLoopEnd(), c.effLoopEnd);
        EXPECT_EQ (state.getEffectiveCrossfade(), c.effCrossfade);
    }

    VQZoneSettings noFile;
    noFile.end = 700;
    noFile.loopEnd = 900;
    noFile.loopStart = 800;
    // No file means no length to limit against, but the positions still limit each other: both
    // loop ends come down to the zone end of 700.
    const VQZoneState withoutFile (noFile, nullptr, nullptr);
    EXPECT_EQ (withoutFile.getEffectiveEnd(), 700);
    EXPECT_EQ (withoutFile.getEffectiveLoopEnd(), 700);
    EXPECT_EQ (withoutFile.getEffectiveLoopStart(), 700);
}

TEST_F (ZoneReadingTest, playablePositions)
{
    const auto file = rampFile (1000);
    const VQZoneState plain (VQZoneSettings{}, file, nullptr);
    EXPECT_TRUE (plain.isPositionPlayable (998));
    // Frame 999 is the last one in the file, and a position on it no longer counts as playable.
    EXPECT_FALSE (plain.isPositionPlayable (999));

    const VQZoneState looping (looped (100, 199), file, nullptr);
    // A loop never runs out, so a stream position far beyond the file is still playable.
    EXPECT_TRUE (looping.isPositionPlayable (1'000'000));

    EXPECT_FALSE (VQZoneState (VQZoneSettings{}, nullptr, nullptr).isPositionPlayable (0));
    // The file is never opened here, which must count the same as having none.
    const auto closed = std::make_shared<VQWaveCacheFile> (folders, "missing.wav");
    EXPECT_FALSE (VQZoneState (VQZoneSettings{}, closed, nullptr).isPositionPlayable (0));
}

TEST_F (ZoneReadingTest, preloadHoldsTheFirstFramesAsANotePlaysThem)
{
    const auto file = rampFile (1000);

    // The whole zone from its start.
    VQZoneSettings fromStart;
    fromStart.start = 200;
    // A size of -1 asks for everything from the start to the end of the zone: 1000 - 200 = 800
    // frames. Reading would then go on at 1000, one past the last frame.
    auto whole = VQZoneState::buildPreload (fromStart, file, -1);
    ASSERT_NE (whole, nullptr);
    EXPECT_EQ (whole->startPreloadCount, 800);
    EXPECT_EQ (whole->nextReadPosition, 1000);
    EXPECT_FALSE (whole->usesLoopPreload);
    EXPECT_NEAR (whole->startPreload.getSample (1, 0), rampValue (200, 1), 1.0e-6f);
    EXPECT_NEAR (whole->startPreload.getSample (0, 799), rampValue (999, 0), 1.0e-6f);

    // Memory mode holds nothing here.
    auto none = VQZoneState::buildPreload (VQZoneSettings{}, file, 0);
    EXPECT_EQ (none->startPreload.getNumSamples(), 0);
    EXPECT_FALSE (none->usesLoopPreload);
    // An empty preload still counts as valid, so validity does not imply that there are frames in
    // it.
    EXPECT_TRUE (VQZoneState (VQZoneSettings{}, file, none).isPreloadValid());

    // A loop that ends inside the preload is unrolled into it: 0..199, then 100..199 eight times.
    const auto loop = looped (100, 199);
    auto unrolled = VQZoneState::buildPreload (loop, file, 1000);
    ASSERT_TRUE (unrolled->usesLoopPreload);
    // 200 frames and eight passes of 100 fill the 1000 exactly, so the next frame to read is the
    // loop start again.
    EXPECT_EQ (unrolled->nextReadPosition, 100);
    const VQZoneState state (loop, file, unrolled);
    // Fetched through the state to check that it hands out the unrolled buffer when the preload
    // has one.
    const auto& head = state.getPreloadBuffer();
    ASSERT_EQ (head.getNumSamples(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_NEAR (head.getSample (0, i), rampValue (i < 200 ? i : 100 + (i - 200) % 100, 0), 1.0e-6f) << i;

    // A loop that ends past the preload size plays from the plain preload.
    auto longer = VQZoneState::buildPreload (loop, file, 150);
    // The loop ends at frame 199, beyond the 150 frames held, so there is no jump to unroll and
    // reading simply continues at 150.
    EXPECT_FALSE (longer->usesLoopPreload);
    EXPECT_EQ (longer->startPreloadCount, 150);
    EXPECT_EQ (longer->nextReadPosition, 150);

    // A file that never opened has nothing to preload.
    EXPECT_EQ (VQZoneState::buildPreload (loop, std::make_shared<VQWaveCacheFile> (folders, "missing.wav"), 100),
               nullptr);
}

TEST_F (ZoneReadingTest, readLoopedFoldsPositionsIntoTheLoop)
{
    const VQZoneState state (looped (100, 199), rampFile (1000), nullptr);
    juce::AudioBuffer<float> out (2, 60);

    state.readLooped (out, 1, 250);
    // Position 250 lies 150 frames past the loop start, and 150 modulo 100 leaves 50, so frame 150
    // is read.
    EXPECT_NEAR (out.getSample (0, 0), rampValue (150, 0), 1.0e-6f);

    // 20 frames reach the loop end at 199 and the other 40 cover 100 to 139. The returned 140 is
    // where the next read has to start.
    EXPECT_EQ (state.readLooped (out, 60, 180), 140);
    for (int i = 0; i < 60; ++i)
        ASSERT_NEAR (out.getSample (1, i), rampValue (i < 20 ? 180 + i : 100 + i - 20, 1), 1.0e-6f) << i;
}

// Streams the same loop in blocks of several sizes and compares each frame. Block limits fall at
// different places around the loop point and inside the fade, and none of them may be audible.
TEST_F (ZoneReadingTest, loopedStreamIsSampleExactAcrossTheLoopPointWhateverTheReadSize)
{
    const auto file = rampFile (1000);
    struct Case
    {
        const char* what;
        int loopStart, loopEnd, crossfade;
        CrossfadeMode mode;
    };
    const Case cases[] = {
        { "no crossfade", 100, 199, 0, CrossfadeMode::equalPower },
        { "equal power", 300, 799, 100, CrossfadeMode::equalPower },
        { "linear", 300, 799, 100, CrossfadeMode::linear },
        { "crossfade longer than a read chunk, cut to the loop start", 300, 899, 500, CrossfadeMode::equalPower },
        { "one-frame loop", 10, 10, 0, CrossfadeMode::equalPower },
    };

    constexpr int total = 3000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto settings = looped (c.loopStart, c.loopEnd, c.crossfade, c.mode);
        const VQZoneState state (settings, file, nullptr);
        // Taken from the state and not from the case, because a crossfade of 500 is cut to the 300
        // frames before the loop.
        const auto fade = state.getEffectiveCrossfade();

        // Size 1 gives each frame its own call, and the last size reads the whole stream in one,
        // passing several loop points. 64 and 333 do not divide 3000, so they end on a shorter
        // block.
        for (int readSize : { 1, 64, 333, total })
        {
            SCOPED_TRACE (readSize);
            juce::AudioBuffer<float> out (2, total), block (2, readSize);
            juce::int64 position = 0;
            for (int done = 0; done < total; done += readSize)
            {
                const auto n = juce::jmin (readSize, total - done);
                // The returned position, already folded into the loop, feeds the next call. A
                // mistake in it would shift all the blocks that follow.
                position = state.readLooped (block, n, position);
                for (int ch = 0; ch < 2; ++ch)
                    out.copyFrom (ch, done, block, ch, 0, n);
            }

            for (int k = 0; k < total; ++k)
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_NEAR (out.getSample (ch, k),
                                 expectedStreamFrame (k, c.loopStart, c.loopEnd, fade, c.mode, ch), 2.0e-6f)
                        << "frame " << k << " channel " << ch;
        }

        // The unrolled preload is the same stream.
        const auto preload = VQZoneState::buildPreload (settings, file, 2500);
        ASSERT_TRUE (preload->usesLoopPreload);
        // 2500 frames go well past the loop ends used here, so the preload contains jumps and
        // fades as well as the plain beginning.
        for (int k = 0; k < 2500; ++k)
            ASSERT_NEAR (preload->loopPreload.getSample (0, k),
                         expectedStreamFrame (k, c.loopStart, c.loopEnd, fade, c.mode, 0), 2.0e-6f)
                << k;
    }
}

TEST_F (ZoneReadingTest, equalPowerFadeMeetsAtHalfPowerInTheMiddle)
{
    // Loop 300..799 with a 100-frame fade: frame 750 is halfway through it.
    const VQZoneState state (looped (300, 799, 100), rampFile (1000), nullptr);
    juce::AudioBuffer<float> out (2, 1);
    state.readRange (out, 1, 750, 0, true);
    // Frame 750 is 50 frames into the fade, so it is mixed with 300 - 100 + 50 = 250. Both gains
    // are the square root of 0.5.
    EXPECT_NEAR (out.getSample (0, 0), 0.70710677f * (rampValue (250, 0) + rampValue (750, 0)), 1.0e-6f);

    // At the first frame of the fade the tail passes unchanged and the head is silent.
    state.readRange (out, 1, 700, 0, true);
    EXPECT_NEAR (out.getSample (0, 0), rampValue (700, 0), 1.0e-6f);
}

// A preload fits only the settings it was built from. After an edit, the state has to notice the
// mismatch and read from the file instead of playing frames from the old place.
TEST_F (ZoneReadingTest, aPreloadMadeForAnotherStartIsNeverReadFrom)
{
    const auto file = rampFile (1000);
    VQZoneSettings original;
    const auto preload = VQZoneState::buildPreload (original, file, 500);

    auto moved = original;
    moved.start = 10;
    // Pairs the new start of 10 with frames that were collected from the old start.
    const VQZoneState state (moved, file, preload);
    EXPECT_FALSE (state.isPreloadValid());

    juce::AudioBuffer<float> out (2, 20);
    state.readRange (out, 20, 10, 0, false);
    // Frames taken from the start of the old preload would begin at 0, ten frames too early.
    for (int i = 0; i < 20; ++i)
        ASSERT_NEAR (out.getSample (0, i), rampValue (10 + i, 0), 1.0e-6f);

    EXPECT_TRUE (VQZoneState (original, file, preload).isPreloadValid());
    auto loopChanged = original;
    loopChanged.loopCrossfade = 5;
    // Changing the crossfade alone is enough to make the preload unusable, because loop settings
    // decide what an unrolled preload contains.
    EXPECT_FALSE (VQZoneState (loopChanged, file, preload).isPreloadValid());
}
