#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/VQWavePlayer.h"
#include "instrument/ModulatorBank.h"

#include <memory>

class VQInstrument;
class VQMPESampler;
class VQModulationData;

// One note voice (driven by the framework's MPE note handling) or controller voice (started by the
// sampler on a controller change). A voice makes no sound of its own: it starts a wave player per
// zone its note selects and renders them; it is active while it holds players.
//
// This holds what the sampler's structure needs of a voice: its players, its voice-scope modulators
// and their record store, preparation, and stopping. Choosing zones, starting players and rendering
// are not here yet. prepare runs on the message thread; the rest on the audio thread.
class VQMPESamplerVoice : public juce::MPESynthesiserVoice
{
public:
    VQMPESamplerVoice (VQMPESampler& sampler, VQInstrument& instrument, int voiceNumber);
    ~VQMPESamplerVoice() override;

    // Message thread, with rendering held off.
    void prepare (double sampleRate, int blockSize);
    // Rebuilds the voice modulators and sizes the record store for the block size and the global and
    // voice binding counts; a store of the same shape is cleared and kept.
    void prepareModulation();

    // The framework's note changes, then a stop: what turning every voice off does to each voice.
    void turnOff (bool allowTailOff) noexcept;

    bool isActive() const override { return !players.isEmpty(); }
    void noteStarted() override {}
    void noteStopped (bool allowTailOff) override;
    void notePressureChanged() override {}
    void notePitchbendChanged() override {}
    void noteTimbreChanged() override {}
    void noteKeyStateChanged() override {}
    void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}
    void renderNextBlock (juce::AudioBuffer<double>&, int, int) override {}

    [[nodiscard]] int getVoiceNumber() const noexcept { return voiceNumber; }
    [[nodiscard]] int getBlockSize() const noexcept { return blockSize; }
    [[nodiscard]] int getNumPlayers() const noexcept { return players.size(); }
    [[nodiscard]] const std::shared_ptr<VQModulationData>& getModulationData() const noexcept { return modulationData; }
    ModulatorBank& getModulators() noexcept { return modulators; }

private:
    VQMPESampler& sampler;
    VQInstrument& instrument;
    const int voiceNumber;
    juce::ReferenceCountedArray<VQWavePlayer> players;
    ModulatorBank modulators;
    std::shared_ptr<VQModulationData> modulationData;
    int blockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQMPESamplerVoice)
};
