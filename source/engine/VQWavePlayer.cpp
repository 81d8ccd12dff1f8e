/*
 * Sizes a pooled player's buffers and effects chain for a block size, and returns the player to
 * its free state. prepare sets the sizes; clearCurrentNote drops note, loader content, effects
 * state and owner together, so a free player holds no link to its last voice.
 */
#include "engine/VQWavePlayer.h"

VQWavePlayer::VQWavePlayer (VQMPESampler& owningSampler, GlobalTuning& globalTuning, VQTempoManager& tempo,
                            std::shared_ptr<VQRefillPool> pool, int number)
    : sampler (owningSampler)
    , tuning (globalTuning)
    , playerNumber (number)
    , effects (tempo)
    , loader (std::move (pool))
{
    juce::ignoreUnused (sampler, tuning);
}

VQWavePlayer::~VQWavePlayer()
{
    clearCurrentNote();
}

void VQWavePlayer::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = juce::jmax (1, newBlockSize);
    effects.prepare (sampleRate, blockSize, fileChannels, false);

    if (sampleRate > 0.0)
    {
        // A block of 512 gives a window of 512 * 32 + 5 = 16389 frames. Without a positive rate
        // the buffers keep their earlier size.
        readWindow.setSize (2, windowFramesFor (blockSize));
        renderBuffer.setSize (2, blockSize);
        chainBuffer.setSize (2, blockSize);
    }
}

void VQWavePlayer::setDisableEffectsWhenNotInUse (bool shouldDisable)
{
    disableEffectsWhenNotInUse = shouldDisable;
    effects.setDisableEffectsWhenNotInUse (shouldDisable);
}

void VQWavePlayer::stopNote (bool allowTailOff) noexcept
{
    // Without an envelope of its own yet, a tail-off has nothing to release.
    if (!allowTailOff)
        clearCurrentNote();
}

void VQWavePlayer::clearCurrentNote() noexcept
{
    note = -1;
    loader.clear();
    effects.reset();
    owner = nullptr;
}
