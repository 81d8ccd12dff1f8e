#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/VQEffectsChain.h"
#include "engine/VQSampleLoader.h"

#include <memory>

class GlobalTuning;
class VQMPESampler;
class VQMPESamplerVoice;
class VQRefillPool;
class VQTempoManager;

// One pooled playing layer: plays one zone for one note, from memory or streamed through its loader.
// The sampler owns a fixed pool of them, shared by reference count with the voices that play them.
//
// This holds what the sampler's structure needs of a player: its preparation (work buffers for the
// block size, its effects chain, its loader's buffers), its note and start stamp, and stopping and
// clearing. Starting a note and rendering belong to the voices and are not here yet.
// prepare and the flag run on the message thread with rendering held off; the rest on the audio thread.
class VQWavePlayer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<VQWavePlayer>;

    VQWavePlayer (VQMPESampler& sampler, GlobalTuning& tuning, VQTempoManager& tempo,
                  std::shared_ptr<VQRefillPool> pool, int playerNumber);
    ~VQWavePlayer() override;

    // Message thread
    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }
    // Sizes the work buffers and the streaming window for blocks of up to blockSize samples and
    // prepares the effects chain (unforced).
    void prepare (double newSampleRate, int newBlockSize);
    void setDisableEffectsWhenNotInUse (bool shouldDisable);

    // Audio thread
    void stopNote (bool allowTailOff) noexcept;
    void clearCurrentNote() noexcept;

    [[nodiscard]] int getNote() const noexcept { return note; }
    [[nodiscard]] bool isFree() const noexcept { return note < 0; }
    [[nodiscard]] int getStartStamp() const noexcept { return startStamp; }
    [[nodiscard]] int getPlayerNumber() const noexcept { return playerNumber; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] int getBlockSize() const noexcept { return blockSize; }
    [[nodiscard]] int getFileChannels() const noexcept { return fileChannels; }
    // Frames one block's streaming window can need: 32 x the block (the pitch limit) plus the
    // interpolation frames carried between blocks.
    [[nodiscard]] static int windowFramesFor (int blockSize) noexcept { return blockSize * 32 + 5; }
    [[nodiscard]] int getWindowCapacity() const noexcept { return readWindow.getNumSamples(); }

    VQEffectsChain& getEffects() noexcept { return effects; }
    VQSampleLoader& getLoader() noexcept { return loader; }
    VQMPESamplerVoice* getOwner() const noexcept { return owner; }
    void setOwner (VQMPESamplerVoice* voice) noexcept { owner = voice; }

private:
    VQMPESampler& sampler;
    GlobalTuning& tuning;
    const int playerNumber;
    VQMPESamplerVoice* owner = nullptr;

    double sampleRate = 0.0;
    int blockSize = 32; // until prepared
    int note = -1;
    int startStamp = 0;
    int fileChannels = 2;
    bool disableEffectsWhenNotInUse = false;

    VQEffectsChain effects;
    VQSampleLoader loader;
    juce::AudioBuffer<float> readWindow;
    juce::AudioBuffer<float> renderBuffer;
    juce::AudioBuffer<float> chainBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQWavePlayer)
};
