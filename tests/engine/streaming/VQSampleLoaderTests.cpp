#include <gtest/gtest.h>

#include "engine/streaming/VQSampleLoader.h"
#include "support/VQTestStreamSource.h"

#include <cmath>
#include <thread>

namespace
{
using Layout = VQTestStreamSource::Layout;

// Each loader gets its own pool: the loader owns it, so its threads are stopped when the test ends,
// never during the process's static destruction.
std::shared_ptr<VQRefillPool> makePool()
{
    return std::make_shared<VQRefillPool> (2);
}

void waitUntilIdle (const VQSampleLoader& loader)
{
    while (loader.isRefillInFlight())
        std::this_thread::yield();
}

// Plays the stream the way a wave player does: per block of blockSize output samples at a constant
// pitch ratio, a window from floor(position) covering the block's span plus the interpolation frames,
// shortened to the zone's last frame when the zone ends. play() returns the first wrong frame, or -1.
// As a player it takes the frames where the loader holds them (window()); else it copies them into a
// window of its own (readWindow()).
struct StreamPlayer
{
    explicit StreamPlayer (const VQTestStreamSource& s, bool readInPlace = false)
        : source (s)
        , position ((double) s.getFirstFrame())
        , inPlace (readInPlace)
    {
    }

    juce::int64 play (VQSampleLoader& loader, int blockSize, double ratio, juce::int64 framesToStream)
    {
        juce::AudioBuffer<float> window (2, blockSize * 32 + 6);
        const auto end = source.getEndLimit();
        const double stopAt = position + (double) framesToStream;

        while (! ended && position < stopAt)
        {
            const auto c = (juce::int64) std::floor (position);
            const auto spanFrames = (juce::int64) std::floor (position - (double) c + blockSize * ratio);
            ended = ! source.isLooping() && c + spanFrames + 5 >= end;
            const int length = (int) (ended ? end - c + 1 : spanFrames + 5);
            if (length <= 0)
                break;

            const float* channels[2]{ window.getReadPointer (0), window.getReadPointer (1) };
            if (inPlace)
            {
                const auto frames = loader.window (c, length);
                if (frames.numFrames != length)
                    return c;
                channels[0] = frames.left;
                channels[1] = frames.right;
            }
            else
            {
                loader.readWindow (window, c, length);
            }
            for (int k = 0; k < length; ++k)
                for (int ch = 0; ch < 2; ++ch)
                    if (! juce::exactlyEqual (channels[ch][k], source.expected (ch, c + k)))
                        return c + k;
            position += blockSize * ratio;
        }
        return -1;
    }

    const VQTestStreamSource& source;
    double position;
    const bool inPlace;
    bool ended = false;
};

juce::int64 playAndCompare (VQSampleLoader& loader, const VQTestStreamSource& source, int blockSize, double ratio,
                            juce::int64 framesToStream, bool inPlace = false)
{
    return StreamPlayer (source, inPlace).play (loader, blockSize, ratio, framesToStream);
}
} // namespace

TEST (VQSampleLoader, deliversTheFramesOfTheFileWithLoopsUnrolled)
{
    struct Shape
    {
        const char* name;
        Layout layout;
    };
    const Shape shapes[] = {
        { "loop past the head", { 200000, 1000, 50000, 150000, 16384 } },
        { "loop inside the head", { 20000, 0, 100, 299, 16384 } },
        { "no loop", { 1500000, 1000, -1, -1, 16384 } },
        { "no loop, ends after the head", { 40000, 0, -1, -1, 16384 } },
    };

    for (const auto& shape : shapes)
        for (const int blockSize : { 64, 512, 2048 })
            for (const double ratio : { 0.5, 1.0, 32.0 })
                for (const bool inPlace : { false, true })
                {
                    SCOPED_TRACE (juce::String (shape.name) + ", block " + juce::String (blockSize) + ", ratio " +
                                  juce::String (ratio) + (inPlace ? ", in place" : ", copied"));
                    VQTestStreamSource source (shape.layout);
                    VQSampleLoader loader (makePool());
                    const int bufferSize = juce::jmax (16384, blockSize * 32 + 5);
                    loader.setBufferSize (bufferSize, blockSize * 32 + 6);
                    loader.setWaitsForRefills (true); // exactness here; lateness has its own test

                    loader.start (source);
                    const auto frames = juce::jmax ((juce::int64) shape.layout.headFrames + 4 * bufferSize,
                                                    (juce::int64) (20 * blockSize * ratio));
                    EXPECT_EQ (playAndCompare (loader, source, blockSize, ratio, frames, inPlace), -1);
                    EXPECT_EQ (loader.getUnderrunCount(), 0);
                }
}

// A block inside one buffer is read where it lies; one that straddles two is gathered into the
// buffers' window, and without a window (memory mode) it is silence and an underrun, never a read
// past what the loader holds.
TEST (VQSampleLoader, framesInsideOneBufferAreReadInPlace)
{
    VQTestStreamSource source ({ 100000, 0, -1, -1, 1000 });
    VQSampleLoader loader (makePool());
    loader.setBufferSize (4096, 64 * 32 + 5);
    loader.setWaitsForRefills (true);
    loader.start (source);

    const auto inHead = loader.window (100, 69);
    EXPECT_EQ (inHead.left, source.getHead().getReadPointer (0, 100)) << "no copy of the head";
    EXPECT_EQ (inHead.right, source.getHead().getReadPointer (1, 100));

    const auto across = loader.window (960, 69); // the head's last frames and the first refill's
    ASSERT_EQ (across.numFrames, 69);
    for (int k = 0; k < 69; ++k)
        ASSERT_EQ (across.right[k], source.expected (1, 960 + k)) << "frame " << 960 + k;

    VQSampleLoader memoryMode (makePool());
    memoryMode.setBufferSize (0, 0);
    memoryMode.start (source);
    EXPECT_EQ (memoryMode.window (900, 69).numFrames, 69) << "the head still plays";
    EXPECT_EQ (memoryMode.window (960, 69).numFrames, 0);
    EXPECT_EQ (memoryMode.getUnderrunCount(), 1);
}

TEST (VQSampleLoader, lateRefillGivesSilenceThenTheRightFrames)
{
    VQTestStreamSource source ({ 100000, 0, -1, -1, 1000 });
    VQSampleLoader loader (makePool());
    loader.setBufferSize (4096);

    source.held = true;
    loader.start (source);

    juce::AudioBuffer<float> out (2, 1000);
    loader.read (out, 0, 1000, 0);
    EXPECT_EQ (out.getSample (0, 999), source.expected (0, 999)) << "the head is in memory";

    out.clear();
    for (int i = 0; i < 3; ++i) // blocks that find the refill still running
    {
        loader.read (out, 0, 100, 1000 + 100 * i);
        EXPECT_EQ (out.getMagnitude (0, 100), 0.0f);
    }
    EXPECT_EQ (loader.getUnderrunCount(), 3);
    EXPECT_EQ (source.reads.load(), 0);
    EXPECT_EQ (loader.getRefillSource(), &source) << "a player must not re-point this source yet";

    source.held = false;
    waitUntilIdle (loader);
    EXPECT_EQ (loader.getRefillSource(), nullptr);
    loader.read (out, 0, 100, 1300);
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ (out.getSample (1, k), source.expected (1, 1300 + k)) << "frame " << 1300 + k;
    EXPECT_EQ (loader.getUnderrunCount(), 3);

    waitUntilIdle (loader);
    EXPECT_EQ (source.lastReadPosition.load(), 1000 + 4096) << "the swap queued the next buffer";
}

TEST (VQSampleLoader, streamRunningPastTheFetchedFramesRefetchesFromWhereItIs)
{
    VQTestStreamSource source ({ 100000, 0, -1, -1, 1000 });
    VQSampleLoader loader (makePool());
    loader.setBufferSize (2000);
    source.held = true;
    loader.start (source);

    juce::AudioBuffer<float> out (2, 500);
    for (juce::int64 p = 1000; p < 4000; p += 500) // the refill of 1000..2999 arrives too late
        loader.read (out, 0, 500, p);
    source.held = false;
    waitUntilIdle (loader);

    loader.read (out, 0, 500, 4000); // past the late buffer: silence, and a fetch from here
    EXPECT_EQ (out.getMagnitude (0, 500), 0.0f);
    waitUntilIdle (loader);
    loader.read (out, 0, 500, 4500);
    for (int k = 0; k < 500; ++k)
        ASSERT_EQ (out.getSample (0, k), source.expected (0, 4500 + k)) << "frame " << 4500 + k;
}

TEST (VQSampleLoader, zoneShorterThanItsPreloadPlaysFromMemoryAndReadsNothing)
{
    VQTestStreamSource source ({ 3000, 0, -1, -1, 16384 });
    ASSERT_EQ (source.getHead().getNumSamples(), 3000);

    VQSampleLoader loader (makePool());
    loader.setBufferSize (16389);
    loader.start (source);
    EXPECT_EQ (playAndCompare (loader, source, 512, 1.0, 3000), -1);
    waitUntilIdle (loader);
    EXPECT_EQ (source.reads.load(), 0) << "no frame was left for the refill";
    EXPECT_EQ (loader.getUnderrunCount(), 0);
}

TEST (VQSampleLoader, readEndingExactlyAtTheBufferEndSwapsAndQueues)
{
    VQTestStreamSource source ({ 100000, 0, -1, -1, 1000 });
    VQSampleLoader loader (makePool());
    loader.setBufferSize (1000);
    loader.start (source);
    waitUntilIdle (loader);
    ASSERT_EQ (source.lastReadPosition.load(), 1000);

    juce::AudioBuffer<float> out (2, 1000);
    loader.read (out, 0, 1000, 0);
    waitUntilIdle (loader);
    EXPECT_EQ (source.reads.load(), 2);
    EXPECT_EQ (source.lastReadPosition.load(), 2000);
}

TEST (VQSampleLoader, readLongerThanRestPlusOneBufferStaysInsideTheBuffers)
{
    VQTestStreamSource source ({ 100000, 0, 500, 99999, 100 });
    VQSampleLoader loader (makePool());
    loader.setBufferSize (64); // far below the window: the copies must stay bounded
    loader.start (source);
    waitUntilIdle (loader);

    // The swap inside the read queues the next buffer; hold it so it cannot land during the read.
    source.held = true;
    juce::AudioBuffer<float> out (2, 300);
    loader.read (out, 0, 300, 0);
    source.held = false;
    waitUntilIdle (loader);
    for (int k = 0; k < 164; ++k)
        ASSERT_EQ (out.getSample (0, k), source.expected (0, k)) << "head and one buffer, frame " << k;
    EXPECT_EQ (out.getMagnitude (164, 136), 0.0f) << "what no buffer holds yet is silence";
    EXPECT_EQ (loader.getUnderrunCount(), 1);

    // Waiting (offline) gets every frame even through several swaps per read.
    VQSampleLoader offline (makePool());
    offline.setBufferSize (64);
    offline.setWaitsForRefills (true);
    offline.start (source);
    EXPECT_EQ (playAndCompare (offline, source, 64, 4.5, 5000), -1);
}

TEST (VQSampleLoader, newBufferSizeReachesTheNextNoteWhilePlayingNotesGoOn)
{
    VQTestStreamSource source ({ 200000, 1000, 50000, 150000, 4096 });
    VQSampleLoader loader (makePool());
    loader.setBufferSize (4096);
    loader.setWaitsForRefills (true);

    loader.start (source);
    StreamPlayer player (source);
    ASSERT_EQ (player.play (loader, 64, 1.0, 6000), -1);
    loader.setBufferSize (8192); // message thread, mid-note
    EXPECT_EQ (player.play (loader, 64, 1.0, 6000), -1) << "the note keeps its buffers";

    loader.clear();
    loader.start (source);
    ASSERT_EQ (playAndCompare (loader, source, 512, 1.0, 4096 + 100), -1);
    waitUntilIdle (loader);
    EXPECT_EQ (source.lastReadPosition.load(), 1000 + 4096 + 8192) << "the new note streams with the new size";

    // Sizes changing on another thread while notes start, play and stop.
    std::atomic<bool> done{ false };
    std::thread settings (
        [&]
        {
            for (int i = 0; ! done.load(); ++i)
                loader.setBufferSize (i % 2 == 0 ? 2048 : 3072);
        });
    for (int note = 0; note < 100; ++note)
    {
        loader.start (source);
        const auto wrongFrame = playAndCompare (loader, source, 256, 1.5, 12000);
        loader.clear();
        EXPECT_EQ (wrongFrame, -1) << "note " << note;
        if (wrongFrame != -1)
            break; // the thread is joined below either way
    }
    done = true;
    settings.join();
    EXPECT_EQ (loader.getUnderrunCount(), 0);
}
