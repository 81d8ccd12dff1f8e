/*
 * Runs the framework's limiter in place on at most the first two channels of a buffer. The
 * threshold and release are set once at construction, and the base's processBlock reaches the
 * limiter through processRange after prepareToPlay has accepted a rate.
 */
#include "engine/effects/VQLimiterProcessor.h"

VQLimiterProcessor::VQLimiterProcessor (float thresholdDecibels, float releaseMilliseconds)
{
    limiter.setThreshold (thresholdDecibels);
    limiter.setRelease (releaseMilliseconds);
}

VQLimiterProcessor::~VQLimiterProcessor() = default;

void VQLimiterProcessor::prepareToPlay (double sampleRate, int maxBlockSize) noexcept
{
    if (sampleRate <= 0.0 || maxBlockSize <= 0)
        return;
    setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
    limiter.prepare ({ sampleRate, (juce::uint32) maxBlockSize, (juce::uint32) channelCount });
}

void VQLimiterProcessor::reset() noexcept
{
    limiter.reset();
}

void VQLimiterProcessor::processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    const auto channels = juce::jmin (channelCount, buffer.getNumChannels());
    // The rate stays 0 until prepareToPlay accepts one, so an unprepared limiter leaves the
    // samples as they are.
    if (channels == 0 || count <= 0 || getSampleRate() <= 0.0)
        return;
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) start,
                                        (size_t) count);
    limiter.process (juce::dsp::ProcessContextReplacing<float> (block));
}
