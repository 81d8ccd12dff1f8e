#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

// A host-automatable float whose name can change while the plug-in runs: the processor renames a
// slot after the preset control it drives whenever a preset loads. The range is the framework's
// `range` member, which the processor replaces on the message thread.
//
// getName may run on any host thread while the message thread renames. The name is swapped under
// a spin lock held only for a reference-count step, so no thread allocates or frees inside it; the
// replaced name is released after the lock.
class VQAudioParameterFloat final : public juce::AudioParameterFloat
{
public:
    VQAudioParameterFloat (const juce::ParameterID& parameterID, const juce::String& parameterName,
                           juce::NormalisableRange<float> parameterRange, float defaultValue,
                           const juce::String& parameterLabel,
                           std::function<juce::String (float, int)> stringFromValue = nullptr,
                           std::function<float (const juce::String&)> valueFromString = nullptr);
    ~VQAudioParameterFloat() override;

    // Any thread
    juce::String getName (int maximumStringLength) const override;
    // Message thread
    void setDisplayName (const juce::String& newName);

private:
    mutable juce::SpinLock nameLock;
    juce::String displayName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQAudioParameterFloat)
};
