/*
 * Keeps a voice's modulators and their record store matched to the sample rate and block size, and
 * stops the wave players the voice holds. Preparation rebuilds the modulators before the store is
 * sized from them. Stopping goes through noteStopped, which decides whether the player list
 * outlives the call.
 */
#include "engine/VQMPESamplerVoice.h"

#include "engine/VQMPESampler.h"
#include "engine/VQModulationData.h"
#include "instrument/VQInstrument.h"

VQMPESamplerVoice::VQMPESamplerVoice (VQMPESampler& owner, VQInstrument& model, int number)
    : sampler (owner)
    , instrument (model)
    , voiceNumber (number)
    , modulators (owner, model)
{
}

VQMPESamplerVoice::~VQMPESamplerVoice() = default;

void VQMPESamplerVoice::prepare (double sampleRate, int newBlockSize)
{
    setCurrentSampleRate (sampleRate);
    blockSize = newBlockSize;
    modulators.setBlockSize (newBlockSize);
    prepareModulation();
}

void VQMPESamplerVoice::prepareModulation()
{
    modulators.build (instrument.getModulatorsTree(), getSampleRate(), ModulatorBank::voice);

    const int subBlocks = VQModulationData::numSubBlocksFor (blockSize);
    // Read after the build above, so the voice's share of the sum counts its new bindings.
    const int capacity = sampler.getGlobalModulators().getNumBindings() + modulators.getNumBindings();
    if (modulationData != nullptr && modulationData->getNumSubBlocks() == subBlocks &&
        modulationData->getCapacity() == capacity)
        modulationData->clear();
    else
        modulationData = std::make_shared<VQModulationData> (subBlocks, capacity);
}

void VQMPESamplerVoice::turnOff (bool allowTailOff) noexcept
{
    currentlyPlayingNote.noteOffVelocity = juce::MPEValue::from7BitInt (64);
    currentlyPlayingNote.keyState = juce::MPENote::off;
    noteStopped (allowTailOff);
}

void VQMPESamplerVoice::noteStopped (bool allowTailOff)
{
    // A player that is free or belongs to another owner is left alone, even while this list still
    // refers to it.
    for (auto* player : players)
        if (!player->isFree() && player->getOwner() == this)
            player->stopNote (allowTailOff);

    if (!allowTailOff)
        players.clearQuick(); // keeps the storage: this runs on the audio thread too
}
