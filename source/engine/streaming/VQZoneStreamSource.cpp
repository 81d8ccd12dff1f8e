/*
 * Answers a sample loader from the zone state a note holds, and with an empty head, frame 0, end
 * limit -1, no loop, not open and silence while there is none.
 */
#include "engine/streaming/VQZoneStreamSource.h"

namespace
{
// getHead returns a reference, so the empty head must outlive the call; one static buffer serves
// all sources.
const juce::AudioBuffer<float>& noHead()
{
    static const juce::AudioBuffer<float> empty (2, 0);
    return empty;
}
} // namespace

// A preload made for other settings holds other frames: the note then streams from its first frame.
const juce::AudioBuffer<float>& VQZoneStreamSource::getHead() const noexcept
{
    return state != nullptr && state->isPreloadValid() ? state->getPreloadBuffer() : noHead();
}

juce::int64 VQZoneStreamSource::getFirstFrame() const noexcept
{
    return state != nullptr ? state->settings.start : 0;
}

juce::int64 VQZoneStreamSource::getEndLimit() const noexcept
{
    return state != nullptr ? state->getEffectiveEnd() : -1;
}

bool VQZoneStreamSource::isLooping() const noexcept
{
    return state != nullptr && state->settings.loopEnabled;
}

bool VQZoneStreamSource::isOpen() const noexcept
{
    return state != nullptr && state->isOpen();
}

void VQZoneStreamSource::readStream (juce::AudioBuffer<float>& dest, int numFrames, juce::int64 streamPosition)
{
    // Without a state the clear is cut to the buffer's length, so an oversized request stays in
    // bounds.
    if (state != nullptr)
        state->readLooped (dest, numFrames, streamPosition);
    else
        dest.clear (0, juce::jmin (numFrames, dest.getNumSamples()));
}
