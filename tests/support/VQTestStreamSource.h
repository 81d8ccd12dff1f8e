#pragma once
#include "engine/streaming/VQStreamSource.h"

#include <atomic>
#include <thread>

// A zone held entirely in memory for streaming tests. Frame f of the "file" is (f + 1) / 2^24 on the
// left and its negative on the right, exact in float, so a frame from the wrong place or a missing
// frame (0) is told apart from every right one. Refills can be held back to make them late.
class VQTestStreamSource final : public VQStreamSource
{
public:
    struct Layout
    {
        int fileFrames = 100000;
        int start = 0;
        int loopStart = -1; // -1: no loop; the loop end is inclusive
        int loopEnd = -1;
        int headFrames = 16384; // capped at the frames the zone has, as a preload is
    };

    explicit VQTestStreamSource (Layout l)
        : layout (l)
    {
        const auto available = isLooping() ? (juce::int64) layout.headFrames : getEndLimit() - layout.start + 1;
        const int headFrames = (int) juce::jlimit ((juce::int64) 0, (juce::int64) layout.headFrames, available);
        head.setSize (2, headFrames);
        writeStream (head, 0, headFrames, layout.start);
    }

    static float fileFrame (int channel, juce::int64 frame) noexcept
    {
        const auto v = (float) (frame + 1) / 16777216.0f;
        return channel == 0 ? v : -v;
    }

    // The frame a note plays at stream position s: the loop unrolled, silence past a non-looping end.
    float expected (int channel, juce::int64 s) const noexcept
    {
        if (isLooping())
        {
            if (s > layout.loopEnd)
                s = layout.loopStart + (s - layout.loopStart) % (layout.loopEnd - layout.loopStart + 1);
        }
        else if (s > getEndLimit())
        {
            return 0.0f;
        }
        return fileFrame (channel, s);
    }

    const juce::AudioBuffer<float>& getHead() const noexcept override { return head; }
    juce::int64 getFirstFrame() const noexcept override { return layout.start; }
    juce::int64 getEndLimit() const noexcept override { return layout.fileFrames - 1; }
    bool isLooping() const noexcept override { return layout.loopStart >= 0; }
    bool isOpen() const noexcept override { return true; }

    void readStream (juce::AudioBuffer<float>& dest, int numFrames, juce::int64 streamPosition) override
    {
        while (held.load())
            std::this_thread::yield();
        writeStream (dest, 0, numFrames, streamPosition);
        reads.fetch_add (1);
        lastReadPosition.store (streamPosition);
    }

    std::atomic<bool> held{ false }; // while set, refills wait inside readStream
    std::atomic<int> reads{ 0 };
    std::atomic<juce::int64> lastReadPosition{ -1 };

private:
    void writeStream (juce::AudioBuffer<float>& dest, int destStart, int numFrames, juce::int64 s) const
    {
        for (int i = 0; i < numFrames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                dest.setSample (ch, destStart + i, expected (ch, s + i));
    }

    Layout layout;
    juce::AudioBuffer<float> head;
};
