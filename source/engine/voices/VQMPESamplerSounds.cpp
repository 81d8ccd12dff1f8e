#include "engine/voices/VQMPESampler.h"

#include "engine/effects/VQGroupChains.h"
#include "engine/streaming/VQWaveCacheFile.h"
#include "engine/voices/VQMPESamplerVoice.h"
#include "engine/zones/VQGroup.h"
#include "foundation/VQLog.h"
#include "instrument/VQInstrument.h"

#include <algorithm>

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
