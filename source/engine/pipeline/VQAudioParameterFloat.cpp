#include "engine/pipeline/VQAudioParameterFloat.h"

VQAudioParameterFloat::VQAudioParameterFloat (const juce::ParameterID& parameterID, const juce::String& name,
                                              juce::NormalisableRange<float> range, float defaultValue,
                                              const juce::String& label,
                                              std::function<juce::String (float, int)> stringFromValue,
                                              std::function<float (const juce::String&)> valueFromString)
    : juce::AudioParameterFloat (parameterID, name, range, defaultValue,
                                 juce::AudioParameterFloatAttributes()
                                     .withLabel (label)
                                     .withCategory (juce::AudioProcessorParameter::genericParameter)
                                     .withStringFromValueFunction (std::move (stringFromValue))
                                     .withValueFromStringFunction (std::move (valueFromString)))
    , displayName (name)
{
}

VQAudioParameterFloat::~VQAudioParameterFloat() = default;

juce::String VQAudioParameterFloat::getName (int maximumStringLength) const
{
    juce::String name;
    {
        const juce::SpinLock::ScopedLockType sl (nameLock);
        name = displayName; // a reference-count step, no allocation
    }
    // Hosts refuse a parameter without a title: a slot bound to nothing shows its identifier.
    if (name.isEmpty())
        name = paramID;
    return maximumStringLength <= 0 ? juce::String() : name.substring (0, maximumStringLength);
}

void VQAudioParameterFloat::setDisplayName (const juce::String& newName)
{
    auto replaced = newName;
    {
        const juce::SpinLock::ScopedLockType sl (nameLock);
        std::swap (displayName, replaced);
    }
    // `replaced` now holds the old name and is released here, outside the lock.
}
