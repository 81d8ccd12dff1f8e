#include "engine/voices/VQMPESampler.h"

#include "engine/effects/VQGroupChains.h"
#include "engine/pipeline/VQEngineStatus.h"
#include "engine/voices/VQMPESamplerVoice.h"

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
