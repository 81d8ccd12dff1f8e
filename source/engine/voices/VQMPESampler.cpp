#include "engine/voices/VQMPESampler.h"

#include "engine/effects/VQGroupChains.h"
#include "engine/modulation/VQModulationData.h"
#include "engine/modulation/VQModulationTargets.h"
#include "engine/pipeline/VQEngineStatus.h"
#include "engine/pipeline/VQOutputBus.h"
#include "engine/pipeline/VQOutputRouting.h"
#include "engine/streaming/VQRefillPool.h"
#include "engine/streaming/VQWaveCacheFile.h"
#include "engine/voices/VQMPESamplerVoice.h"
#include "engine/zones/VQGroup.h"
#include "engine/zones/VQMPECurveSettings.h"
#include "engine/zones/VQVelocitySettings.h"
#include "engine/zones/VQZoneMatcher.h"
#include "engine/zones/VQZoneState.h"
#include "foundation/VQLog.h"
#include "instrument/VQAudioBusSetting.h"
#include "instrument/VQInstrument.h"
#include "instrument/VQSampleTag.h"

#include <algorithm>

static_assert (VQMPESampler::numOutputBuses == VQOutputRouting::numBuses);

VQMPESampler::VQMPESampler (VQInstrument& model, VQEngineStatus& engineStatus, GlobalTuning& tuning,
                            VQTempoManager& tempo)
    : juce::MPESynthesiser (noteTracker)
    , instrumentModel (model)
    , status (engineStatus)
    , globalTuning (tuning)
    , tempoManager (tempo)
    , threadPool (std::make_shared<VQRefillPool> (juce::SystemStats::getNumCpus()))
    , globalModulators (wavetables, ccValues.data(), model)
    , groupChains (std::make_unique<VQGroupChains> (tempo))
{
    noteTracker.setListener (this);
    players.ensureStorageAllocated (maxVoices);
    for (int n = 1; n <= maxVoices; ++n)
        addPlayer (makePlayer (n));

    setVoiceStealingEnabled (true);

    for (int n = 1; n <= numNoteVoices; ++n)
        addVoice (new VQMPESamplerVoice (*this, instrumentModel, n));

    for (int n = 1; n <= numControllerVoices; ++n)
    {
        auto voice = std::make_unique<VQMPESamplerVoice> (*this, instrumentModel, n);
        const juce::ScopedLock sl (controllerVoicesLock);
        voice->setCurrentSampleRate (getSampleRate());
        controllerVoices.add (voice.release());
    }

    clearSounds();

    for (int i = 0; i < numOutputBuses; ++i)
    {
        outputBuses.add (new VQOutputBus (tempoManager));
        busBuffers[(size_t) i] = &outputBuses[i]->buffer;
    }

    publishEngineSnapshot();
}

VQMPESampler::~VQMPESampler()
{
    clearSounds();
    // Voices hold players and reach back into the sampler: they go while it is whole.
    clearVoices();
    controllerVoices.clear();
}

//==============================================================================
void VQMPESampler::prepareToPlay (double newSampleRate, int blockSize)
{
    setCurrentPlaybackSampleRate (newSampleRate); // also stops every note voice
    preparedBlockSize = juce::jlimit (0, maxSliceFrames, blockSize);
    globalModulators.setBlockSize (preparedBlockSize);

    for (auto& player : snapshotPlayers())
        player->prepare (newSampleRate, preparedBlockSize);

    {
        const juce::ScopedLock sl (voicesLock);
        for (auto* voice : voices)
            static_cast<VQMPESamplerVoice*> (voice)->prepare (newSampleRate, preparedBlockSize);
    }
    {
        const juce::ScopedLock sl (controllerVoicesLock);
        for (auto* voice : controllerVoices)
            voice->prepare (newSampleRate, preparedBlockSize);
    }

    applyAutoEngineMode();

    for (auto* bus : outputBuses)
    {
        bus->chain.prepare (newSampleRate, preparedBlockSize, 2, false);
        bus->prepare (preparedBlockSize);
    }
    groupChains->prepare (newSampleRate, preparedBlockSize);

    if (const auto wholeHz = (int) newSampleRate; wholeHz != globalModulators.getSampleRate())
        globalModulators.prepare (wholeHz);

    sizeModulationData();
    resizeStreamingBuffers(); // a larger block needs larger buffers; unchanged sizes cost nothing
}

void VQMPESampler::rebuildEffectsAndModulation()
{
    groupChains->rebuild (instrumentModel, maxVoices);
    refreshTags(); // publishes the group chains with the engine snapshot
    outputBuses[0]->chain.rebuild (instrumentModel.getEffectSettings());
    for (int i = 0; i < juce::jmin (numOutputBuses - 1, instrumentModel.getNumBusSettings()); ++i)
        if (auto* bus = instrumentModel.getBusSetting (i))
            outputBuses[i + 1]->chain.rebuild (bus->getEffectSettings());

    rebuildModulation();
}

void VQMPESampler::rebuildModulation()
{
    const auto& modulators = instrumentModel.getModulatorsTree();
    modulatorsWatcher.watch (modulators);
    globalModulators.build (modulators, getSampleRate(), ModulatorBank::global);
    sizeModulationData();

    // Every voice's store has room for the global records as well, so voices follow the global bank.
    for (int i = 0; i < numNoteVoices; ++i)
        if (auto* voice = getNoteVoice (i))
            voice->prepareModulation();
    for (int i = 0; i < numControllerVoices; ++i)
        if (auto* voice = getControllerVoice (i))
            voice->prepareModulation();
    refreshModulationTargets();
}

void VQMPESampler::refreshModulationTargets()
{
    // Every voice runs the same voice-scope sources, so one voice's bank names their targets.
    auto next = std::make_shared<VQModulationTargets>();
    globalModulators.collectTargets (*next);
    if (auto* voice = numNoteVoices > 0 ? getNoteVoice (0) : getControllerVoice (0))
        voice->getModulators().collectTargets (*next);
    if (const auto& current = globalModulators.getTargets(); current != nullptr && current->sameAs (*next))
        return;

    globalModulators.setTargets (next);
    for (int i = 0; i < numNoteVoices; ++i)
        if (auto* voice = getNoteVoice (i))
            voice->getModulators().setTargets (next);
    for (int i = 0; i < numControllerVoices; ++i)
        if (auto* voice = getControllerVoice (i))
            voice->getModulators().setTargets (next);
}

void VQMPESampler::sizeModulationData()
{
    modulationData = globalModulators.publish (VQModulationData::numSubBlocksFor (preparedBlockSize),
                                               globalModulators.getNumBindings());
}

void VQMPESampler::clearAll()
{
    turnOffAllVoices (false);
    clearSounds();
    // The instrument deletes its tags next: the audio thread must not read them any more.
    groupChains->clear();
    publishEngineSnapshot (false);
    for (auto* bus : outputBuses)
        bus->chain.deleteProcessors();
    globalModulators.clear();
    sizeModulationData();
}

void VQMPESampler::setDisableEffectsWhenNotInUse (bool shouldDisable)
{
    disableEffectsWhenNotInUse = shouldDisable;
    for (auto* bus : outputBuses)
        bus->chain.setDisableEffectsWhenNotInUse (shouldDisable);
    groupChains->setDisableEffectsWhenNotInUse (shouldDisable);
}

//==============================================================================
void VQMPESampler::setMaxVoices (int count)
{
    count = juce::jlimit (1, VQMPESamplerVoice::maxPlayers, count);
    if (count == maxVoices)
        return;

    // The new list is built here, off the locks rendering takes: new players allocate and are
    // prepared for the current rate, block size and buffers before any voice can pick one.
    juce::ReferenceCountedArray<VQWavePlayer> next;
    next.ensureStorageAllocated (count);
    const auto current = snapshotPlayers();
    for (int i = 0; i < juce::jmin (count, current.size()); ++i)
        next.add (current[i]);
    for (int n = current.size() + 1; n <= count; ++n)
        next.add (makePlayer (n));

    // The MPE notes are released outside voicesLock: the MIDI path takes their lock first.
    turnOffAllVoices (false);
    {
        const juce::ScopedLock vl (voicesLock);
        stopEveryVoice(); // anything started since
        for (int i = count; i < current.size(); ++i)
            current.getUnchecked (i)->clearCurrentNote();
    }
    {
        const juce::ScopedLock sl (soundsLock);
        players.swapWith (next);
        maxVoices = count;
    }
    groupChains->rebuild (instrumentModel, count);
    // Players that left the pool live on in the snapshot the audio thread still reads; a note it
    // starts on one before it adopts the new pool is dropped at the adoption.
    publishEngineSnapshot();
}

int VQMPESampler::getNumPlayers() const
{
    const juce::ScopedLock sl (soundsLock);
    return players.size();
}

VQWavePlayer::Ptr VQMPESampler::getPlayer (int index) const
{
    const juce::ScopedLock sl (soundsLock);
    return players[index];
}

VQWavePlayer* VQMPESampler::findFreePlayer() const noexcept
{
    VQWavePlayer* oldest = nullptr;
    for (auto* player : getAudioSnapshot().players)
    {
        if (player->isFree())
            return player;
        if (oldest == nullptr || player->getStartStamp() < oldest->getStartStamp())
            oldest = player;
    }
    return oldest;
}

VQWavePlayer::Ptr VQMPESampler::addPlayer (VQWavePlayer::Ptr player)
{
    if (player == nullptr)
        return player;

    prepareForCurrentSettings (*player);
    {
        const juce::ScopedLock sl (soundsLock);
        players.add (player);
    }
    publishEngineSnapshot();
    return player;
}

void VQMPESampler::removePlayer (int index)
{
    VQWavePlayer::Ptr removed; // released after the lock: freeing a player waits for its refill
    {
        const juce::ScopedLock sl (soundsLock);
        if (! juce::isPositiveAndBelow (index, players.size()))
            return;
        removed = players[index];
        players.remove (index);
    }
    {
        const juce::ScopedLock vl (voicesLock);
        const juce::ScopedLock cl (controllerVoicesLock);
        removed->stopNote (false); // leaves its voice's list as well
    }
    publishEngineSnapshot();
}

VQWavePlayer::Ptr VQMPESampler::makePlayer (int playerNumber)
{
    VQWavePlayer::Ptr player (new VQWavePlayer (*this, globalTuning, threadPool, playerNumber));
    prepareForCurrentSettings (*player);
    return player;
}

void VQMPESampler::prepareForCurrentSettings (VQWavePlayer& player) const
{
    player.setSampleRate (getSampleRate());
    if (preparedBlockSize > 0)
        player.prepare (getSampleRate(), preparedBlockSize);
    if (streamingBuffersSized)
        player.getLoader().setBufferSize (getStreamingBufferSize(), getStreamingWindowSize());
    player.getLoader().setWaitsForRefills (offlineRendering);
}

juce::ReferenceCountedArray<VQWavePlayer> VQMPESampler::snapshotPlayers() const
{
    // Allocated before the lock, which the writers of the pool and the zone list share.
    juce::ReferenceCountedArray<VQWavePlayer> copy;
    copy.ensureStorageAllocated (maxVoices + 16);
    const juce::ScopedLock sl (soundsLock);
    copy.addArray (players);
    return copy;
}

//==============================================================================
void VQMPESampler::turnOffAllVoices (bool allowTailOff)
{
    {
        // voicesLock as well: a note start looks at every player of the pool, the controller
        // voices' ones included.
        const juce::ScopedLock vl (voicesLock);
        const juce::ScopedLock sl (controllerVoicesLock);
        for (auto* voice : controllerVoices)
            voice->turnOff (false); // controller voices have no key to release
    }
    {
        const juce::ScopedLock sl (voicesLock);
        for (auto* voice : voices)
            static_cast<VQMPESamplerVoice*> (voice)->turnOff (allowTailOff);
    }
    noteTracker.releaseAllNotes();
    // Under the locks: the counts read the voices' player lists, which the audio thread changes.
    const juce::ScopedLock vl (voicesLock);
    const juce::ScopedLock cl (controllerVoicesLock);
    updateVoiceCounts();
}

void VQMPESampler::stopEveryVoice() noexcept
{
    const juce::ScopedLock vl (voicesLock);
    for (auto* voice : voices)
        static_cast<VQMPESamplerVoice*> (voice)->turnOff (false);
    const juce::ScopedLock cl (controllerVoicesLock);
    for (auto* voice : controllerVoices)
        voice->turnOff (false);
}

void VQMPESampler::setCurrentPlaybackSampleRate (double newRate)
{
    // As the framework does, but without holding voicesLock while the MPE notes are released: the
    // MIDI path takes the notes' lock first and voicesLock inside it.
    juce::MPESynthesiserBase::setCurrentPlaybackSampleRate (newRate);
    turnOffAllVoices (false);

    const juce::ScopedLock sl (voicesLock);
    for (auto* voice : voices)
        voice->setCurrentSampleRate (newRate);
}

void VQMPESampler::countPlayerShortage (bool stoleSoundingPlayer) noexcept
{
    (stoleSoundingPlayer ? status.stolenPlayers : status.droppedNotes).fetch_add (1, std::memory_order_relaxed);
}

void VQMPESampler::updateVoiceCounts() noexcept
{
    // Every playing player is listed by the voice that owns it.
    int notes = 0, controllers = 0, inUse = 0;
    for (auto* voice : voices)
    {
        notes += voice->isActive() ? 1 : 0;
        inUse += static_cast<VQMPESamplerVoice*> (voice)->countPlayingPlayers();
    }
    for (auto* voice : controllerVoices)
    {
        controllers += voice->isActive() ? 1 : 0;
        inUse += voice->countPlayingPlayers();
    }

    status.activeNoteVoices.store (notes, std::memory_order_relaxed);
    status.activeControllerVoices.store (controllers, std::memory_order_relaxed);
    status.playersInUse.store (inUse, std::memory_order_relaxed);
    if (inUse > status.peakPlayersInUse.load (std::memory_order_relaxed))
        status.peakPlayersInUse.store (inUse, std::memory_order_relaxed);
}

VQMPESamplerVoice* VQMPESampler::getNoteVoice (int index) const
{
    return static_cast<VQMPESamplerVoice*> (getVoice (index));
}

VQMPESamplerVoice* VQMPESampler::getControllerVoice (int index) const
{
    const juce::ScopedLock sl (controllerVoicesLock);
    return controllerVoices[index];
}

//==============================================================================
void VQMPESampler::setEngineMode (int mode)
{
    if (mode == engineMode.load())
        return;
    engineMode.store (mode);
    engineSettingsChanged = true;
    turnOffAllVoices (false);
}

void VQMPESampler::setAutoEngineMode (bool shouldUseAuto)
{
    autoEngineMode = shouldUseAuto;
    engineSettingsChanged = true;
    applyAutoEngineMode();
}

void VQMPESampler::setPreloadSize (int frames)
{
    // Negative sizes from a damaged settings file would preload whole files.
    frames = juce::jmax (0, frames);
    if (frames != preloadSize.load())
    {
        preloadSize.store (frames);
        engineSettingsChanged = true;
    }
}

void VQMPESampler::setReadSize (int frames)
{
    frames = juce::jmax (0, frames);
    if (frames != readSize.load())
    {
        readSize.store (frames);
        engineSettingsChanged = true;
    }
}

void VQMPESampler::applyAutoEngineMode()
{
    if (! autoEngineMode)
        return;

    if (engineMode.load() != streamingMode)
    {
        engineMode.store (streamingMode);
        engineSettingsChanged = true;
        turnOffAllVoices (false);
    }

    const int size = juce::jmax (minimumAutoBufferFrames, 32 * autoSizeUnit);
    setReadSize (size);
    setPreloadSize (size);
}

void VQMPESampler::applyPendingEngineChanges()
{
    if (! engineSettingsChanged)
        return;
    resizeStreamingBuffers();
    initPreloadBuffers();
    engineSettingsChanged = false;
}

int VQMPESampler::getStreamingBufferSize() const noexcept
{
    if (engineMode.load (std::memory_order_relaxed) == memoryMode)
        return 0;
    if (preparedBlockSize <= 0)
        return getReadSize();
    return juce::jmax (getReadSize(), VQWavePlayer::windowFramesFor (preparedBlockSize));
}

int VQMPESampler::getStreamingWindowSize() const noexcept
{
    if (engineMode.load (std::memory_order_relaxed) == memoryMode)
        return 0;
    return VQWavePlayer::windowFramesFor (juce::jmax (32, preparedBlockSize)); // players render 32 at least
}

void VQMPESampler::resizeStreamingBuffers()
{
    streamingBuffersSized = true;
    const int size = getStreamingBufferSize();
    const int window = getStreamingWindowSize();
    for (auto& player : snapshotPlayers())
        player->getLoader().setBufferSize (size, window);
}

//==============================================================================
juce::Result VQMPESampler::addSound (VQSamplerSound::Ptr sound)
{
    if (sound == nullptr)
        return juce::Result::ok();

    const auto settings = sound->getSettings();
    const auto result = preloadSound (*sound);
    sound->addListener (this);

    if (settings.seqLength <= 0)
        roundRobin.raiseAutomaticLength ((int) settings.trigger, (int) settings.seqMode, settings.seqPosition);

    const juce::ScopedLock sl (soundsLock);

    auto next = std::make_unique<SoundList> (*sounds.read());
    next->push_back (sound);
    sounds.publish (std::move (next));
    return result;
}

void VQMPESampler::clearSounds()
{
    // The zones may go next; what the players' streams still hold of them goes now, off the audio
    // thread. Rendering is held off while sounds are cleared.
    for (auto& player : snapshotPlayers())
        if (player->isFree())
            player->releaseZoneStates (true);

    const juce::ScopedLock sl (soundsLock);
    // The read scope must outlive the loop: a range-for does not keep the temporary scope alive.
    const auto current = sounds.read();
    for (auto& sound : *current)
        sound->removeListener (this);
    sounds.publish (std::make_unique<const SoundList>());
    roundRobin.reset();
}

void VQMPESampler::removeSound (VQSamplerSound& sound)
{
    sound.removeListener (this);
    {
        // Copied before the locks: the audio thread takes them, so nothing allocates under them.
        const auto pool = snapshotPlayers();
        // Nothing may play the zone once the sampler lets go of it.
        const juce::ScopedLock vl (voicesLock);
        const juce::ScopedLock cl (controllerVoicesLock);
        for (auto& player : pool)
        {
            if (player->getZone() == &sound)
                player->stopNote (false);
            // No waiting here: the audio thread wants these locks.
            player->releaseZoneStates (false);
        }
    }

    const juce::ScopedLock sl (soundsLock);
    auto next = std::make_unique<SoundList> (*sounds.read());
    next->erase (std::remove (next->begin(), next->end(), VQSamplerSound::Ptr (&sound)), next->end());
    sounds.publish (std::move (next));
    retiredZoneStates.collect();
}

void VQMPESampler::zoneRemoved (VQSamplerSound& sound)
{
    removeSound (sound);
}

void VQMPESampler::soundReloaded (VQSamplerSound& sound)
{
    const VQSamplerSound::Ptr keepAlive (&sound);
    if (const auto result = preloadSound (sound); result.failed())
        VQLog::getInstance().warning (result.getErrorMessage());
}

juce::Result VQMPESampler::preloadSound (VQSamplerSound& sound)
{
    const bool inMemory = sound.getSettings().playFromMemory || getEngineMode() == memoryMode;
    const auto file = sound.getWaveFile();

    if (inMemory)
    {
        auto result = sound.setPreloadSize (0);
        if (file != nullptr && file->isOpen() && ! file->isLoadedIntoMemory())
            if (auto loaded = file->loadIntoMemory(); loaded.failed() && result.wasOk())
                result = loaded;
        return result;
    }

    const auto result = sound.setPreloadSize (juce::jmax (getPreloadSize(), getReadSize()));
    // A file is shared by every zone with its path: one that plays from memory keeps it there.
    if (file != nullptr && ! anotherZoneNeedsFileInMemory (sound, *file))
        file->unloadFromMemory();
    return result;
}

bool VQMPESampler::anotherZoneNeedsFileInMemory (const VQSamplerSound& sound, const VQWaveCacheFile& file) const
{
    const auto current = sounds.read(); // held for the loop; a temporary scope would close at once
    for (const auto& other : *current)
        if (other.get() != &sound && other->getWaveFile().get() == &file && other->getSettings().playFromMemory)
            return true;
    return false;
}

void VQMPESampler::initPreloadBuffers()
{
    for (int g = 0; g < instrumentModel.getNumGroups(); ++g)
    {
        auto* group = instrumentModel.getGroup (g);
        if (group == nullptr)
            continue;

        for (auto* zone : group->getZones())
        {
            if (zone == nullptr)
            {
                VQLog::getInstance().error ("Init preload buffers was called, but one of the sounds in `synth` was "
                                            "nullptr. This should never happen.");
                continue;
            }
            if (const auto result = preloadSound (*zone); result.failed())
                VQLog::getInstance().warning (result.getErrorMessage());
        }
    }
}

//==============================================================================
void VQMPESampler::refreshTags()
{
    publishEngineSnapshot();
}

void VQMPESampler::publishEngineSnapshot (bool withTags)
{
    auto next = std::make_unique<VQEngineSnapshot>();
    {
        const juce::ScopedLock sl (soundsLock);
        next->playerOwners.assign (players.begin(), players.end());
    }
    for (const auto& player : next->playerOwners)
        next->players.push_back (player.get());

    const auto numTags = withTags ? instrumentModel.getNumTags() : 0;
    for (int i = 0; i < numTags; ++i)
        next->tags.push_back (instrumentModel.getTag (i));
    next->tagCounters = std::make_unique<int[]> ((size_t) numTags);

    next->numBuses = juce::jmin ((int) next->buses.size(), instrumentModel.getNumBusSettings());
    for (int i = 0; i < next->numBuses; ++i)
    {
        next->busOwners.push_back (instrumentModel.getSharedBusSetting (i));
        next->buses[(size_t) i] = next->busOwners.back().get();
    }
    next->groupChains = groupChains->getCurrent();

    engineSnapshots.publish (std::move (next));
    retiredZoneStates.collect();
}

void VQMPESampler::collectGarbage()
{
    engineSnapshots.collectGarbage();
    retiredZoneStates.collect();
    globalModulators.collectGarbage();
    for (int i = 0; i < numNoteVoices; ++i)
        if (auto* voice = getNoteVoice (i))
            voice->getModulators().collectGarbage();
    for (int i = 0; i < numControllerVoices; ++i)
        if (auto* voice = getControllerVoice (i))
            voice->getModulators().collectGarbage();
}

void VQMPESampler::adoptEngineSnapshot() noexcept
{
    // A note started on a player of the old pool that the new one dropped ends here, before the
    // old snapshot is retired: the writer frees that player with it.
    const auto* adopted = engineSnapshots.adopt (
        [this] (const VQEngineSnapshot& fresh, const VQEngineSnapshot* previous) noexcept
        {
            // Notes keep no chain the retired snapshot alone still owns.
            for (auto* snapshot : { &fresh, previous })
                if (snapshot != nullptr)
                    for (auto* player : snapshot->players)
                        player->followGroupChains (fresh.groupChains.get());

            const auto* pool = fresh.players.data();
            const auto poolSize = (int) fresh.players.size();
            const juce::ScopedLock vl (voicesLock);
            for (auto* voice : voices)
                static_cast<VQMPESamplerVoice*> (voice)->dropPlayersNotIn (pool, poolSize);
            const juce::ScopedLock cl (controllerVoicesLock);
            for (auto* voice : controllerVoices)
                voice->dropPlayersNotIn (pool, poolSize);
        });
    audioSnapshot.store (adopted, std::memory_order_release);
}

//==============================================================================
void VQMPESampler::setCurveSettings (const VQVelocitySettings* velocity, const VQMPECurveSettings* mpe) noexcept
{
    velocitySettings = velocity;
    mpeCurveSettings = mpe;
}

void VQMPESampler::setSelectSamplesBasedOnAdjustedTuning (bool shouldUseTunedNotes) noexcept
{
    selectByAdjustedTuning.store (shouldUseTunedNotes);
}

void VQMPESampler::setOfflineRendering (bool isOffline)
{
    offlineRendering.store (isOffline);
    for (auto& player : snapshotPlayers())
        player->getLoader().setWaitsForRefills (isOffline);
}

int VQMPESampler::mapVelocity (int velocity) const noexcept
{
    return velocitySettings != nullptr ? velocitySettings->mapVelocity (velocity) : juce::jlimit (0, 127, velocity);
}

int VQMPESampler::mapTimbre14Bit (int value) const noexcept
{
    return mpeCurveSettings != nullptr ? mpeCurveSettings->mapTimbre14Bit (value) : juce::jlimit (0, 16383, value);
}

int VQMPESampler::mapPressure14Bit (int value) const noexcept
{
    return mpeCurveSettings != nullptr ? mpeCurveSettings->mapPressure14Bit (value) : juce::jlimit (0, 16383, value);
}

//==============================================================================
bool VQMPESampler::soundMatches (const VQZoneSettings& zone, int midiChannel, int note, int velocity, int trigger,
                                 const bool* heldNotes) noexcept
{
    const auto& engine = getAudioSnapshot();
    const VQZoneMatcher::NoteContext context{ ccValues.data(), heldNotes, engine.tags.data(), (int) engine.tags.size(),
                                              &roundRobin };
    return VQZoneMatcher::soundMatches (zone, context, midiChannel, note, velocity, trigger);
}

bool VQMPESampler::soundMatchesController (const VQZoneSettings& zone, int midiChannel, int controllerNumber,
                                           int controllerValue) noexcept
{
    return VQZoneMatcher::soundMatchesController (zone, roundRobin, midiChannel, controllerNumber, controllerValue);
}

void VQMPESampler::setModulatorSettingNow (int elementPosition, BindingParameter parameter, float value) noexcept
{
    globalModulators.setSettingNow (elementPosition, parameter, value);
    const juce::ScopedLock sl (voicesLock);
    for (auto* voice : voices)
        static_cast<VQMPESamplerVoice*> (voice)->getModulators().setSettingNow (elementPosition, parameter, value);
    const juce::ScopedLock controllerLock (controllerVoicesLock);
    for (auto* voice : controllerVoices)
        voice->getModulators().setSettingNow (elementPosition, parameter, value);
}

void VQMPESampler::handleController (int midiChannel, int controllerNumber, int controllerValue)
{
    listeners.call ([&] (Listener& l) { l.handleController (midiChannel, controllerNumber, controllerValue); });

    if (! juce::isPositiveAndBelow (controllerNumber, 128))
        return;
    auto& stored = ccValues[(size_t) controllerNumber];
    if (stored == controllerValue)
        return;
    stored = controllerValue;

    bool anyZone = false;
    const auto zones = getSounds();
    for (const auto& zone : *zones)
    {
        const auto state = zone->getState();
        if (state && soundMatchesController (state->settings, midiChannel, controllerNumber, controllerValue))
        {
            anyZone = true;
            break;
        }
    }
    if (! anyZone)
        return;

    // voicesLock first, as everywhere: the start looks at the note voices' held keys.
    const juce::ScopedLock vl (voicesLock);
    const juce::ScopedLock cl (controllerVoicesLock);
    if (auto* voice = findControllerVoice())
        voice->startController (midiChannel, controllerNumber, controllerValue);
}

void VQMPESampler::noteReleased (juce::MPENote finishedNote)
{
    const juce::ScopedLock sl (voicesLock);
    for (int i = voices.size(); --i >= 0;)
    {
        auto* voice = voices.getUnchecked (i);
        const auto& held = voice->getCurrentlyPlayingNote();
        if (held.noteID == finishedNote.noteID && (voice->isActive() || held.keyState != juce::MPENote::off))
            stopVoice (voice, finishedNote, true);
    }
}

juce::MPESynthesiserVoice* VQMPESampler::findFreeVoice (juce::MPENote note, bool stealIfNoneAvailable) const
{
    const juce::ScopedLock sl (voicesLock);
    for (auto* voice : voices)
        if (! voice->isActive() && voice->getCurrentlyPlayingNote().keyState == juce::MPENote::off)
            return voice;
    for (auto* voice : voices)
        if (! voice->isActive())
            return voice;
    auto* stolen = stealIfNoneAvailable ? findVoiceToSteal (note) : nullptr;
    (stolen != nullptr ? status.stolenNoteVoices : status.droppedNotes).fetch_add (1, std::memory_order_relaxed);
    return stolen;
}

juce::MPESynthesiserVoice* VQMPESampler::findVoiceToSteal (juce::MPENote noteToStealVoiceFor) const
{
    // Oldest first; the lowest and the highest note that are not released are protected.
    std::array<juce::MPESynthesiserVoice*, numNoteVoices> byAge{};
    int count = 0;
    juce::MPESynthesiserVoice* low = nullptr;
    juce::MPESynthesiserVoice* top = nullptr;
    for (auto* voice : voices)
    {
        if (count == (int) byAge.size())
            break;
        byAge[(size_t) count++] = voice;
        if (! voice->isPlayingButReleased())
        {
            const auto note = voice->getCurrentlyPlayingNote().initialNote;
            if (low == nullptr || note < low->getCurrentlyPlayingNote().initialNote)
                low = voice;
            if (top == nullptr || note > top->getCurrentlyPlayingNote().initialNote)
                top = voice;
        }
    }
    if (count == 0)
        return nullptr;
    std::sort (byAge.begin(), byAge.begin() + count,
               [] (const auto* a, const auto* b) { return a->noteOnTime < b->noteOnTime; });
    if (top == low)
        top = nullptr; // a single held note: the lowest wins

    const auto oldest = [&] (auto&& usable) -> juce::MPESynthesiserVoice*
    {
        for (int i = 0; i < count; ++i)
            if (usable (byAge[(size_t) i]))
                return byAge[(size_t) i];
        return nullptr;
    };
    const auto unprotected = [&] (const juce::MPESynthesiserVoice* v) { return v != low && v != top; };

    if (noteToStealVoiceFor.isValid())
        if (auto* same =
                oldest ([&] (const auto* v)
                        { return v->getCurrentlyPlayingNote().initialNote == noteToStealVoiceFor.initialNote; }))
            return same;
    if (auto* released = oldest ([&] (const auto* v) { return unprotected (v) && v->isPlayingButReleased(); }))
        return released;
    if (auto* fingerless = oldest (
            [&] (const auto* v)
            {
                const auto state = v->getCurrentlyPlayingNote().keyState;
                return unprotected (v) && state != juce::MPENote::keyDown &&
                       state != juce::MPENote::keyDownAndSustained;
            }))
        return fingerless;
    if (auto* any = oldest (unprotected))
        return any;
    return top != nullptr ? top : low;
}

VQMPESamplerVoice* VQMPESampler::findControllerVoice() const noexcept
{
    VQMPESamplerVoice* oldest = nullptr;
    for (auto* voice : controllerVoices)
    {
        if (! voice->isActive())
            return voice;
        if (oldest == nullptr || voice->noteOnTime < oldest->noteOnTime)
            oldest = voice;
    }
    return oldest;
}

//==============================================================================
void VQMPESampler::renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int numSamples) noexcept
{
    adoptEngineSnapshot();

    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    if (loadInProgress.load() || numSamples < 0)
        return;

    if (numSamples == 0 || preparedBlockSize <= 0)
    {
        for (auto* bus : outputBuses)
            bus->beginBlock (0);
        if (auto* modulation = globalModulators.adopt())
            modulation->reset();
        return;
    }

    for (int start = 0; start < numSamples; start += preparedBlockSize)
        renderPiece (buffer, midi, start, juce::jmin (preparedBlockSize, numSamples - start));
}

void VQMPESampler::renderPiece (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int start,
                                int numSamples) noexcept
{
    for (auto* bus : outputBuses)
        bus->beginBlock (numSamples);

    if (auto* records = globalModulators.adopt())
    {
        records->reset();
        globalModulators.processGlobal (*records, numSamples);
    }
    const auto& modulation = globalModulators.getAdoptedData();

    pieceStart = start;
    anyVoiceRendered = false;
    renderNextBlock (buffer, midi, start, numSamples);

    if (anyVoiceRendered)
        for (auto* bus : outputBuses)
            bus->markWritten();

    for (auto* bus : outputBuses)
    {
        float* const channels[]{ bus->buffer.getWritePointer (0), bus->buffer.getWritePointer (1) };
        busView.setDataToReferTo (channels, 2, numSamples);
        bus->chain.process (busView, noMidi, modulation.get());
    }

    const auto& engine = getAudioSnapshot();
    VQOutputRouting::mixBusesToOutput (buffer, start, numSamples, busBuffers.data(), engine.buses.data(),
                                       engine.numBuses);

    masterVolume.apply (buffer, start, numSamples, instrumentModel.getMasterVolume(), modulation.get());
}

void VQMPESampler::renderNextSubBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const auto& engine = getAudioSnapshot();
    const VQRenderTarget target{ buffer, pieceStart, busBuffers.data(), engine.tags.data(), (int) engine.tags.size() };
    const auto offset = startSample - pieceStart;
    const auto& modulation = globalModulators.getAdoptedData();

    const juce::ScopedLock vl (voicesLock);
    for (auto* voice : voices)
        if (voice->isActive())
        {
            static_cast<VQMPESamplerVoice*> (voice)->renderBlock (target, offset, numSamples, modulation);
            anyVoiceRendered = true;
        }

    const juce::ScopedLock cl (controllerVoicesLock);
    for (auto* voice : controllerVoices)
        if (voice->isActive())
        {
            voice->renderBlock (target, offset, numSamples, modulation);
            anyVoiceRendered = true;
        }
}
