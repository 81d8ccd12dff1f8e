#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

class VQEffectSetting;
class VQModulationData;
class VQTempoManager;

// Up to 16 effect processors run in order over one bus's or one player's signal, each built from an
// effect setting. The chain keeps what it was prepared with so an unchanged preparation costs nothing.
//
// The processors themselves are not part of the engine yet: until they are, rebuild builds none and
// process passes the signal through; preparation, the flag and the tags are kept as callers set them.
// The sampler's message-thread operations and the audio thread's process share the chain's lock.
class VQEffectsChain
{
public:
    static constexpr int maxEffects = 16;

    explicit VQEffectsChain (VQTempoManager& tempo);
    ~VQEffectsChain();

    // Message thread
    void rebuild (const std::vector<std::shared_ptr<VQEffectSetting>>& settings);
    // Nothing happens unless forced or one of the three values changed.
    void prepare (double sampleRate, int blockSize, int numChannels, bool force);
    void deleteProcessors();
    void setDisableEffectsWhenNotInUse (bool shouldDisable);

    // Audio thread
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                  const std::shared_ptr<VQModulationData>& modulation) noexcept;
    void reset() noexcept;

    [[nodiscard]] bool isPrepared() const noexcept { return prepared; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] int getBlockSize() const noexcept { return blockSize; }
    [[nodiscard]] int getNumChannels() const noexcept { return numChannels; }
    [[nodiscard]] int getNumProcessors() const noexcept { return 0; }
    [[nodiscard]] bool getDisableEffectsWhenNotInUse() const noexcept { return disableEffectsWhenNotInUse; }

private:
    VQTempoManager& tempoManager;
    juce::CriticalSection lock;
    bool prepared = false;
    double sampleRate = 0.0;
    int blockSize = 0;
    int numChannels = 2;
    bool disableEffectsWhenNotInUse = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQEffectsChain)
};
