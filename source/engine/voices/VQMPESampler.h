#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/modulation/ModulatorBank.h"
#include "engine/modulation/VQLFOWavetables.h"
#include "engine/modulation/VQModulatorsWatcher.h"
#include "engine/pipeline/VQEngineSnapshot.h"
#include "engine/pipeline/VQMasterVolume.h"
#include "engine/voices/VQMPENoteTracker.h"
#include "engine/voices/VQWavePlayer.h"
#include "engine/zones/VQRetiredZoneStates.h"
#include "engine/zones/VQRoundRobinTable.h"
#include "engine/zones/VQSamplerSound.h"
#include "engine/zones/VQZoneContext.h"
#include "foundation/VQSharedSnapshot.h"
#include "foundation/VQSnapshotSlot.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class GlobalTuning;
class VQGroupChains;
class VQInstrument;
class VQMPESamplerVoice;
class VQModulationData;
class VQOutputBus;
class VQMPECurveSettings;
class VQRefillPool;
class VQSampleTag;
class VQTempoManager;
class VQVelocitySettings;
struct VQEngineStatus;
struct VQZoneSettings;

// The real-time engine. The framework's MPE synthesiser splits blocks at MIDI events and assigns MPE
// notes to 15 note voices; the notes themselves live in the note tracker, in fixed storage. On top of
// that the sampler has 4 voices started by controllers, a fixed pool of wave players shared by all
// voices (one plays one zone for one note), 17 output buses with effects chains, the global modulators
// with the block's modulation records, and the engine settings that choose between playing samples
// from memory and streaming them from disk.
//
// Streaming: a zone keeps its first frames in memory (its preload); each wave player's loader plays
// those and then two buffers of its own that the "WavePlayers" threads refill from the file. The
// sampler sizes the preloads (preloadSound) and the players' buffers (resizeStreamingBuffers): at least
// the frames one block can need at the highest pitch, so a read never outruns two buffers.
//
// Threads: prepareToPlay runs on the host's preparation thread with rendering stopped; settings,
// player-pool changes and rebuilds on the message thread; rendering and note handling on the audio
// thread. The pool, the tags and the bus settings reach the audio thread as one engine snapshot,
// adopted at the top of a block; the zone list as a shared snapshot. Locks in order: the note
// tracker's, voicesLock (the framework's), then controllerVoicesLock; the audio thread takes those
// three, and no other thread allocates, frees or does I/O while holding them. soundsLock serialises
// the writers of the pool and the zone list; the audio thread never takes it.
class VQMPESampler : private VQMPENoteTrackerHolder,
                     public juce::MPESynthesiser,
                     public VQZoneContext::Listener,
                     private VQSamplerSound::Listener
{
public:
    using SoundList = std::vector<VQSamplerSound::Ptr>;

    static constexpr int numNoteVoices = 15;
    static constexpr int numControllerVoices = 4;
    static constexpr int numOutputBuses = 17;
    static constexpr int defaultMaxVoices = 100;
    // Longer host blocks render in slices of this size, so the per-voice buffers do not grow with them.
    static constexpr int maxSliceFrames = 2048;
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

    VQMPESampler (VQInstrument& instrument, VQEngineStatus& status, GlobalTuning& tuning, VQTempoManager& tempo);
    ~VQMPESampler() override;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // Host preparation thread, rendering stopped.
    void prepareToPlay (double newSampleRate, int blockSize);

    // Audio thread: one host block. Blocks longer than prepared render in prepared-size pieces.
    // Silent (and deaf to MIDI) while a load is flagged.
    void renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int numSamples) noexcept;
    // Any thread: while set, blocks stay silent and MIDI is ignored, so a half-built preset is never
    // played.
    void setLoadInProgress (bool isLoading) noexcept { loadInProgress.store (isLoading); }

    // Message thread: hands the instrument's current tags and bus settings to the audio thread (a
    // new engine snapshot). Runs with every rebuild; call it after tags were added outside a
    // preset load.
    void refreshTags();

    // Settings the processor hands in (message thread). Without curve settings velocities and MPE
    // values pass unchanged.
    void setCurveSettings (const VQVelocitySettings* velocity, const VQMPECurveSettings* mpe) noexcept;
    // Choose zones by the note the tuning makes of a key rather than by the key.
    void setSelectSamplesBasedOnAdjustedTuning (bool shouldUseTunedNotes) noexcept;
    // Offline rendering: streaming reads wait for the disk instead of playing silence.
    void setOfflineRendering (bool isOffline);

    // Message thread
    void rebuildEffectsAndModulation();
    // Rebuilds the global bank and every voice bank from the preset's `modulators` and hands them to
    // the audio thread; runs by itself whenever a source is added, removed, moved or changes scope.
    void rebuildModulation();
    void clearAll();
    // Resizes the wave-player pool; stops every voice first unless the count is unchanged.
    void setMaxVoices (int count);
    void setDisableEffectsWhenNotInUse (bool shouldDisable);

    // Zones. addSound runs on the sample-loading thread, the rest on the message thread. The zone is
    // preloaded for the engine mode and joins the list; a preload that runs out of memory is reported
    // and the zone still joins (its notes then stream from the file's first frame).
    [[nodiscard]] juce::Result addSound (VQSamplerSound::Ptr sound);
    void clearSounds();
    // Stops every player of the zone at once and forgets the zone.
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
    // The frames a player gathers a block into when it straddles two buffers; 0 in memory mode.
    [[nodiscard]] int getStreamingWindowSize() const noexcept;

    // Wave-player pool. The count and the players as the message thread last set them.
    [[nodiscard]] int getMaxVoices() const noexcept { return maxVoices; }
    [[nodiscard]] int getNumPlayers() const;
    [[nodiscard]] VQWavePlayer::Ptr getPlayer (int index) const;
    // Audio thread: the first player of the adopted pool without a note, else the one started
    // longest ago.
    [[nodiscard]] VQWavePlayer* findFreePlayer() const noexcept;
    // Audio thread: the engine snapshot adopted at the top of the block.
    [[nodiscard]] const VQEngineSnapshot& getAudioSnapshot() const noexcept
    {
        const auto* adopted = audioSnapshot.load (std::memory_order_acquire);
        return adopted != nullptr ? *adopted : noSnapshot;
    }
    VQWavePlayer::Ptr addPlayer (VQWavePlayer::Ptr player);
    void removePlayer (int index);

    // MPE zones or legacy mode, bend ranges and tracking (message thread). They hide the framework's
    // forms, which would set up its unused note list; a layout or legacy change releases every note.
    void setZoneLayout (const juce::MPEZoneLayout& layout) { noteTracker.setZoneLayout (layout); }
    [[nodiscard]] juce::MPEZoneLayout getZoneLayout() const { return noteTracker.getZoneLayout(); }
    void enableLegacyMode (int pitchbendRange, juce::Range<int> channels)
    {
        noteTracker.enableLegacyMode (pitchbendRange, channels);
    }
    [[nodiscard]] bool isLegacyModeEnabled() const noexcept { return noteTracker.isLegacyModeEnabled(); }
    [[nodiscard]] juce::Range<int> getLegacyModeChannelRange() const noexcept
    {
        return noteTracker.getLegacyModeChannelRange();
    }
    void setLegacyModeChannelRange (juce::Range<int> channels) { noteTracker.setLegacyModeChannelRange (channels); }
    [[nodiscard]] int getLegacyModePitchbendRange() const noexcept { return noteTracker.getLegacyModePitchbendRange(); }
    void setLegacyModePitchbendRange (int semitones) { noteTracker.setLegacyModePitchbendRange (semitones); }
    void setPressureTrackingMode (TrackingMode mode) noexcept { noteTracker.setPressureTrackingMode (mode); }
    void setPitchbendTrackingMode (TrackingMode mode) noexcept { noteTracker.setPitchbendTrackingMode (mode); }
    void setTimbreTrackingMode (TrackingMode mode) noexcept { noteTracker.setTimbreTrackingMode (mode); }

    // Voices
    void turnOffAllVoices (bool allowTailOff) override;
    void setCurrentPlaybackSampleRate (double newRate) override;
    void updateVoiceCounts() noexcept;
    // Audio thread: a zone start took a sounding player (stolen) or found none (dropped).
    void countPlayerShortage (bool stoleSoundingPlayer) noexcept;
    [[nodiscard]] VQMPESamplerVoice* getNoteVoice (int index) const;
    [[nodiscard]] int getNumNoteVoices() const noexcept { return voices.size(); }
    [[nodiscard]] VQMPESamplerVoice* getControllerVoice (int index) const;
    // The first idle controller voice, else the one started longest ago (the first on a tie).
    [[nodiscard]] VQMPESamplerVoice* findControllerVoice() const noexcept;

    // Note and controller handling (audio thread)
    void handleController (int midiChannel, int controllerNumber, int controllerValue) override;
    void advanceRoundRobin (int trigger) noexcept { roundRobin.advance (trigger); }
    // Whether a zone starts on a note (velocity: the 7-bit value after the velocity curve) or on a
    // controller change. heldNotes: 128 flags of the notes other voices hold.
    [[nodiscard]] bool soundMatches (const VQZoneSettings& zone, int midiChannel, int note, int velocity, int trigger,
                                     const bool* heldNotes) noexcept;
    [[nodiscard]] bool soundMatchesController (const VQZoneSettings& zone, int midiChannel, int controllerNumber,
                                               int controllerValue) noexcept;
    [[nodiscard]] int mapVelocity (int velocity) const noexcept;
    [[nodiscard]] int mapTimbre14Bit (int value) const noexcept;
    [[nodiscard]] int mapPressure14Bit (int value) const noexcept;
    [[nodiscard]] bool selectsSamplesByAdjustedTuning() const noexcept { return selectByAdjustedTuning.load(); }
    [[nodiscard]] int getLastStartedNote() const noexcept { return lastStartedNote; }
    void setLastStartedNote (int note) noexcept { lastStartedNote = note; }
    int nextStartCounter() noexcept { return ++playerStartCounter; }
    [[nodiscard]] const int* getControllerValues() const noexcept { return ccValues.data(); }
    [[nodiscard]] VQRoundRobinTable& getRoundRobinTable() noexcept { return roundRobin; }

    // Shared state the voices and players use
    [[nodiscard]] int getBlockSize() const noexcept { return preparedBlockSize; }
    ModulatorBank& getGlobalModulators() noexcept { return globalModulators; }
    // Audio thread: sets a setting of every running source made from the child of `modulators` at
    // that position, in the global bank or in every voice's.
    void setModulatorSettingNow (int elementPosition, BindingParameter parameter, float value) noexcept;
    // The global records' store as the message thread last handed it over.
    [[nodiscard]] const std::shared_ptr<VQModulationData>& getModulationData() const noexcept { return modulationData; }
    VQOutputBus& getOutputBus (int index) noexcept { return *outputBuses[index]; }
    [[nodiscard]] const std::shared_ptr<VQRefillPool>& getThreadPool() const noexcept { return threadPool; }
    [[nodiscard]] bool getDisableEffectsWhenNotInUse() const noexcept { return disableEffectsWhenNotInUse; }
    [[nodiscard]] VQInstrument& getInstrument() const noexcept { return instrumentModel; }
    [[nodiscard]] GlobalTuning& getTuning() const noexcept { return globalTuning; }
    [[nodiscard]] const juce::AudioBuffer<float>& getSineTable() const noexcept { return wavetables.sineTable; }
    // The LFO waveforms every LFO of every bank reads; built once, never changed.
    [[nodiscard]] const VQLFOWavetables& getWavetables() const noexcept { return wavetables; }
    [[nodiscard]] float getMasterGain() const noexcept { return masterVolume.getCurrentGain(); }
    // Zone states the players let go of; freed on the message thread by collectGarbage.
    VQRetiredZoneStates& getRetiredZoneStates() noexcept { return retiredZoneStates; }
    // Message thread: frees what the audio thread let go of. Runs with every pool, tag and zone
    // change; a host's timer may call it as well.
    void collectGarbage();

protected:
    // A note whose zones started no player still has its voice: its note-off must reach it, or its
    // release zones would never sound. Free voices that hold no key are taken first for the same
    // reason.
    void noteReleased (juce::MPENote finishedNote) override;
    juce::MPESynthesiserVoice* findFreeVoice (juce::MPENote note, bool stealIfNoneAvailable) const override;
    // The framework's stealing rules over a fixed array: its own list allocates on the audio thread.
    juce::MPESynthesiserVoice* findVoiceToSteal (juce::MPENote noteToStealVoiceFor) const override;

    using juce::MPESynthesiser::renderNextSubBlock; // the double-precision form stays the framework's
    void renderNextSubBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    juce::ListenerList<Listener> listeners;
    VQRoundRobinTable roundRobin;
    int playerStartCounter = 0;
    int lastStartedNote = -1;
    std::array<int, 128> ccValues{};

private:
    void renderPiece (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int start,
                      int numSamples) noexcept;
    void adoptEngineSnapshot() noexcept;
    // Message thread: a new engine snapshot from the pool, the instrument's tags (none when
    // withTags is false: the instrument is about to delete them) and its bus settings.
    void publishEngineSnapshot (bool withTags = true);
    void stopEveryVoice() noexcept; // every voice's players, at once; the MPE notes stay
    void soundReloaded (VQSamplerSound& sound) override;
    void zoneRemoved (VQSamplerSound& sound) override;
    [[nodiscard]] bool anotherZoneNeedsFileInMemory (const VQSamplerSound& sound, const VQWaveCacheFile& file) const;

    VQWavePlayer::Ptr makePlayer (int playerNumber);
    void prepareForCurrentSettings (VQWavePlayer& player) const;
    juce::ReferenceCountedArray<VQWavePlayer> snapshotPlayers() const;
    void sizeModulationData();
    void refreshModulationTargets();

    VQInstrument& instrumentModel;
    VQEngineStatus& status;
    GlobalTuning& globalTuning;
    VQTempoManager& tempoManager;

    VQRetiredZoneStates retiredZoneStates; // first: outlives every player
    std::shared_ptr<VQRefillPool> threadPool;
    const VQLFOWavetables wavetables;
    juce::ReferenceCountedArray<VQWavePlayer> players; // the writers' pool, guarded by soundsLock
    ModulatorBank globalModulators;
    std::shared_ptr<VQModulationData> modulationData; // message thread; the audio thread reads the bank's
    VQModulatorsWatcher modulatorsWatcher{ [this] { rebuildModulation(); }, [this] { refreshModulationTargets(); } };
    juce::OwnedArray<VQOutputBus> outputBuses;
    std::unique_ptr<VQGroupChains> groupChains;           // message thread; published with the engine snapshot
    juce::OwnedArray<VQMPESamplerVoice> controllerVoices; // guarded by controllerVoicesLock

    bool disableEffectsWhenNotInUse = false;
    bool engineSettingsChanged = false;
    bool autoEngineMode = false;
    std::atomic<int> engineMode{ streamingMode }; // the players read it when a note starts
    // Read by preloads on the sample-loading thread as well.
    std::atomic<int> preloadSize{ defaultBufferFrames };
    std::atomic<int> readSize{ defaultBufferFrames };
    int maxVoices = defaultMaxVoices;
    int autoSizeUnit = 32;
    int preparedBlockSize = 0;
    bool streamingBuffersSized = false; // the first resize comes once the saved settings are in

    VQSharedSnapshot<SoundList> sounds{ std::make_unique<const SoundList>() }; // written under soundsLock
    juce::CriticalSection soundsLock;
    juce::CriticalSection controllerVoicesLock;

    VQMasterVolume masterVolume;
    std::array<juce::AudioBuffer<float>*, numOutputBuses> busBuffers{};
    juce::AudioBuffer<float> busView; // a bus's buffer cut to the current piece
    juce::MidiBuffer noMidi;
    int pieceStart = 0; // host sample where the current block piece starts
    bool anyVoiceRendered = false;
    std::atomic<bool> loadInProgress{ false };
    std::atomic<bool> offlineRendering{ false };

    VQSnapshotSlot<VQEngineSnapshot> engineSnapshots;
    // The adopted one: written by the audio thread; the message thread also reads it when it stops
    // voices (only the message thread frees a retired snapshot, so what it read stays alive).
    std::atomic<const VQEngineSnapshot*> audioSnapshot{ nullptr };
    const VQEngineSnapshot noSnapshot; // before the first adoption

    const VQVelocitySettings* velocitySettings = nullptr;
    const VQMPECurveSettings* mpeCurveSettings = nullptr;
    std::atomic<bool> selectByAdjustedTuning{ false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQMPESampler)
};
