/*
 * Keeps a parameter title of its own beside the framework's, starting from the constructor's
 * parameterName, and answers name queries from it. Renaming and reading meet only at nameLock, and
 * the text work of both happens outside it.
 */
#include "engine/pipeline/VQAudioParameterFloat.h"

VQAudioParameterFloat::VQAudioParameterFloat (const juce::ParameterID& parameterID, const juce::String& parameterName,
                                              juce::NormalisableRange<float> parameterRange, float defaultValue,
                                              const juce::String& parameterLabel,
                                              std::function<juce::String (float, int)> stringFromValue,
                                              std::function<float (const juce::String&)> valueFromString)
    : juce::AudioParameterFloat (parameterID, parameterName, parameterRange, defaultValue,
                                 juce::AudioParameterFloatAttributes()
                                     .withLabel (parameterLabel)
                                     .withCategory (juce::AudioProcessorParameter::genericParameter)
                                     .withStringFromValueFunction (std::move (stringFromValue))
                                     .withValueFromStringFunction (std::move (valueFromString)))
    , displayName (parameterName)
{
}

VQAudioParameterFloat::~VQAudioParameterFloat() = default;

juce::String VQAudioParameterFloat::getName (int maximumStringLength) const
{
    // Declared outside the locked scope so the copy outlives the lock; the substring below, which
    // may allocate, then works on it unlocked.
    juce::String title;
    {
        const juce::SpinLock::ScopedLockType sl (nameLock);
        title = displayName; // a reference-count step, no allocation
    }
    // Hosts refuse a parameter without a title: a slot bound to nothing shows its identifier.
    if (title.isEmpty())
        title = paramID;
    // A limit of zero or less gives an empty string, even for the identifier; a limit longer than
    // the text returns it whole.
    return maximumStringLength <= 0 ? juce::String() : title.substring (0, maximumStringLength);
}

void VQAudioParameterFloat::setDisplayName (const juce::String& newName)
{
    // The copy is taken before locking, so only two existing strings change places inside the
    // lock.
    auto replaced = newName;
    {
        const juce::SpinLock::ScopedLockType sl (nameLock);
        std::swap (displayName, replaced);
    }
    // `replaced` now holds the old name and is released here, outside the lock.
}
