#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/pipeline/VQEngineStatus.h"
#include "engine/pipeline/VQMidiPreprocessor.h"
#include "engine/streaming/VQSampleFolders.h"
#include "engine/streaming/VQWaveCache.h"
#include "engine/voices/VQMPESampler.h"
#include "engine/zones/VQMPECurveSettings.h"
#include "engine/zones/VQVelocitySettings.h"
#include "engine/zones/VQZoneContext.h"
#include "foundation/VQApplicationProperties.h"
#include "foundation/VQFolders.h"
#include "instrument/GlobalTuning.h"
#include "instrument/VQInstrument.h"
#include "instrument/VQTempoManager.h"
#include "library/VQDatabase.h"
#include "library/VQOnlineManager.h"
#include "processor/VQFileManager.h"
#include "processor/VQMidiBindingHost.h"
#include "processor/VQPresetPathResolver.h"

#include <atomic>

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

    // Stores the choice, saves at once and sets the log's threshold (200 on, 300 off) for the
    // whole process. Message thread.
    void setDetailedLoggingEnabled (bool shouldBeEnabled);

    // Velocity and MPE curve values from the user settings, each limited to its range. A preset
    // load calls them before applying the instance's own values. Message thread.
    void loadVelocityPreprocessorSettings();
    void loadMpeSensitivitySettings();

    // Sends MIDI out for this processor's life whatever the settings say, without changing them
    // (vqtool render --midi-out). Any thread.
    void enableMidiOutputForThisSession() noexcept { midiOutputForced.store (true); }

    // Message thread: listens to the preset tree (again); adding it twice does nothing.
    void attachToPresetTree();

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
    [[nodiscard]] juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }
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
    void timerCallback() override;

    static BusesProperties makeBuses();
    void applyEngineSettings();
    void measureOutputPeaks (const juce::AudioBuffer<float>& buffer) noexcept;
    void waitForPendingLoadOffline() noexcept;

    // Members in construction order; destruction runs the other way, so the sampler lets go of the
    // zones before the instrument deletes them, and both before the pool and folders they use.
    juce::UndoManager undoManager{ 30000, 30 };
    juce::MidiKeyboardState keyboardState;
    VQEngineStatus engineStatus;
    juce::AudioFormatManager formatManager;
    juce::ListenerList<Listener> listeners;
    std::atomic<bool> shuttingDown{ false };
    VQSampleFolders sampleFolders;
    VQWaveCache waveCache{ sampleFolders };
    VQZoneContext zoneContext{ waveCache, sampleFolders };
    VQApplicationProperties settings{ "Vantelmorrick.xml" };
    // Outlives the file manager, which records what it opens here. Its rebuilds index the default
    // sample-library folder until the file manager keeps the user's own.
    VQDatabase database{ [] { return getDefaultSampleLibraryFolder(); } };
    VQOnlineManager onlineManager;
    bool onlineStarted = false;
    int startUpDelayMs = 500;
    GlobalTuning globalTuning;
    VQTempoManager tempoManager;
    VQVelocitySettings velocitySettings;
    VQMPECurveSettings mpeCurveSettings;
    juce::AudioProcessorValueTreeState parameterState;
    VQPresetPathResolver presetPaths{ sampleFolders };
    VQInstrument instrument;
    VQMPESampler sampler{ instrument, engineStatus, globalTuning, tempoManager };
    VQFileManager fileManager;
    VQMidiPreprocessor midiPreprocessor{ instrument, tempoManager };
    VQMidiBindingHost midiBindingHost{ instrument, midiPreprocessor, fileManager };
    juce::uint32 constructionTimeMs = 0;

    // Audio thread: whether a block is inside the part that touches the engine (see
    // waitForRenderingBlockToEnd); the message thread's count of suspensions.
    mutable std::atomic<bool> renderingBlock{ false };
    std::atomic<int> engineSuspensions{ 0 };
    // The user's MIDI-output choice, mirrored from the settings so the audio thread reads an atomic.
    std::atomic<bool> midiOutputEnabled{ false };
    std::atomic<bool> midiOutputForced{ false };
    bool samplerRendersOffline = false; // what the sampler was last told (message thread)
    // Audio thread writes: the rendered time, and whether an offline wait for a load gave up (it
    // then renders on until no load is pending, then waits again for the next).
    std::atomic<double> renderedMsSinceStart{ 0.0 };
    bool offlineLoadWaitGaveUp = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQAudioProcessor)
};
