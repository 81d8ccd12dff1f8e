#pragma once
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "foundation/VQApplicationProperties.h"
#include "foundation/VQFifo.h"
#include "foundation/VQFolders.h"
#include "foundation/VQTreeWriteQueue.h"
#include "library/VQDatabase.h"
#include "library/VQOnlineManager.h"
#include "processor/VQFileManager.h"
#include "processor/VQKeyboardEventQueue.h"
#include "processor/VQMidiBindingHost.h"
#include "processor/VQPitchBendModWheelState.h"

#include <array>
#include <atomic>
#include <memory>

// The engine stays behind pointers and references: including this header compiles none of it.
class GlobalTuning;
class VQAudioParameterFloat;
class VQEngine;
class VQInstrument;
class VQLimiterProcessor;
class VQMPECurveSettings;
class VQMPESampler;
class VQMidiPreprocessor;
class VQSampleFolders;
class VQSamplePathResolver;
class VQTempoManager;
class VQVelocitySettings;
class VQWaveCache;
class VQZoneContext;
struct VQEngineStatus;

// The processor every deliverable hosts: one per plug-in instance or standalone window. It owns every
// long-lived part of the instrument for its whole life: the settings, the sample-file pool, the
// sampler, the preset tree and its model, the tuning and tempo, and the file manager that loads
// presets into them.
//
// Threads: processBlock runs on the host's audio thread; everything else on the message thread,
// except that the file manager's "Sample Loading Thread" hands loaded zones to the sampler. The audio
// thread learns of a load only through fileManager.loadStatus.loading and renders silence while it
// is set; the engine is only torn down once the audio thread has left the block it was in (see
// ScopedEngineSuspension).
class VQAudioProcessor final : public juce::AudioProcessor,
                               private juce::ValueTree::Listener,
                               private juce::AudioProcessorParameter::Listener,
                               private juce::ChangeListener,
                               private juce::Timer
{
public:
    // Called on the message thread, except that a MIDI learn may complete on the audio thread.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void presetUnloadedForMemory() {}
        virtual void midiLearnStateChanged() {}
        virtual void keyboardSettingsChanged() {}
    };

    VQAudioProcessor();
    ~VQAudioProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumBlockFrames) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;
    // Offline rendering (the host's non-realtime mode) makes streamed zones wait for the disk, so a
    // bounce is exact. Wrappers may set the mode from the audio thread in every block, so the
    // sampler learns of it here instead: at preparation and at the file manager's timer ticks.
    void syncOfflineRendering();

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Vantelmorrick"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // VST3 hosts reject a program without a name.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    // The preset tree with the per-instance attributes, in the framework's binary XML form.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The operating system asks for memory back: the preset is unloaded and the listeners told.
    void memoryWarningReceived() override;

    //==============================================================================
    // "Vantelmorrick 1.13.3 (VST3)": the program, its version and the wrapper hosting it.
    [[nodiscard]] juce::String getNameAndVersion() const;

    //==============================================================================
    // MIDI. Note bindings, swallowed notes and sequences run in the MIDI stage (midiPreprocessor)
    // before the sampler plays the block.
    [[nodiscard]] VQPitchBendModWheelState& getPitchBendModWheelState() noexcept { return pitchBendModWheelState; }

    // MIDI learn, message thread. The next controller the sampler reports is learned on the audio
    // thread; the binding is written here, as one undo step, at the next tick.
    static constexpr int learnControl = 0;
    static constexpr int learnMainTuning = -1;
    static constexpr int learnMainVolume = -2; // main tuning and volume pass the `groups` element
    struct MidiMappingRef
    {
        int ccIndex = -1;      // of the `cc` element among the `midi` element's children
        int bindingIndex = -1; // of the `binding` within it
        int ccNumber = -1;
    };
    [[nodiscard]] bool isMidiLearnActive() const;
    void startMidiLearn (const juce::ValueTree& target, int kind);
    void cancelMidiLearn();
    // Writes what the audio thread has learned; the processor's timer calls it.
    void applyLearnedControllers();
    [[nodiscard]] juce::Array<MidiMappingRef> getMidiCcsForControl (int kind, const juce::ValueTree& target);
    void removeMidiMapping (const MidiMappingRef& mapping);

    //==============================================================================
    // User settings the processor owns. Message thread; each getter reads the store (defaults when
    // there is no settings file) and each setter limits, stores, applies and saves.
    [[nodiscard]] int getMaxVoices();
    // From the engine preferences: voices, automatic mode, engine mode (1 memory, 2 streaming) and
    // the streaming buffer sizes in frames; automatic mode keeps the sampler's own choices.
    void setEnginePreferences (int maxVoices, bool autoMode, int engineMode, int readBufferSize, int preloadBufferSize);
    [[nodiscard]] float estimateMemoryUsageMb();
    [[nodiscard]] bool getDisableEffectsWhenNotInUse();
    void setDisableEffectsWhenNotInUse (bool shouldDisable);
    [[nodiscard]] bool getMidiOutputEnabled();
    void setMidiOutputEnabled (bool shouldBeEnabled);
    [[nodiscard]] bool getOnscreenKeyboardShouldRespondToComputerKeyboard();
    void setOnscreenKeyboardShouldRespondToComputerKeyboard (bool shouldRespond);
    [[nodiscard]] bool getDetailedLoggingEnabled();
    // Also sets the log's threshold (200 on, 300 off) for the whole process.
    void setDetailedLoggingEnabled (bool shouldBeEnabled);
    [[nodiscard]] bool getForceBarebonesLayout();
    void setForceBarebonesLayout (bool shouldForce);
    [[nodiscard]] bool getSelectSamplesBasedOnAdjustedTuning();
    void setSelectSamplesBasedOnAdjustedTuning (bool shouldSelect);
    [[nodiscard]] bool shouldQueryForUpdate();
    void setShouldQueryForUpdate (bool shouldQuery); // saved by the store's delayed save

    // MPE set-up: each setter re-applies all of it at once.
    [[nodiscard]] bool getMpeEnabled();
    [[nodiscard]] int getNumMPEChannels();
    [[nodiscard]] int getNotePitchBendRange();
    // The user's choice, else the loaded preset's pitch-bend range.
    [[nodiscard]] int getMasterPitchBendRange();
    [[nodiscard]] int getMidiInputChannel(); // 0: every channel
    void setMpeEnabled (bool shouldBeEnabled);
    void setNumMPEChannels (int count);
    void setNotePitchBendRange (int semitones);
    void setMasterPitchBendRange (int semitones);
    void setMidiInputChannel (int channel);
    // An MPE lower zone, or one voice per channel on the chosen channels. Message thread only: it
    // releases sounding notes through the sampler.
    void applyMpeSettings();

    // Velocity and MPE curve values from the user settings, each limited to its range. A preset
    // load calls them before applying the instance's own values.
    void loadVelocityPreprocessorSettings();
    void saveVelocityPreprocessorSettings();
    void loadMpeSensitivitySettings();
    void saveMpeSensitivitySettings();
    // For the MPE sensitivity screen, without saving; the setters limit.
    [[nodiscard]] float getMpeTimbreSensitivity() const noexcept;
    void setMpeTimbreSensitivity (float v) noexcept;
    [[nodiscard]] float getMpePressureSensitivity() const noexcept;
    void setMpePressureSensitivity (float v) noexcept;
    [[nodiscard]] float getMpeTimbreMin() const noexcept;
    void setMpeTimbreMin (float v) noexcept;
    [[nodiscard]] float getMpeTimbreMax() const noexcept;
    void setMpeTimbreMax (float v) noexcept;
    [[nodiscard]] float getMpePressureMin() const noexcept;
    void setMpePressureMin (float v) noexcept;
    [[nodiscard]] float getMpePressureMax() const noexcept;
    void setMpePressureMax (float v) noexcept;

    // Sends MIDI out for this processor's life whatever the settings say, without changing them
    // (vqtool render --midi-out). Any thread.
    void enableMidiOutputForThisSession() noexcept { midiOutputForced.store (true); }

    // Message thread: listens to the preset tree (again); adding it twice does nothing.
    void attachToPresetTree();

    //==============================================================================
    // Host parameters: "Main Volume", "Main Tuning" and 32 slots that each preset load hands out to
    // the first tab's knobs, controls and XY pads. Hosts may set them from any thread; the preset
    // tree follows on the message thread.
    static constexpr int numHostParameters = 34;
    struct HostParameterMapping
    {
        juce::ValueTree tree; // invalid for a slot bound to nothing
        juce::Identifier property;
    };
    // Message thread
    void rebuildHostParameters();
    void setHostParameterMetadata (VQAudioParameterFloat& parameter, const juce::ValueTree& element,
                                   const juce::Identifier& attribute, const juce::String& defaultName);
    [[nodiscard]] HostParameterMapping getHostParameterMapping (int index) const;
    [[nodiscard]] VQAudioParameterFloat& getHostParameter (int index) const noexcept
    {
        return *hostParameters[(size_t) index];
    }
    // Writes that host threads made, applied now rather than at the next tick.
    void applyPendingHostParameterWrites() { treeWrites.applyPending(); }

    using AudioProcessor::addListener;
    using AudioProcessor::removeListener;
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // While one exists, blocks render silence; constructing it waits until the audio thread has left
    // the block it may be in, so the engine and the model can be emptied beneath it. Message thread.
    class ScopedEngineSuspension
    {
    public:
        explicit ScopedEngineSuspension (VQAudioProcessor& processor);
        ~ScopedEngineSuspension();

    private:
        VQAudioProcessor& owner;
        JUCE_DECLARE_NON_COPYABLE (ScopedEngineSuspension)
    };
    // Message thread: returns once no block that began before the call is still rendering. It never
    // gives up: what the caller tears down next may be in use by that block. A block that takes
    // longer than warnAfterMs is logged.
    void waitForRenderingBlockToEnd (int warnAfterMs = 500) const;

    //==============================================================================
    // Parts of the instrument, for the editor, the file manager and the tools.
    [[nodiscard]] VQMPESampler& getSampler() noexcept { return sampler; }
    [[nodiscard]] VQInstrument& getInstrument() noexcept { return instrument; }
    [[nodiscard]] VQFileManager& getFileManager() noexcept { return fileManager; }
    [[nodiscard]] VQMidiPreprocessor& getMidiPreprocessor() noexcept { return midiPreprocessor; }
    [[nodiscard]] VQMidiBindingHost& getMidiBindingHost() noexcept { return midiBindingHost; }
    [[nodiscard]] VQApplicationProperties& getSettings() noexcept { return settings; }
    // The library database, shared by the file manager, the store client and the browsers; any thread.
    [[nodiscard]] VQDatabase& getDatabase() noexcept { return database; }
    // The store client; started once the start-up delay has passed. Message thread.
    [[nodiscard]] VQOnlineManager& getOnlineManager() noexcept { return onlineManager; }
    [[nodiscard]] juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    // The on-screen keyboard's state (message thread); its notes reach the blocks through keyboardEvents.
    [[nodiscard]] juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }
    [[nodiscard]] VQKeyboardEventQueue& getKeyboardEvents() noexcept { return keyboardEvents; }
    [[nodiscard]] VQTempoManager& getTempoManager() noexcept { return tempoManager; }
    [[nodiscard]] GlobalTuning& getGlobalTuning() noexcept { return globalTuning; }
    [[nodiscard]] VQWaveCache& getWaveCache() noexcept { return waveCache; }
    [[nodiscard]] VQZoneContext& getZoneContext() noexcept { return zoneContext; }
    [[nodiscard]] VQSampleFolders& getSampleFolders() noexcept { return sampleFolders; }
    [[nodiscard]] const VQSamplePathResolver& getSamplePathResolver() const noexcept { return presetPaths; }
    [[nodiscard]] juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }
    [[nodiscard]] VQEngineStatus& getEngineStatus() noexcept { return engineStatus; }
    [[nodiscard]] VQVelocitySettings& getVelocitySettings() noexcept { return velocitySettings; }
    [[nodiscard]] VQMPECurveSettings& getMpeCurveSettings() noexcept { return mpeCurveSettings; }
    [[nodiscard]] juce::AudioProcessorValueTreeState& getParameterState() noexcept { return parameterState; }
    // The preset document: preset loading replaces it as a whole. Message thread.
    [[nodiscard]] juce::ValueTree& getPresetTree() noexcept { return parameterState.state; }

    [[nodiscard]] int getStartUpDelayMs() const noexcept { return startUpDelayMs; }
    [[nodiscard]] juce::uint32 getConstructionTimeMs() const noexcept { return constructionTimeMs; }
    // Any thread: audio rendered since construction, in milliseconds (the start-up delay offline).
    [[nodiscard]] double getRenderedMsSinceStart() const noexcept { return renderedMsSinceStart.load(); }
    [[nodiscard]] bool isShuttingDown() const noexcept { return shuttingDown.load(); }

    // The editor keeps its size and screen here between openings.
    int lastEditorWidth = 812, lastEditorHeight = 375;
    int lastMainScreenWidth = 812, lastMainScreenHeight = 375;
    int currentEditorScreen = 1;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void parameterValueChanged (int index, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    // Audio thread: the sampler reports a controller (through samplerListener).
    void handleController (int midiChannel, int controllerNumber, int value);
    struct LearnedController
    {
        int controllerNumber = 0, value = 0, kind = 0;
    };
    void completeMidiLearn (const LearnedController& learned);
    void applyLearnedBinding (const LearnedController& learned, const juce::ValueTree& element);
    void createHostParameters();
    void syncHostParameterFromTree (juce::ValueTree& tree, const juce::Identifier& property);
    void setHostParameterFromTree (int index, const juce::ValueTree& tree, const juce::Identifier& property);
    void bindHostParameter (int index, const juce::ValueTree& tree, const juce::Identifier& property);
    void timerCallback() override;

    static BusesProperties makeBuses();
    void readSettingsAtConstruction();
    juce::PropertiesFile& userSettings();
    void storeAndSave (const juce::String& key, const juce::var& value);
    void storeApplyAndSaveMpe (const juce::String& key, const juce::var& value);
    void measureOutputPeaks (const juce::AudioBuffer<float>& buffer) noexcept;
    const juce::MidiBuffer& mergeInputMidi (const juce::MidiBuffer& hostMidi, int numSamples) noexcept;
    void copyToMidiOut (const juce::MidiBuffer& processed, juce::MidiBuffer& hostMidi) noexcept;
    void waitForPendingLoadOffline() noexcept;

    // Members in construction order; destruction runs the other way. The engine's parts are named
    // here as references for the code that uses them.
    juce::UndoManager undoManager{ 30000, 30 };
    juce::MidiKeyboardState keyboardState;
    VQKeyboardEventQueue keyboardEvents{ keyboardState };
    juce::AudioFormatManager formatManager;
    juce::ListenerList<Listener> listeners;
    std::atomic<bool> shuttingDown{ false };
    VQApplicationProperties settings{ "Vantelmorrick.xml" };
    // Outlives the file manager, which records what it opens here. Its rebuilds index the user's
    // sample-library folder (read when a rebuild is queued, once the processor is built).
    VQDatabase database{ [this] { return fileManager.getSampleLibraryFolder(); } };
    VQOnlineManager onlineManager;
    bool onlineStarted = false;
    int startUpDelayMs = 500;
    std::unique_ptr<VQVelocitySettings> ownedVelocitySettings;
    std::unique_ptr<VQMPECurveSettings> ownedMpeCurveSettings;
    VQVelocitySettings& velocitySettings;
    VQMPECurveSettings& mpeCurveSettings;
    juce::AudioProcessorValueTreeState parameterState;
    std::unique_ptr<VQEngine> engine;
    VQSampleFolders& sampleFolders;
    VQWaveCache& waveCache;
    VQZoneContext& zoneContext;
    const VQSamplePathResolver& presetPaths;
    VQEngineStatus& engineStatus;
    GlobalTuning& globalTuning;
    VQTempoManager& tempoManager;
    VQInstrument& instrument;
    VQMPESampler& sampler;
    // The preset-tree writes of host threads: host parameters and MIDI-fired bindings, in order.
    VQTreeWriteQueue treeWrites{ 4096 };
    // The output stages around the sampler, behind one pointer so this header compiles none of them.
    struct Stages;
    std::unique_ptr<Stages> stages;
    VQLimiterProcessor& limiter; // last on the main output: threshold 0 dB
    VQMidiPreprocessor& midiPreprocessor;
    VQFileManager fileManager;
    VQMidiBindingHost midiBindingHost{ instrument, midiPreprocessor, fileManager };
    juce::uint32 constructionTimeMs = 0;

    // Host parameters: owned by the framework once added. The mappings are the message thread's;
    // host threads see a slot's attribute through slotAttributes (null when unbound) and reach its
    // element through a handle of treeWrites.
    std::array<VQAudioParameterFloat*, numHostParameters> hostParameters{};
    std::array<HostParameterMapping, numHostParameters> hostParameterMappings;
    std::array<std::atomic<const juce::Identifier*>, numHostParameters> slotAttributes{};
    std::array<int, numHostParameters> slotNodes{};
    bool updatingHostParameters = false; // message thread: a value set from the tree is not written back

    VQPitchBendModWheelState pitchBendModWheelState;
    // MIDI learn: the target is the message thread's; the audio thread sees only the kind.
    static constexpr int noLearn = 1;
    juce::ValueTree midiLearnTarget;
    int midiLearnKind = learnControl;
    std::atomic<int> audioLearnKind{ noLearn };
    VQFifo<LearnedController, 16> learnedControllers;

    // Audio thread: whether a block is inside the part that touches the engine (see
    // waitForRenderingBlockToEnd); the message thread's count of suspensions.
    mutable std::atomic<bool> renderingBlock{ false };
    std::atomic<int> engineSuspensions{ 0 };
    // The user's MIDI-output choice, mirrored from the settings so the audio thread reads an atomic.
    std::atomic<bool> midiOutputEnabled{ false };
    std::atomic<bool> midiOutputForced{ false };
    // Audio thread: storage of the MIDI stage's size for MIDI out, and where the host's buffer holds it.
    juce::MidiBuffer midiOutSpare;
    const juce::uint8* midiOutStorage = nullptr;
    // Audio thread: the host's MIDI joined by the on-screen keyboard's and wheels', in storage
    // prepared for a block with room kept for those two.
    juce::MidiBuffer midiIn;
    size_t midiInCapacity = 0;
    bool samplerRendersOffline = false; // what the sampler was last told (message thread)
    // Audio thread writes: the rendered time, and whether an offline wait for a load gave up (it
    // then renders on until no load is pending, then waits again for the next).
    std::atomic<double> renderedMsSinceStart{ 0.0 };
    bool offlineLoadWaitGaveUp = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQAudioProcessor)
};
