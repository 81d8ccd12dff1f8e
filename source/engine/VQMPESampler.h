#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/VQLFOWavetables.h"
#include "engine/VQOutputBus.h"
#include "engine/VQSamplerSound.h"
#include "engine/VQWavePlayer.h"
#include "engine/VQZoneContext.h"
#include "foundation/VQSharedSnapshot.h"
#include "instrument/ModulatorBank.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class GlobalTuning;
class VQInstrument;
class VQMPESamplerVoice;
class VQModulationData;
class VQRefillPool;
class VQTempoManager;
struct VQEngineStatus;

// The real-time engine. The framework's MPE synthesiser splits blocks at MIDI events and assigns MPE
// notes to 15 note voices; on top of that the sampler has 4 voices started by controllers, a fixed pool
// of wave players shared by all voices (one plays one zone for one note), 17 output buses with effects
// chains, the global modulators with the block's modulation records, and the engine settings that
// choose between playing samples from memory and streaming them from disk.
//
// Streaming: a zone keeps its first frames in memory (its preload); each wave player's loader plays
// those and then two buffers of its own that the "WavePlayers" threads refill from the file. The
// sampler sizes the preloads (preloadSound) and the players' buffers (resizeStreamingBuffers): at least
// the frames one block can need at the highest pitch, so a read never outruns two buffers.
//
// Threads: prepareToPlay runs on the host's preparation thread with rendering stopped; settings,
// player-pool changes and rebuilds on the message thread; rendering and note handling on the audio
// thread. Locks in order: voicesLock (the framework's), then controllerVoicesLock, then soundsLock;
// none is held across allocation or I/O that the audio thread could wait on.
class VQMPESampler : public juce::MPESynthesiser, public VQZoneContext::Listener, private VQSamplerSound::Listener
{
public:
    using SoundList = std::vector<VQSamplerSound::Ptr>;

    static constexpr int numNoteVoices = 15;
    static constexpr int numControllerVoices = 4;
    static constexpr int numOutputBuses = 17;
    static constexpr int defaultMaxVoices = 100;
    static constexpr int memoryMode = 1;
    static constexpr int streamingMode = 2;
    static constexpr int defaultBufferFrames = 44000;
    static constexpr int minimumAutoBufferFrames = 16384;

    // Told of note and controller events; the processor fires the preset's bindings from them.
    class Listener // called on the audio thread
    {
    public:
        virtual ~Listener() = default;
        virtual void handleNoteOn (int, int /*note*/, float /*velocity*/) {}
        virtual void handleNoteOff (int, int /*note*/, float /*velocity*/) {}
        virtual void handleController (int /*midiChannel*/, int /*controllerNumber*/, int /*value*/) {}
    };

    // The round-robin state of one sequence length, trigger and sequence mode; positions count from 1.
    struct RoundRobinEntry
    {
        int length = 0;
        int position = 1;
    };
    static constexpr int numSequenceLengths = 100, numTriggers = 5, numSequenceModes = 4;

    VQMPESampler (VQInstrument& instrument, VQEngineStatus& status, GlobalTuning& tuning, VQTempoManager& tempo);
    ~VQMPESampler() override;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // Host preparation thread, rendering stopped.
    void prepareToPlay (double newSampleRate, int blockSize);

    // Message thread
    void rebuildEffectsAndModulation();
    void clearAll();
    // Resizes the wave-player pool; stops every voice first unless the count is unchanged.
    void setMaxVoices (int count);
    void setDisableEffectsWhenNotInUse (bool shouldDisable);

    // Zones. addSound runs on the sample-loading thread, the rest on the message thread. The zone is
    // preloaded for the engine mode and joins the list; a preload that runs out of memory is reported
    // and the zone still joins (its notes then stream from the file's first frame).
    [[nodiscard]] juce::Result addSound (VQSamplerSound::Ptr sound);
    void clearSounds();
    void removeSound (VQSamplerSound& sound);
    // Any thread: the zone list, published whole. Keep the scope short (one note start).
    [[nodiscard]] VQSharedSnapshot<SoundList>::Reader getSounds() const noexcept { return sounds.read(); }
    [[nodiscard]] int getNumSounds() const noexcept { return (int) sounds.read()->size(); }

    // Memory mode (the sampler's, or the zone's own `playbackMode`): the whole file (up to 100 s) in
    // memory and no preload. Streaming: a preload of the larger of the preload and read sizes.
    [[nodiscard]] juce::Result preloadSound (VQSamplerSound& sound);
    // Preloads every zone of every group again (after a change of the engine settings).
    void initPreloadBuffers();

    // Engine settings (message thread). A change marks the settings changed; applyPendingEngineChanges
    // then resizes the players' buffers and preloads every zone again. Changing the mode stops every
    // voice; changing only sizes stops none (playing notes keep their buffers until they end).
    void setEngineMode (int mode);
    void setAutoEngineMode (bool shouldUseAuto);
    void setPreloadSize (int frames);
    void setReadSize (int frames);
    void applyAutoEngineMode();
    void applyPendingEngineChanges();
    void resizeStreamingBuffers();

    [[nodiscard]] int getEngineMode() const noexcept { return engineMode.load (std::memory_order_relaxed); }
    [[nodiscard]] bool isAutoEngineMode() const noexcept { return autoEngineMode; }
    [[nodiscard]] int getPreloadSize() const noexcept { return preloadSize.load (std::memory_order_relaxed); }
    [[nodiscard]] int getReadSize() const noexcept { return readSize.load (std::memory_order_relaxed); }
    [[nodiscard]] bool haveEngineSettingsChanged() const noexcept { return engineSettingsChanged; }
    // Frames in each of a player's two streaming buffers: 0 in memory mode, else the read size, but
    // never fewer than one block's window at the highest pitch.
    [[nodiscard]] int getStreamingBufferSize() const noexcept;

    // Wave-player pool
    [[nodiscard]] int getMaxVoices() const noexcept { return maxVoices; }
    [[nodiscard]] int getNumPlayers() const;
    [[nodiscard]] VQWavePlayer::Ptr getPlayer (int index) const;
    // The first player without a note, else the one started longest ago (audio thread).
    [[nodiscard]] VQWavePlayer::Ptr findFreePlayer() const;
    VQWavePlayer::Ptr addPlayer (VQWavePlayer::Ptr player);
    void removePlayer (int index);

    // Voices
    void turnOffAllVoices (bool allowTailOff) override;
    void updateVoiceCounts() noexcept;
    [[nodiscard]] VQMPESamplerVoice* getNoteVoice (int index) const;
    [[nodiscard]] VQMPESamplerVoice* getControllerVoice (int index) const;

    // Shared state the voices and players use
    [[nodiscard]] int getBlockSize() const noexcept { return preparedBlockSize; }
    ModulatorBank& getGlobalModulators() noexcept { return globalModulators; }
    [[nodiscard]] const std::shared_ptr<VQModulationData>& getModulationData() const noexcept { return modulationData; }
    VQOutputBus& getOutputBus (int index) noexcept { return *outputBuses[index]; }
    [[nodiscard]] const std::shared_ptr<VQRefillPool>& getThreadPool() const noexcept { return threadPool; }
    [[nodiscard]] bool getDisableEffectsWhenNotInUse() const noexcept { return disableEffectsWhenNotInUse; }
    // The LFO waveforms every LFO of every bank reads; built once, never changed.
    [[nodiscard]] const VQLFOWavetables& getWavetables() const noexcept { return wavetables; }
    [[nodiscard]] const RoundRobinEntry& getRoundRobinEntry (int length, int trigger, int mode) const noexcept
    {
        return roundRobinTable[(size_t) length][(size_t) trigger][(size_t) mode];
    }

protected:
    juce::ListenerList<Listener> listeners;
    std::array<std::array<std::array<RoundRobinEntry, numSequenceModes>, numTriggers>, numSequenceLengths>
        roundRobinTable;
    int playerStartCounter = 0;
    int lastStartedNote = -1;
    std::array<int, 128> ccValues{};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> masterGain;

private:
    void soundReloaded (VQSamplerSound& sound) override;
    void zoneRemoved (VQSamplerSound& sound) override;
    [[nodiscard]] bool anotherZoneNeedsFileInMemory (const VQSamplerSound& sound, const VQWaveCacheFile& file) const;

    VQWavePlayer::Ptr makePlayer (int playerNumber);
    void prepareForCurrentSettings (VQWavePlayer& player) const;
    juce::ReferenceCountedArray<VQWavePlayer> snapshotPlayers() const;
    void resetRoundRobin() noexcept;
    void sizeModulationData();

    VQInstrument& instrumentModel;
    VQEngineStatus& status;
    GlobalTuning& globalTuning;
    VQTempoManager& tempoManager;

    std::shared_ptr<VQRefillPool> threadPool;
    const VQLFOWavetables wavetables;
    juce::ReferenceCountedArray<VQWavePlayer> players; // guarded by soundsLock
    ModulatorBank globalModulators;
    std::shared_ptr<VQModulationData> modulationData;
    juce::OwnedArray<VQOutputBus> outputBuses;
    juce::OwnedArray<VQMPESamplerVoice> controllerVoices; // guarded by controllerVoicesLock

    bool disableEffectsWhenNotInUse = false;
    bool engineSettingsChanged = false;
    bool autoEngineMode = false;
    std::atomic<int> engineMode{streamingMode}; // the players read it when a note starts
    // Read by preloads on the sample-loading thread as well.
    std::atomic<int> preloadSize{defaultBufferFrames};
    std::atomic<int> readSize{defaultBufferFrames};
    int maxVoices = defaultMaxVoices;
    int autoSizeUnit = 32;
    int preparedBlockSize = 0;
    bool streamingBuffersSized = false; // the first resize comes once the saved settings are in

    VQSharedSnapshot<SoundList> sounds{std::make_unique<const SoundList>()}; // written under soundsLock
    juce::CriticalSection soundsLock;
    juce::CriticalSection controllerVoicesLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQMPESampler)
};
