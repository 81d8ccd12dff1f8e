#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

// The wave folder's sound: the input is driven up, reflected once at plus and minus the threshold,
// and scaled back down by the drive, so louder input folds over instead of clipping. Audio thread
// only after construction; allocates nothing.
class VQWaveFolder
{
public:
    // A drive of 1 or less applies no scaling; a negative threshold folds every sample.
    void setDrive (float newDrive) noexcept { drive = newDrive; }
    void setThreshold (float newThreshold) noexcept { threshold = newThreshold; }

    [[nodiscard]] static float fold (float sample, float drive, float threshold) noexcept;

    // Samples start .. start + count - 1 of the first numChannels channels (at most the buffer's).
    void process (juce::AudioBuffer<float>& buffer, int numChannels, int start, int count) const noexcept;

private:
    float drive = 1.0f, threshold = 0.25f;
};
