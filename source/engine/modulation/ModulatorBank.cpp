#include "engine/modulation/ModulatorBank.h"

ModulatorBank::ModulatorBank (VQMPESampler& ownerSampler, VQInstrument& model)
    : owner (ownerSampler)
    , instrument (model)
{
}

ModulatorBank::~ModulatorBank() = default;

void ModulatorBank::build (const juce::ValueTree& modulatorsElement, double rate, int scope)
{
    juce::ignoreUnused (modulatorsElement, scope, owner, instrument);
    sampleRate = (int) rate;
}

void ModulatorBank::prepare (int wholeHzSampleRate)
{
    sampleRate = wholeHzSampleRate;
}

void ModulatorBank::clear() {}

void ModulatorBank::processGlobal (VQModulationData& data, int numSamples) noexcept
{
    juce::ignoreUnused (data, numSamples);
}
