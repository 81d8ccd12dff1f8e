/*
 * Moves drive and threshold from the setting to the folder. storeParameter limits them and puts
 * them in atomics, and adoptSettings or applyModulation loads them into the folder, which
 * processRange then runs over the channels. The folder keeps no audio between samples, so nothing
 * here needs preparing or resetting.
 */
#include "engine/effects/VQWaveFolderProcessor.h"

VQWaveFolderProcessor::VQWaveFolderProcessor (std::shared_ptr<VQEffectSetting> effectSetting)
{
    setEffectSetting (std::move (effectSetting));
}

VQWaveFolderProcessor::~VQWaveFolderProcessor() = default;

bool VQWaveFolderProcessor::hasModulation (const VQModulationData& modulation,
                                           const VQEffectScope& scope) const noexcept
{
    return isAnyModulated (modulation, scope, { BindingParameter::fxDrive, BindingParameter::fxThreshold });
}

void VQWaveFolderProcessor::updateFromSetting (const VQEffectSetting::Parameters& p)
{
    using P = BindingParameter;
    storeParameter (P::fxDrive, p.drive);
    storeParameter (P::fxThreshold, p.threshold);
}

bool VQWaveFolderProcessor::storeParameter (BindingParameter parameter, float value) noexcept
{
    using P = BindingParameter;
    // The lower limit of 1 is where fold stops scaling, so a setting of 0.5 is stored as 1.
    if (parameter == P::fxDrive)
        drive.store (juce::jlimit (1.0f, 100.0f, value));
    else if (parameter == P::fxThreshold)
        threshold.store (juce::jlimit (0.0f, 1.0f, value));
    else
        return false;
    return true;
}

// Copies the atomics into the folder's plain floats, so a value stored while a range is being
// folded does not change it midway.
void VQWaveFolderProcessor::adoptSettings() noexcept
{
    folder.setDrive (drive.load());
    folder.setThreshold (threshold.load());
}

void VQWaveFolderProcessor::applyModulation (const VQModulationData::SubBlock* records,
                                             const VQEffectScope& scope) noexcept
{
    // Both are written on each call, so a value that no record matches returns to the setting's.
    folder.setDrive (modulatedValue (records, scope, BindingParameter::fxDrive, drive.load()));
    folder.setThreshold (modulatedValue (records, scope, BindingParameter::fxThreshold, threshold.load()));
}

void VQWaveFolderProcessor::processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    folder.process (buffer, channelCount, start, count);
}
