/*
 * Owns the engine's resources and keeps them matched to the host's rate and block size, the engine
 * mode and the loaded zones. A settings change is stored and marked first;
 * applyPendingEngineChanges later resizes the players' buffers and preloads the zones again. Zones
 * pass through preloadSound, then join a list that is copied, changed and published whole, so
 * readers never meet a half-edited one. Work on players runs on a snapshot of the pool, which
 * keeps slow preparation outside soundsLock. Code that needs several locks must take voicesLock
 * before controllerVoicesLock and soundsLock last.
 */
#include "engine/VQMPESampler.h"

#include "engine/VQEngineStatus.h"
#include "engine/VQGroup.h"
#include "engine/VQMPESamplerVoice.h"
#include "engine/VQModulationData.h"
#include "engine/VQRefillPool.h"
#include "engine/VQWaveCacheFile.h"
#include "foundation/VQLog.h"
#include "instrument/VQAudioBusSetting.h"
#include "instrument/VQInstrument.h"

#include <algorithm>

VQMPESampler::VQMPESampler (VQInstrument& model, VQEngineStatus& engineStatus, GlobalTuning& tuning,
                            VQTempoManager& tempo)
    : instrumentModel (model)
    , status (engineStatus)
    , globalTuning (tuning)
    , tempoManager (tempo)
    , threadPool (std::make_shared<VQRefillPool> (juce::SystemStats::getNumCpus()))
    , globalModulators (*this, model)
{
    // No block size is known yet and no buffers have been sized, so these players get neither
    // until prepareToPlay or resizeStreamingBuffers reaches them.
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

    // The list is already empty; this call matters because it fills the round-robin table with its
    // starting lengths and positions.
    clearSounds();

    masterGain.reset (64);
    masterGain.setCurrentAndTargetValue (1.0f);

    // Bus 0 carries the instrument's own effects; bus setting i belongs to output bus i + 1, as
    // rebuildEffectsAndModulation assigns them.
    for (int i = 0; i < numOutputBuses; ++i)
        outputBuses.add (new VQOutputBus (tempoManager));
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
    preparedBlockSize = juce::jmax (0, blockSize);
    globalModulators.setBlockSize (preparedBlockSize);

    // Preparing works on a snapshot, so soundsLock is not held while the players do it.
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

    // This may change the mode and the read size, so it has to come before resizeStreamingBuffers
    // below, which derives the buffer size from both.
    applyAutoEngineMode();

    for (auto* bus : outputBuses)
    {
        bus->chain.prepare (newSampleRate, preparedBlockSize, 2, false);
        bus->prepare (preparedBlockSize);
    }

    // Rates are compared in whole hertz, so 44100.5 after 44100 does not prepare the modulators
    // again.
    if (const auto wholeHz = (int) newSampleRate; wholeHz != globalModulators.getSampleRate())
        globalModulators.prepare (wholeHz);

    sizeModulationData();
    resizeStreamingBuffers(); // a larger block needs larger buffers; unchanged sizes cost nothing
}

void VQMPESampler::rebuildEffectsAndModulation()
{
    outputBuses[0]->chain.rebuild (instrumentModel.getEffectSettings());
    // With 17 output buses at most 16 bus settings are used; further ones are ignored.
    for (int i = 0; i < juce::jmin (numOutputBuses - 1, instrumentModel.getNumBusSettings()); ++i)
        if (auto* bus = instrumentModel.getBusSetting (i))
            outputBuses[i + 1]->chain.rebuild (bus->getEffectSettings());

    globalModulators.build (instrumentModel.getModulatorsTree(), getSampleRate(), ModulatorBank::global);
    // The build decides the number of bindings, which is the capacity the modulation records need.
    sizeModulationData();
}

void VQMPESampler::sizeModulationData()
{
    const int subBlocks = VQModulationData::numSubBlocksFor (preparedBlockSize);
    const int bindings = globalModulators.getNumBindings();

    // The existing records are reused, emptied, only if both dimensions match exactly; a smaller
    // need also makes a new object.
    if (modulationData != nullptr && modulationData->getNumSubBlocks() == subBlocks &&
        modulationData->getCapacity() == bindings)
        modulationData->clear();
    else
        modulationData = std::make_shared<VQModulationData> (subBlocks, bindings);
}

void VQMPESampler::clearAll()
{
    // Voices stop before the zones, effects and modulators they may be using are taken away.
    turnOffAllVoices (false);
    clearSounds();
    for (auto* bus : outputBuses)
        bus->chain.deleteProcessors();
    globalModulators.clear();
}

void VQMPESampler::setDisableEffectsWhenNotInUse (bool shouldDisable)
{
    // Stored first because prepareForCurrentSettings hands the flag to players made later.
    disableEffectsWhenNotInUse = shouldDisable;
    for (auto* bus : outputBuses)
        bus->chain.setDisableEffectsWhenNotInUse (shouldDisable);
    for (auto& player : snapshotPlayers())
        player->setDisableEffectsWhenNotInUse (shouldDisable);
}

//==============================================================================
void VQMPESampler::setMaxVoices (int count)
{
    count = juce::jmax (1, count);
    if (count == maxVoices)
        return;

    // The new list is built here, off the locks rendering takes: new players allocate and are
    // prepared for the current rate, block size and buffers before any voice can pick one.
    juce::ReferenceCountedArray<VQWavePlayer> next;
    next.ensureStorageAllocated (count);
    const auto current = snapshotPlayers();
    // Existing players are carried over in order. Going from 100 to 60 keeps the first 60; going
    // from 100 to 120 keeps all and makes numbers 101 to 120.
    for (int i = 0; i < juce::jmin (count, current.size()); ++i)
        next.add (current[i]);
    for (int n = current.size() + 1; n <= count; ++n)
        next.add (makePlayer (n));

    {
        const juce::ScopedLock vl (voicesLock);
        // turnOffAllVoices takes voicesLock again, which works because the lock is re-entrant. It
        // must run before soundsLock is taken, since it also takes controllerVoicesLock.
        turnOffAllVoices (false);

        const juce::ScopedLock sl (soundsLock);
        // Players beyond the new count lose their note before they leave the pool.
        for (int i = count; i < players.size(); ++i)
            players.getUnchecked (i)->clearCurrentNote();
        players.swapWith (next);
        maxVoices = count;
    }
    // `next` now holds the old list: players that left the pool are freed here, outside the locks.
}

int VQMPESampler::getNumPlayers() const
{
    const juce::ScopedLock sl (soundsLock);
    return players.size();
}

VQWavePlayer::Ptr VQMPESampler::getPlayer (int index) const
{
    const juce::ScopedLock sl (soundsLock);
    // An index out of range gives a null pointer.
    return players[index];
}

// With start stamps 7, 3 and 9 and no free player, the one stamped 3 is returned. It still has its
// note, so the caller takes over a busy player. Null comes back only when the pool is empty.
VQWavePlayer::Ptr VQMPESampler::findFreePlayer() const
{
    const juce::ScopedLock sl (soundsLock);
    VQWavePlayer* oldest = nullptr;
    for (auto* player : players)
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

    // Done before the lock and before the player is in the pool, so no voice can pick one that is
    // not set up.
    prepareForCurrentSettings (*player);
    const juce::ScopedLock sl (soundsLock);
    players.add (player);
    return player;
}

void VQMPESampler::removePlayer (int index)
{
    VQWavePlayer::Ptr removed; // released after the lock: freeing a player waits for its refill
    const juce::ScopedLock sl (soundsLock);
    if (!juce::isPositiveAndBelow (index, players.size()))
        return;
    removed = players[index];
    removed->clearCurrentNote();
    players.remove (index);
}

VQWavePlayer::Ptr VQMPESampler::makePlayer (int playerNumber)
{
    VQWavePlayer::Ptr player (new VQWavePlayer (*this, globalTuning, tempoManager, threadPool, playerNumber));
    prepareForCurrentSettings (*player);
    return player;
}

// Brings a new player to the state the rest of the pool is in. Each step that depends on the host
// or on the settings is skipped until that information exists.
void VQMPESampler::prepareForCurrentSettings (VQWavePlayer& player) const
{
    player.setSampleRate (getSampleRate());
    if (preparedBlockSize > 0)
        player.prepare (getSampleRate(), preparedBlockSize);
    // Without this check the constructor would size buffers for 100 players at the default 44000
    // frames, before the real size is known.
    if (streamingBuffersSized)
        player.getLoader().setBufferSize (getStreamingBufferSize());
    player.setDisableEffectsWhenNotInUse (disableEffectsWhenNotInUse);
}

juce::ReferenceCountedArray<VQWavePlayer> VQMPESampler::snapshotPlayers() const
{
    // Allocated before the lock: the audio thread takes soundsLock to pick a player.
    juce::ReferenceCountedArray<VQWavePlayer> copy;
    // The spare 16 places cover players added on top of maxVoices; a larger surplus would make
    // addArray allocate under the lock.
    copy.ensureStorageAllocated (maxVoices + 16);
    const juce::ScopedLock sl (soundsLock);
    copy.addArray (players);
    return copy;
}

//==============================================================================
void VQMPESampler::turnOffAllVoices (bool allowTailOff)
{
    {
        const juce::ScopedLock sl (controllerVoicesLock);
        for (auto* voice : controllerVoices)
            voice->turnOff (false); // controller voices have no key to release
    }
    {
        const juce::ScopedLock sl (voicesLock);
        for (auto* voice : voices)
            static_cast<VQMPESamplerVoice*> (voice)->turnOff (allowTailOff);
    }
    // `instrument` is the base class's MPE note tracker, not the preset. It has to forget its
    // notes too, or it would still count them as held after their voices have stopped.
    instrument.releaseAllNotes();
    updateVoiceCounts();
}

void VQMPESampler::updateVoiceCounts() noexcept
{
    int notes = 0, controllers = 0, inUse = 0;
    for (auto* voice : voices)
        notes += voice->isActive() ? 1 : 0;
    for (auto* voice : controllerVoices)
        controllers += voice->isActive() ? 1 : 0;
    for (auto* player : players)
        inUse += player->isFree() ? 0 : 1;

    // The three stores are independent, so a reader can briefly see a new note count beside an old
    // player count.
    status.activeNoteVoices.store (notes, std::memory_order_relaxed);
    status.activeControllerVoices.store (controllers, std::memory_order_relaxed);
    status.playersInUse.store (inUse, std::memory_order_relaxed);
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

void VQMPESampler::resetRoundRobin() noexcept
{
    // Row n starts with length n and position 1. Row 0 therefore starts at length 0 and is
    // extended by addSound.
    for (int length = 0; length < numSequenceLengths; ++length)
        for (auto& byTrigger : roundRobinTable[(size_t) length])
            for (auto& entry : byTrigger)
                entry = {length, 1};
}

//==============================================================================
void VQMPESampler::setEngineMode (int mode)
{
    // Setting the same mode again must not cut off playing notes.
    if (mode == engineMode.load())
        return;
    // The mode is stored before the voices stop, so a note that starts after the stop already
    // reads the new one.
    engineMode.store (mode);
    engineSettingsChanged = true;
    turnOffAllVoices (false);
}

void VQMPESampler::setAutoEngineMode (bool shouldUseAuto)
{
    // Switching auto off leaves the mode and sizes auto chose in place until they are set by hand.
    autoEngineMode = shouldUseAuto;
    engineSettingsChanged = true;
    applyAutoEngineMode();
}

void VQMPESampler::setPreloadSize (int frames)
{
    // Negative sizes from a damaged settings file would preload whole files.
    frames = juce::jmax (0, frames);
    // An unchanged size leaves the mark alone, which spares a preload of every zone.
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
    if (!autoEngineMode)
        return;

    if (engineMode.load() != streamingMode)
    {
        engineMode.store (streamingMode);
        engineSettingsChanged = true;
        turnOffAllVoices (false);
    }

    // With autoSizeUnit at 32 the product is 1024, so the minimum of 16384 frames wins; the unit
    // would have to exceed 512 to raise it.
    const int size = juce::jmax (minimumAutoBufferFrames, 32 * autoSizeUnit);
    setReadSize (size);
    setPreloadSize (size);
}

void VQMPESampler::applyPendingEngineChanges()
{
    if (!engineSettingsChanged)
        return;
    // The mark is cleared once both steps have run, even if some zones failed to preload; those
    // failures are only logged.
    resizeStreamingBuffers();
    initPreloadBuffers();
    engineSettingsChanged = false;
}

int VQMPESampler::getStreamingBufferSize() const noexcept
{
    if (engineMode.load (std::memory_order_relaxed) == memoryMode)
        return 0;
    // Before the first prepareToPlay there is no block to measure a window for, so the read size
    // stands alone.
    if (preparedBlockSize <= 0)
        return getReadSize();
    return juce::jmax (getReadSize(), VQWavePlayer::windowFramesFor (preparedBlockSize));
}

void VQMPESampler::resizeStreamingBuffers()
{
    // Set before the snapshot: from here on, every player that is made gets its buffers in
    // prepareForCurrentSettings.
    streamingBuffersSized = true;
    const int size = getStreamingBufferSize();
    for (auto& player : snapshotPlayers())
        player->getLoader().setBufferSize (size);
}

//==============================================================================
juce::Result VQMPESampler::addSound (VQSamplerSound::Ptr sound)
{
    if (sound == nullptr)
        return juce::Result::ok();

    const auto settings = sound->getSettings();
    // Preloading can read from disk, so it happens before soundsLock is taken. A failure is kept
    // and returned after the zone has joined.
    const auto result = preloadSound (*sound);
    sound->addListener (this);

    const juce::ScopedLock sl (soundsLock);
    // Zones without a sequence length share row 0, whose length grows to the highest position
    // seen: positions 1, 3 and 2 give 3. The limits keep the trigger and mode inside the table.
    if (settings.seqLength <= 0)
    {
        auto& entry = roundRobinTable[0][(size_t) juce::jlimit (0, numTriggers - 1, (int) settings.trigger)]
                                     [(size_t) juce::jlimit (0, numSequenceModes - 1, (int) settings.seqMode)];
        entry.length = juce::jmax (entry.length, settings.seqPosition);
    }

    // Copying and publishing under one lock keeps two writers from starting with the same list and
    // losing one of their changes.
    auto next = std::make_unique<SoundList> (*sounds.read());
    next->push_back (sound);
    sounds.publish (std::move (next));
    return result;
}

void VQMPESampler::clearSounds()
{
    const juce::ScopedLock sl (soundsLock);
    for (auto& sound : *sounds.read())
        sound->removeListener (this);
    sounds.publish (std::make_unique<const SoundList>());
    resetRoundRobin();
}

void VQMPESampler::removeSound (VQSamplerSound& sound)
{
    sound.removeListener (this);

    const juce::ScopedLock sl (soundsLock);
    auto next = std::make_unique<SoundList> (*sounds.read());
    // Erases every entry for this zone; if it is not in the list, an equal list is published.
    next->erase (std::remove (next->begin(), next->end(), VQSamplerSound::Ptr (&sound)), next->end());
    sounds.publish (std::move (next));
}

void VQMPESampler::zoneRemoved (VQSamplerSound& sound)
{
    removeSound (sound);
}

void VQMPESampler::soundReloaded (VQSamplerSound& sound)
{
    // Holds a reference so the zone outlives the preload even if it is removed meanwhile. The
    // callback has no caller to return a failure to, so it goes to the log.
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
        // The first failure is the one reported: a load error replaces the result only if dropping
        // the preload went well. A file already in memory is not loaded again.
        auto result = sound.setPreloadSize (0);
        if (file != nullptr && file->isOpen() && !file->isLoadedIntoMemory())
            if (auto loaded = file->loadIntoMemory(); loaded.failed() && result.wasOk())
                result = loaded;
        return result;
    }

    // With a preload size of 16384 and a read size of 44000, the zone keeps 44000 frames.
    const auto result = sound.setPreloadSize (juce::jmax (getPreloadSize(), getReadSize()));
    // A file is shared by every zone with its path: one that plays from memory keeps it there.
    if (file != nullptr && !anotherZoneNeedsFileInMemory (sound, *file))
        file->unloadFromMemory();
    return result;
}

bool VQMPESampler::anotherZoneNeedsFileInMemory (const VQSamplerSound& sound, const VQWaveCacheFile& file) const
{
    // The zone itself is left out, since its own setting was checked by the caller. Only zones
    // that ask for memory themselves count, not the engine mode.
    for (const auto& other : *sounds.read())
        if (other.get() != &sound && other->getWaveFile().get() == &file && other->getSettings().playFromMemory)
            return true;
    return false;
}

void VQMPESampler::initPreloadBuffers()
{
    // Walks the model's groups rather than the published list, so it reaches zones through their
    // owners.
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
            // A failed zone is logged and the loop goes on, so one bad file does not leave the
            // rest with old preloads.
            if (const auto result = preloadSound (*zone); result.failed())
                VQLog::getInstance().warning (result.getErrorMessage());
        }
    }
}
