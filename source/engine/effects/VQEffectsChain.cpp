#include "engine/effects/VQEffectsChain.h"

VQEffectsChain::VQEffectsChain (VQTempoManager& tempo)
    : tempoManager (tempo)
{
    juce::ignoreUnused (tempoManager); // the delay effect follows the tempo
}

VQEffectsChain::~VQEffectsChain()
{
    deleteProcessors();
}

void VQEffectsChain::rebuild (const std::vector<std::shared_ptr<VQEffectSetting>>& settings)
{
    const juce::ScopedLock sl (lock);
    juce::ignoreUnused (settings);
}

void VQEffectsChain::prepare (double newSampleRate, int newBlockSize, int newNumChannels, bool force)
{
    if (! force && prepared && juce::exactlyEqual (newSampleRate, sampleRate) && newBlockSize == blockSize &&
        newNumChannels == numChannels)
        return;

    const juce::ScopedLock sl (lock);
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    numChannels = 2; // processors always run stereo
    prepared = true;
}

void VQEffectsChain::deleteProcessors()
{
    const juce::ScopedLock sl (lock);
}

void VQEffectsChain::setDisableEffectsWhenNotInUse (bool shouldDisable)
{
    disableEffectsWhenNotInUse = shouldDisable;
}

void VQEffectsChain::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                              const std::shared_ptr<VQModulationData>& modulation) noexcept
{
    juce::ignoreUnused (buffer, midi, modulation);
}

void VQEffectsChain::reset() noexcept {}
