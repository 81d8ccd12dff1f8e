/*
 * Carries setting changes to the audio thread and cuts modulated blocks into sub-blocks. A writer
 * first stores values in the derived effect's atomics and then raises a version counter; the audio
 * thread compares it with the version it last adopted and calls adoptSettings when they differ. A
 * sub-block runs in a fixed order: adopt settings, apply modulation, process samples. The enabled
 * flag bypasses the counter and is read on entry to a block.
 */
#include "engine/effects/VQModulatableProcessorBase.h"

#include "engine/modulation/VQModulationReader.h"

VQModulatableProcessorBase::VQModulatableProcessorBase() = default;

VQModulatableProcessorBase::~VQModulatableProcessorBase()
{
    if (setting != nullptr)
        setting->removeListener (this);
}

void VQModulatableProcessorBase::setEffectSetting (std::shared_ptr<VQEffectSetting> newSetting)
{
    // Passing the same setting again keeps the registration but still re-reads its values below.
    if (newSetting != setting)
    {
        if (setting != nullptr)
            setting->removeListener (this);
        setting = std::move (newSetting);
        if (setting != nullptr)
            setting->addListener (this); // the listener list ignores a second add
    }

    // Without a setting the effect keeps its last stored values and enabled state.
    if (setting != nullptr)
    {
        // A processor built for a disabled effect must stay silent from its first block on.
        enabled.store (setting->getParameters().enabled);
        updateFromSetting (setting->getParameters());
    }
    bumpSettingsVersion();
}

void VQModulatableProcessorBase::effectSettingChanged (VQEffectSetting& changed)
{
    if (&changed != setting.get())
        return;
    enabled.store (changed.getParameters().enabled);
    updateFromSetting (changed.getParameters());
    bumpSettingsVersion();
}

bool VQModulatableProcessorBase::adoptPendingSettings() noexcept
{
    // The acquire pairs with the release in bumpSettingsVersion, so values stored before the
    // version was raised are visible here. Several changes between two calls cost one adoption.
    const auto version = settingsVersion.load (std::memory_order_acquire);
    if (version == adoptedVersion)
        return false;
    // Noted before the values are read: a change that lands during adoptSettings raises the
    // version again and is adopted next time.
    adoptedVersion = version;
    adoptSettings();
    return true;
}

void VQModulatableProcessorBase::setParameterNow (BindingParameter parameter, float value) noexcept
{
    if (parameter == BindingParameter::enabled)
        enabled.store (! juce::exactlyEqual (value, 0.0f));
    else if (storeParameter (parameter, value))
        bumpSettingsVersion();
}

void VQModulatableProcessorBase::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) noexcept
{
    if (! isEnabled() || buffer.getNumSamples() <= 0)
        return;
    adoptPendingSettings();
    processRange (buffer, 0, buffer.getNumSamples());
}

void VQModulatableProcessorBase::processWithModulation (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                                        const VQModulationData* modulation,
                                                        const VQEffectScope& scope) noexcept
{
    if (! isEnabled())
        return;
    if (modulation == nullptr || ! hasModulation (*modulation, scope))
    {
        processBlock (buffer, midi);
        return;
    }

    const auto numSamples = buffer.getNumSamples();
    for (int start = 0; start < numSamples; start += samplesPerSubBlock)
    {
        // Adopting comes first because applyModulation starts from the adopted values; the other
        // order would let a setting change overwrite the modulation of this sub-block.
        adoptPendingSettings();
        const auto subBlock = start / samplesPerSubBlock;
        // With 64-sample sub-blocks, 150 samples run as 64, 64 and 22. Sub-blocks beyond the
        // recorded ones are still processed, with whatever values the DSP last received.
        if (subBlock < modulation->getNumUsedSubBlocks() && subBlock < modulation->getNumSubBlocks())
            applyModulation (&modulation->getSubBlock (subBlock), scope);
        processRange (buffer, start, juce::jmin (samplesPerSubBlock, numSamples - start));
    }
}

bool VQModulatableProcessorBase::isAnyModulated (const VQModulationData& modulation, const VQEffectScope& scope,
                                                 std::initializer_list<BindingParameter> parameters) noexcept
{
    for (auto p : parameters)
        if (modulation.isTargetModulated ((int) BindingType::effect, scope.level, (int) p, scope.groupIndex,
                                          scope.effectIndex, scope.tags, scope.tagCount))
            return true;
    return false;
}

float VQModulatableProcessorBase::modulatedValue (const VQModulationData::SubBlock* records, const VQEffectScope& scope,
                                                  BindingParameter parameter, double storedValue) noexcept
{
    return (float) VQModulationReader::effectValue (records, scope.level, (int) parameter, scope.groupIndex,
                                                    scope.effectIndex, scope.tags, scope.tagCount, storedValue);
}
