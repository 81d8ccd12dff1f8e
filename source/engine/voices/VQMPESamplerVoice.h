#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/modulation/ModulatorBank.h"
#include "engine/voices/VQWavePlayer.h"
#include "engine/zones/VQZoneSettings.h"

#include <array>
#include <memory>
#include <vector>

class VQInstrument;
class VQMPESampler;
class VQModulationData;

// One note voice (driven by the framework's MPE note handling) or controller voice (started by the
// sampler on a controller change). A voice makes no sound of its own: when its note starts it
// chooses the zones the note selects, takes a wave player from the sampler's pool for each and
// renders them; it is active while it holds players, so it stays busy through their release tails.
// Note starts are where zone selection, legato, tag silencing and voice limits, retriggering and
// stealing meet (startSamples).
//
// prepare runs with rendering held off (host preparation, message thread); prepareModulation on the
// message thread at any time, since the bank hands its result over whole; everything else on the
// audio thread, where nothing allocates: the player list has a fixed
// capacity (the largest pool) and the tag counters belong to the sampler's engine snapshot.
class VQMPESamplerVoice : public juce::MPESynthesiserVoice
{
public:
    // The largest wave-player pool: a voice can list every player.
    static constexpr int maxPlayers = 512;

    VQMPESamplerVoice (VQMPESampler& sampler, VQInstrument& instrument, int voiceNumber);
    ~VQMPESamplerVoice() override;

    // Rendering held off.
    void prepare (double sampleRate, int blockSize);
    // Rebuilds the voice modulators from the preset and hands them over with a record store sized for
    // the block size and the global and voice binding counts; a store of the same shape is kept.
    void prepareModulation();

    // Audio thread
    // Starts every zone the event selects; true when at least one started. velocity is the 0..1
    // playing velocity, midiVelocity the 7-bit value the velocity ranges are tested on.
    // trigger: attack (note-on; also picks first or legato zones), release or cc.
    bool startSamples (TriggerMode trigger, int midiChannel, int note, float velocity, int midiVelocity, int controller,
                       int controllerValue, double pitchBendSemitones) noexcept;
    // A controller-triggered start: trigger cc, no note, no velocity, no bend.
    bool startController (int midiChannel, int controller, int value) noexcept;
    // Adds the voice's players into the target for this stretch of the block piece.
    void renderBlock (const VQRenderTarget& target, int startSample, int numSamples,
                      const std::shared_ptr<VQModulationData>& samplerModulation) noexcept;
    // The framework's note changes, then a stop: what turning every voice off does to each voice.
    void turnOff (bool allowTailOff) noexcept;
    // A player that stopped at once leaves its voice.
    void removePlayer (VQWavePlayer* player) noexcept;
    // Drops the players the pool no longer holds (started from the pool before it shrank), stopped.
    void dropPlayersNotIn (VQWavePlayer* const* pool, int poolSize) noexcept;

    bool isActive() const override { return numPlayers > 0; }
    void noteStarted() override;
    void noteStopped (bool allowTailOff) override;
    void notePressureChanged() override;
    void notePitchbendChanged() override;
    void noteTimbreChanged() override;
    void noteKeyStateChanged() override {}
    // The sampler renders voices through renderBlock.
    void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}
    void renderNextBlock (juce::AudioBuffer<double>&, int, int) override {}

    // The note's velocity after the velocity curve as a 0..1 playing velocity: its 14-bit form over
    // 16383, so 127 gives 1 and 64 gives 8192 / 16383.
    [[nodiscard]] static float velocityFromCurved (int curvedVelocity) noexcept;

    [[nodiscard]] int getVoiceNumber() const noexcept { return voiceNumber; }
    [[nodiscard]] int getBlockSize() const noexcept { return blockSize; }
    [[nodiscard]] int getNumPlayers() const noexcept { return numPlayers; }
    [[nodiscard]] VQWavePlayer* getPlayer (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, numPlayers) ? players[(size_t) index] : nullptr;
    }
    // Players of this voice that still play (any thread; a count for the meters).
    [[nodiscard]] int countPlayingPlayers() const noexcept;
    // The record store as the message thread last handed it over.
    [[nodiscard]] const std::shared_ptr<VQModulationData>& getModulationData() const noexcept { return modulationData; }
    ModulatorBank& getModulators() noexcept { return modulators; }

private:
    void stopPlayersForNewZone (const VQZoneSettings& zone, int playedNote, VQSamplerSound& newZone) noexcept;
    void startPlayer (VQSamplerSound& zone, int playedNote, float velocity, double pitchBendSemitones,
                      bool legatoStart) noexcept;
    void updateMPEInputs() noexcept;
    void appendPlayer (VQWavePlayer* player) noexcept;
    void removePlayerAt (int index) noexcept;

    VQMPESampler& sampler;
    VQInstrument& instrument;
    const int voiceNumber;
    // The players this voice started, oldest first. The sampler's pool owns them; a player leaves
    // every list before the pool lets go of it.
    std::array<VQWavePlayer*, maxPlayers> players{};
    int numPlayers = 0;
    ModulatorBank modulators;
    std::shared_ptr<VQModulationData> modulationData; // message thread; the audio thread reads the bank's
    int blockSize = 0;
    float velocity = 0.0f;
    bool keyHeld = false; // the voice's key went down and has not been released

    juce::CriticalSection lock; // held for a whole note start
    std::array<bool, 128> heldNotes{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQMPESamplerVoice)
};
