/*
 * Folds each sample on its own, with no state carried from one to the next.
 */
#include "engine/effects/VQWaveFolder.h"

// With drive 2 and threshold 0.25, a sample of 0.5 becomes 1, reflects to 2 * 0.25 - 1 = -0.5 and
// returns as -0.25. Within the threshold the drive cancels out.
float VQWaveFolder::fold (float sample, float drive, float threshold) noexcept
{
    const auto scaled = drive > 1.0f;
    auto x = (double) sample * (scaled ? drive : 1.0);
    const auto t = (double) threshold;
    if (x > t)
        x = 2.0 * t - x;
    else if (x < -t)
        x = -2.0 * t - x;
    return (float) (scaled ? x / drive : x);
}

void VQWaveFolder::process (juce::AudioBuffer<float>& buffer, int numChannels, int start, int count) const noexcept
{
    for (int c = 0; c < juce::jmin (numChannels, buffer.getNumChannels()); ++c)
    {
        auto* samples = buffer.getWritePointer (c, start);
        for (int i = 0; i < count; ++i)
            samples[i] = fold (samples[i], drive, threshold);
    }
}
