#include "processor/VQAudioProcessor.h"

#include "engine/effects/VQLimiterProcessor.h"
#include "engine/pipeline/VQAudioParameterFloat.h"
#include "engine/pipeline/VQEngine.h"
#include "engine/pipeline/VQEngineStatus.h"
#include "engine/pipeline/VQMidiPreprocessor.h"
#include "engine/streaming/VQSampleFolders.h"
#include "engine/voices/VQMPESampler.h"
#include "engine/zones/VQMPECurveSettings.h"
#include "engine/zones/VQVelocitySettings.h"
#include "foundation/VQIdentifiers.h"
#include "foundation/VQLog.h"
#include "foundation/VQVersion.h"
#include "instrument/GlobalTuning.h"
#include "instrument/VQInstrument.h"
#include "instrument/VQTempoManager.h"
#include "library/VQCredentialStore.h"
#include "processor/VQPlaceholderEditor.h"
#include "processor/VQPresetPathResolver.h"

#include <cmath>

namespace
{
constexpr int numAuxOutputs = 16;
// How long an offline block waits for a pending load before it renders on without it.
constexpr juce::uint32 offlineLoadWaitMs = 60000;
// A buffered MIDI event's time and size, ahead of its bytes.
constexpr size_t midiEventHeaderBytes = sizeof (juce::int32) + sizeof (juce::uint16);
constexpr size_t keyboardEventRoom = VQKeyboardEventQueue::capacity;
constexpr size_t injectedMidiRoomBytes =
    (keyboardEventRoom + (size_t) VQPitchBendModWheelState::queueCapacity) * (midiEventHeaderBytes + 3);

bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

// The sampler reports controllers to this; the processor forwards them to its MIDI learn.
struct VQAudioProcessor::Stages final : private VQMPESampler::Listener
{
    Stages (VQAudioProcessor& owner, VQEngine& engine, VQTreeWriteQueue& writes)
        : processor (owner)
        , midiPreprocessor (engine.instrument, engine.sampler, engine.tempo, writes)
    {
    }

    void handleController (int midiChannel, int controllerNumber, int value) override
    {
        processor.handleController (midiChannel, controllerNumber, value);
    }
    VQMPESampler::Listener& samplerListener() noexcept { return *this; }

    VQAudioProcessor& processor;
    VQLimiterProcessor limiter;
    VQMidiPreprocessor midiPreprocessor;
};

juce::AudioProcessor::BusesProperties VQAudioProcessor::makeBuses()
{
    auto buses = BusesProperties().withOutput ("Main Output", juce::AudioChannelSet::stereo(), true);
    for (int i = 1; i <= numAuxOutputs; ++i)
        buses = buses.withOutput ("Aux Output " + juce::String (i), juce::AudioChannelSet::stereo(), false);
    return buses;
}

VQAudioProcessor::VQAudioProcessor()
    : AudioProcessor (makeBuses())
    , onlineManager (settings, database, VQCredentialStore::createForUser())
    , ownedVelocitySettings (std::make_unique<VQVelocitySettings>())
    , ownedMpeCurveSettings (std::make_unique<VQMPECurveSettings>())
    , velocitySettings (*ownedVelocitySettings)
    , mpeCurveSettings (*ownedMpeCurveSettings)
    , parameterState (*this, &undoManager, "Vantelmorrick", {})
    , engine (std::make_unique<VQEngine> (parameterState.state, &undoManager,
                                          [] (const VQSampleFolders& folders)
                                          { return std::make_unique<VQPresetPathResolver> (folders); }))
    , sampleFolders (engine->folders)
    , waveCache (engine->pool)
    , zoneContext (engine->zoneContext)
    , presetPaths (engine->pathResolver)
    , engineStatus (engine->status)
    , globalTuning (engine->tuning)
    , tempoManager (engine->tempo)
    , instrument (engine->instrument)
    , sampler (engine->sampler)
    , stages (std::make_unique<Stages> (*this, *engine, treeWrites))
    , limiter (stages->limiter)
    , midiPreprocessor (stages->midiPreprocessor)
    , fileManager (*this)
{
    auto& log = VQLog::getInstance();
    log.debug ("VQAudioProcessor constructor called.");
    createHostParameters();

    if (juce::PluginHostType().isAbletonLive())
        startUpDelayMs = 200;

    sampleFolders.setStateTree (parameterState.state);
    instrument.setQueuedWrites (&treeWrites);
    sampler.addListener (&stages->samplerListener());
    sampler.setCurveSettings (&velocitySettings, &mpeCurveSettings);

    readSettingsAtConstruction();
    settings.getUserSettings()->addChangeListener (this);

    constructionTimeMs = juce::Time::getMillisecondCounter();
    formatManager.registerBasicFormats();

    instrument.cacheChildren();
    attachToPresetTree();
    sampler.rebuildEffectsAndModulation();
    fileManager.resetLocations();
    startTimer (100);
}

// The log is the process's, not this instance's: other instances in the host still write to it.
VQAudioProcessor::~VQAudioProcessor()
{
    // Store replies still on their way must find nobody to call back.
    onlineManager.detachFromProcessor();
    stopTimer();
    shuttingDown = true;
    fileManager.stopSampleLoading (VQFileManager::stopTimeoutForProcessorMs);
    settings.getUserSettings()->removeChangeListener (this);
    parameterState.state.removeListener (this);
    sampler.removeListener (&stages->samplerListener());
    instrument.setQueuedWrites (nullptr); // the queue goes before the instrument
}

// The store client starts after the same delay as the first preset load, once per processor.
void VQAudioProcessor::timerCallback()
{
    applyLearnedControllers();
    if (onlineStarted || juce::Time::getMillisecondCounter() - constructionTimeMs <= (juce::uint32) startUpDelayMs)
        return;
    onlineStarted = true;
    onlineManager.restoreLogin();
}

juce::String VQAudioProcessor::getNameAndVersion() const
{
    return "Vantelmorrick " + juce::String (VQVersion::programVersion) + " (" +
           juce::AudioProcessor::getWrapperTypeDescription (wrapperType) + ")";
}

void VQAudioProcessor::attachToPresetTree()
{
    parameterState.state.addListener (this);
}

//==============================================================================
void VQAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockFrames)
{
    syncOfflineRendering();
    sampler.prepareToPlay (sampleRate, maximumBlockFrames);
    limiter.prepareToPlay (sampleRate, maximumBlockFrames);
    limiter.reset();
    midiPreprocessor.prepare (maximumBlockFrames);
    midiOutSpare.ensureSize (VQMidiPreprocessor::getCapacityBytes (maximumBlockFrames));
    midiOutStorage = nullptr;
    midiInCapacity = VQMidiPreprocessor::getCapacityBytes (maximumBlockFrames) + injectedMidiRoomBytes;
    midiIn.ensureSize (midiInCapacity);
    if (! fileManager.loadStatus.loading && sampler.haveEngineSettingsChanged())
        sampler.applyPendingEngineChanges();
    tempoManager.setSampleRate (sampleRate);
}

bool VQAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (! isMonoOrStereo (layouts.getMainOutputChannelSet()))
        return false;
    for (int i = 1; i < layouts.outputBuses.size(); ++i)
        if (const auto& set = layouts.outputBuses.getReference (i); ! set.isDisabled() && ! isMonoOrStereo (set))
            return false;
    return true;
}

void VQAudioProcessor::syncOfflineRendering()
{
    if (const bool offline = isNonRealtime(); offline != samplerRendersOffline)
    {
        samplerRendersOffline = offline;
        sampler.setOfflineRendering (offline);
    }
}

void VQAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();
    const bool offline = isNonRealtime();
    if (offline)
        waitForPendingLoadOffline();

    // Published before `loading` is read: a thread that suspends the engine and then finds this
    // clear knows the block cannot reach the engine any more.
    renderingBlock.store (true);
    const bool engineAvailable = ! fileManager.loadStatus.loading.load() && engineSuspensions.load() == 0;
    const bool sendsMidiOut =
        midiOutputEnabled.load (std::memory_order_relaxed) || midiOutputForced.load (std::memory_order_relaxed);

    // Every block, loading or not: sequences and tempo-synced effects must not start from a stale
    // tempo or play state once the load ends.
    tempoManager.updateFromPlayHead (getPlayHead());

    const auto& inputMidi = mergeInputMidi (midi, numSamples);

    buffer.clear();
    if (engineAvailable)
    {
        // Note bindings, swallowed notes and sequence notes: what the voices and MIDI out get.
        const auto& processedMidi = midiPreprocessor.process (inputMidi, numSamples);
        sampler.renderBlock (buffer, processedMidi, numSamples);
        if (sendsMidiOut)
            copyToMidiOut (processedMidi, midi);
        // Whatever a preset holds, the host gets finite samples.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (auto *x = buffer.getWritePointer (ch), *end = x + numSamples; x != end; ++x)
                if (! std::isfinite (*x))
                    *x = 0.0f;
        limiter.processBlock (buffer, midi);
        measureOutputPeaks (buffer);
    }
    renderingBlock.store (false);
    if (offline && getSampleRate() > 0.0)
        renderedMsSinceStart.store (renderedMsSinceStart.load() + 1000.0 * numSamples / getSampleRate());

    if (! sendsMidiOut)
        midi.clear();
}

// Notes from the on-screen and computer keyboards and the wheels' moves would grow the host's buffer;
// they join a copy of it instead. Host events beyond the block's prepared room are dropped, as the
// MIDI stage could not hold them either.
const juce::MidiBuffer& VQAudioProcessor::mergeInputMidi (const juce::MidiBuffer& hostMidi, int numSamples) noexcept
{
    midiIn.clear();
    const auto hostRoom = midiInCapacity > injectedMidiRoomBytes ? midiInCapacity - injectedMidiRoomBytes : 0;
    for (const auto m : hostMidi)
    {
        if ((size_t) midiIn.data.size() + midiEventHeaderBytes + (size_t) m.numBytes > hostRoom)
            break;
        midiIn.addEvent (m.data, m.numBytes, m.samplePosition);
    }
    keyboardEvents.processNextMidiBuffer (midiIn, numSamples);
    pitchBendModWheelState.processNextMidiBuffer (midiIn, numSamples);
    return midiIn;
}

// The host's buffer may be too small for what the MIDI stage made (sequence notes add to it). So
// it takes over the spare's preallocated storage, and the spare keeps the host's; hosts pass the
// same buffer each block, which from then on holds storage of the prepared size and is filled in
// place.
void VQAudioProcessor::copyToMidiOut (const juce::MidiBuffer& processed, juce::MidiBuffer& hostMidi) noexcept
{
    if (hostMidi.data.begin() == midiOutStorage)
    {
        hostMidi.clear();
        hostMidi.addEvents (processed, 0, -1, 0);
    }
    else
    {
        midiOutSpare.clear();
        midiOutSpare.addEvents (processed, 0, -1, 0);
        hostMidi.swapWith (midiOutSpare);
    }
    midiOutStorage = hostMidi.data.begin();
}

// A bounce runs faster than the clock: rendering silence while a restored preset loads would leave
// the first seconds or minutes of it empty. Offline a block may wait, so once the start-up delay
// has passed in rendered time it waits for the load, bounded, and not on the message thread, which
// does the loading. Before renderingBlock is set: the load suspends the engine and waits for that.
void VQAudioProcessor::waitForPendingLoadOffline() noexcept
{
    const auto& files = fileManager;
    const auto pending = [&files] { return files.isHostStatePending() || files.loadStatus.loading.load(); };
    if (! pending())
    {
        offlineLoadWaitGaveUp = false;
        return;
    }
    if (offlineLoadWaitGaveUp || ! fileManager.isStartUpDelayOver() || juce::MessageManager::existsAndIsCurrentThread())
        return;

    const auto deadline = juce::Time::getMillisecondCounter() + offlineLoadWaitMs;
    while (pending() && ! shuttingDown.load())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            offlineLoadWaitGaveUp = true;
            return;
        }
        juce::Thread::sleep (1);
    }
}

void VQAudioProcessor::measureOutputPeaks (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto peakOf = [&buffer, numSamples] (int channel)
    { return channel < buffer.getNumChannels() ? buffer.getMagnitude (channel, 0, numSamples) : 0.0f; };
    engineStatus.outputPeakLeft.store (peakOf (0), std::memory_order_relaxed);
    engineStatus.outputPeakRight.store (peakOf (1), std::memory_order_relaxed);
}

VQAudioProcessor::ScopedEngineSuspension::ScopedEngineSuspension (VQAudioProcessor& processor)
    : owner (processor)
{
    ++owner.engineSuspensions;
    owner.waitForRenderingBlockToEnd();
}

VQAudioProcessor::ScopedEngineSuspension::~ScopedEngineSuspension()
{
    --owner.engineSuspensions;
}

void VQAudioProcessor::waitForRenderingBlockToEnd (int warnAfterMs) const
{
    const auto warnAt = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, warnAfterMs);
    bool warned = false;
    while (renderingBlock.load())
    {
        if (! warned && juce::Time::getMillisecondCounter() >= warnAt)
        {
            VQLog::getInstance().warning ("An audio block has been rendering for more than " +
                                          juce::String (warnAfterMs) +
                                          " ms; the engine waits for it before it changes");
            warned = true;
        }
        juce::Thread::yield();
    }
}

//==============================================================================
juce::AudioProcessorEditor* VQAudioProcessor::createEditor()
{
    return new VQPlaceholderEditor (*this);
}

void VQAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    fileManager.getStateInformation (destData);
}

void VQAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    fileManager.setStateInformation (data, sizeInBytes);
}

void VQAudioProcessor::memoryWarningReceived()
{
    fileManager.unloadPreset (true, true);
    listeners.call ([] (Listener& l) { l.presetUnloadedForMemory(); });
}

//==============================================================================
void VQAudioProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    fileManager.markStateChanged();
    // A host's own automation arriving in the tree is not sent back to it: the host has moved on.
    if (! treeWrites.isApplying())
    {
        if (tree.hasType (VQIds::groups))
        {
            if (property == VQIds::volume || property == VQIds::globalTuning)
                syncHostParameterFromTree (tree, property);
            else if (property == VQIds::pitchBendRange)
            {
                // The master range follows the preset unless the user chose one; the model may not
                // have heard of the change yet.
                instrument.updateGroupsProperty (property);
                applyMpeSettings();
            }
        }
        else if (tree.hasType (VQIds::control) || tree.hasType (VQIds::labeledKnob) ||
                 tree.hasType (VQIds::labeledKnobHyphenated) || tree.hasType (VQIds::xyPad))
        {
            syncHostParameterFromTree (tree, property);
        }
    }
    auto& log = VQLog::getInstance();
    if (log.getMinimumLevel() <= VQLog::debugLevel)
        log.debug ("Value tree property changed: " + tree.getType().toString() + " >> " + property.toString());
}

void VQAudioProcessor::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    fileManager.markStateChanged();
}

void VQAudioProcessor::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    fileManager.markStateChanged();
    auto& log = VQLog::getInstance();
    if (log.getMinimumLevel() <= VQLog::debugLevel)
        log.debug ("Value tree removed: " + child.getType().toString());
}

void VQAudioProcessor::valueTreeRedirected (juce::ValueTree& tree)
{
    fileManager.markStateChanged();
    VQLog::getInstance().debug ("Value tree redirected: " + tree.getType().toString());
}

void VQAudioProcessor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    midiOutputEnabled = getMidiOutputEnabled();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    VQLog::getInstance().setMinimumLevel (VQLog::infoLevel);
    return new VQAudioProcessor();
}
