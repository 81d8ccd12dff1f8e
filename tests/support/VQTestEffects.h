#pragma once
#include "instrument/VQEffectSetting.h"
#include "instrument/VQFolderPathResolver.h"
#include "support/VQTestPresets.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// Effect settings and test signals for the effect-processor tests.
namespace VQTestEffects
{
// A setting for an `effect` element with the given attributes after its type.
inline std::shared_ptr<VQEffectSetting> setting (const juce::String& type, const juce::String& attributes = {})
{
    static const VQFolderPathResolver noFolders;
    return std::make_shared<VQEffectSetting> (
        noFolders, VQTestPresets::fromXml ("<effect type=\"" + type + "\" " + attributes + "/>"));
}

// Uniform white noise in -amplitude .. amplitude on every channel, from a fixed seed.
inline juce::AudioBuffer<float> noise (int numFrames, int numChannels = 2, float amplitude = 0.5f, int seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (numChannels, numFrames);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numFrames; ++i)
            b.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);
    return b;
}

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) !=
            0)
            return false;
    return true;
}
} // namespace VQTestEffects
