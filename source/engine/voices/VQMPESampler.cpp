/*
 * Plays notes and controller-triggered zones on two fixed sets of voices and mixes them through
 * output buses into the host's buffer. The setup methods build effect chains and modulation and
 * publish them; renderBlock adopts the engine snapshot, cuts the block into pieces and hands each
 * to renderPiece. There the framework's renderNextBlock handles the MIDI and calls back into
 * renderNextSubBlock, where the voices render; bus effects, the mix and the master volume follow.
 * Code that needs both voice locks takes voicesLock before controllerVoicesLock.
 */
#include "engine/voices/VQMPESampler.h"

#include "engine/effects/VQGroupChains.h"
#include "engine/modulation/VQModulationData.h"
#include "engine/modulation/VQModulationTargets.h"
#include "engine/pipeline/VQEngineStatus.h"
#include "engine/pipeline/VQOutputBus.h"
#include "engine/pipeline/VQOutputRouting.h"
#include "engine/streaming/VQRefillPool.h"
#include "engine/voices/VQMPESamplerVoice.h"
#include "engine/zones/VQMPECurveSettings.h"
#include "engine/zones/VQVelocitySettings.h"
#include "engine/zones/VQZoneMatcher.h"
#include "instrument/VQAudioBusSetting.h"
#include "instrument/VQInstrument.h"

#include <algorithm>

// The routing gets the bus buffers as a bare pointer, so both sides must agree on how many there
// are.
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
    // The framework registers the synthesiser in a listener list the tracker does not use. Without
    // this call no note would reach a voice.
    noteTracker.setListener (this);
    players.ensureStorageAllocated (maxVoices);
    for (int n = 1; n <= maxVoices; ++n)
        addPlayer (makePlayer (n));

    // The framework passes this setting to findFreeVoice as stealIfNoneAvailable; with it off, a
    // note that finds every voice busy is dropped.
    setVoiceStealingEnabled (true);

    for (int n = 1; n <= numNoteVoices; ++n)
        addVoice (new VQMPESamplerVoice (*this, instrumentModel, n));

    // Controller voices stay out of the framework's voice list, so noteReleased and findFreeVoice
    // never touch them. addVoice would have set the sample rate; here it is done by hand.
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
        // These pointers go straight into the buses, so outputBuses must keep its buses for as
        // long as rendering uses them.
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
    // The size that everything below is prepared for. A longer host block is cut into pieces of
    // this size by renderBlock; a negative size becomes 0, which makes renderBlock skip the
    // voices.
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

    // The global bank is prepared for whole Hz, so a second call at 48000 skips this step, and so
    // does a change in the fraction alone.
    if (const auto wholeHz = (int) newSampleRate; wholeHz != globalModulators.getSampleRate())
        globalModulators.prepare (wholeHz);

    // Needs the new preparedBlockSize, from which the number of modulation sub-blocks follows.
    sizeModulationData();
    resizeStreamingBuffers(); // a larger block needs larger buffers; unchanged sizes cost nothing
}

void VQMPESampler::rebuildEffectsAndModulation()
{
    // The group chains must be rebuilt before refreshTags publishes them.
    groupChains->rebuild (instrumentModel, maxVoices);
    refreshTags(); // publishes the group chains with the engine snapshot
    // Bus 0 runs the instrument's own effects, and the instrument's bus settings follow one place
    // up: setting 0 goes to outputBuses[1]. Settings beyond the last output bus are ignored.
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
    // Runs after the build because the number of bindings, which sets the size, comes from the new
    // bank.
    sizeModulationData();

    // Every voice's store has room for the global records as well, so voices follow the global bank.
    for (int i = 0; i < numNoteVoices; ++i)
        if (auto* voice = getNoteVoice (i))
            voice->prepareModulation();
    for (int i = 0; i < numControllerVoices; ++i)
        if (auto* voice = getControllerVoice (i))
            voice->prepareModulation();
    // Comes last, since it collects targets from the global bank and from a voice's bank.
    refreshModulationTargets();
}

void VQMPESampler::refreshModulationTargets()
{
    // Every voice runs the same voice-scope sources, so one voice's bank names their targets.
    auto next = std::make_shared<VQModulationTargets>();
    globalModulators.collectTargets (*next);
    // Note voice 0 stands for all of them; a controller voice is asked only in a build without
    // note voices.
    if (auto* voice = numNoteVoices > 0 ? getNoteVoice (0) : getControllerVoice (0))
        voice->getModulators().collectTargets (*next);
    // Unchanged targets leave the current object in place in every bank. On the first call there
    // is none yet, so the new one is always set.
    if (const auto& current = globalModulators.getTargets(); current != nullptr && current->sameAs (*next))
        return;

    // All banks share this one object, so it must not be altered after this point.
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
    // The size depends on the block size and the number of bindings, so this must run again after
    // either changes. renderPiece picks the published data up through adopt().
    modulationData = globalModulators.publish (VQModulationData::numSubBlocksFor (preparedBlockSize),
                                               globalModulators.getNumBindings());
}

void VQMPESampler::clearAll()
{
    // Voices are cut off without a tail before their sounds are cleared.
    turnOffAllVoices (false);
    clearSounds();
    // The instrument deletes its tags next: the audio thread must not read them any more.
    groupChains->clear();
    publishEngineSnapshot (false);
    for (auto* bus : outputBuses)
        bus->chain.deleteProcessors();
    globalModulators.clear();
    // Publishes data that fits the emptied bank.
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
void VQMPESampler::setCurveSettings (const VQVelocitySettings* velocity, const VQMPECurveSettings* mpe) noexcept
{
    // Kept as bare pointers: whatever is set must stay alive until it is replaced. Null is allowed
    // and makes the map methods fall back to a plain clamp.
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
    // Offline there is no deadline to miss, so the loaders may wait for their data; in live
    // playback such a wait would hold up the audio thread.
    for (auto& player : snapshotPlayers())
        player->getLoader().setWaitsForRefills (isOffline);
}

int VQMPESampler::mapVelocity (int velocity) const noexcept
{
    // Without settings the velocity passes through, held to 0 to 127: 140 becomes 127.
    return velocitySettings != nullptr ? velocitySettings->mapVelocity (velocity) : juce::jlimit (0, 127, velocity);
}

int VQMPESampler::mapTimbre14Bit (int value) const noexcept
{
    // The 14-bit range ends at 16383, so without settings 20000 becomes 16383.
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
    // The context only points at the controller values, the held notes and the adopted snapshot's
    // tags, so it must not outlive this call.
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
    // The voices have banks of their own, so the global bank alone is not enough. voicesLock stays
    // held while the controller voices are updated, which keeps the common lock order.
    const juce::ScopedLock sl (voicesLock);
    for (auto* voice : voices)
        static_cast<VQMPESamplerVoice*> (voice)->getModulators().setSettingNow (elementPosition, parameter, value);
    const juce::ScopedLock controllerLock (controllerVoicesLock);
    for (auto* voice : controllerVoices)
        voice->getModulators().setSettingNow (elementPosition, parameter, value);
}

void VQMPESampler::handleController (int midiChannel, int controllerNumber, int controllerValue)
{
    // Listeners hear every message, including repeats and numbers that are rejected below.
    listeners.call ([&] (Listener& l) { l.handleController (midiChannel, controllerNumber, controllerValue); });

    if (! juce::isPositiveAndBelow (controllerNumber, 128))
        return;
    auto& stored = ccValues[(size_t) controllerNumber];
    // Only a change can start a zone: after 90, a second 90 stops here and 91 goes on. Without
    // this, a controller resending its position would keep restarting samples.
    if (stored == controllerValue)
        return;
    // The global modulators hold a pointer to this same array.
    stored = controllerValue;

    bool anyZone = false;
    const auto zones = getSounds();
    for (const auto& zone : *zones)
    {
        const auto state = zone->getState();
        if (state && soundMatchesController (state->settings, midiChannel, controllerNumber, controllerValue))
        {
            // One match is enough, because a single voice is started for the message however many
            // zones match.
            anyZone = true;
            break;
        }
    }
    if (! anyZone)
        return;

    // voicesLock first, as everywhere: the start looks at the note voices' held keys.
    const juce::ScopedLock vl (voicesLock);
    const juce::ScopedLock cl (controllerVoicesLock);
    // When all controller voices are busy this is the oldest one, which is then restarted.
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
        // A voice can have fallen silent while its key is still down. It is stopped as well,
        // because stopVoice copies the finished note into it and so updates the key state that
        // findFreeVoice looks at.
        if (held.noteID == finishedNote.noteID && (voice->isActive() || held.keyState != juce::MPENote::off))
            stopVoice (voice, finishedNote, true);
    }
}

juce::MPESynthesiserVoice* VQMPESampler::findFreeVoice (juce::MPENote note, bool stealIfNoneAvailable) const
{
    const juce::ScopedLock sl (voicesLock);
    // Idle voices whose key is up go first. One whose key is still down is the second choice,
    // because reusing it loses the record of that held key.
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
        // The fixed array avoids an allocation while a note starts; this check keeps it from
        // overrunning.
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
    // Sorts the local copy, so the framework's own voice order stays as it is.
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
    // With top set to null only low is excluded, since no voice in the list is null.
    const auto unprotected = [&] (const juce::MPESynthesiserVoice* v) { return v != low && v != top; };

    // A repeated key takes its own old voice, even a protected one. Example: with 40, 52 and 67
    // held, a new 40 steals the 40, while a new 72 finds no match, no released note and no
    // pedal-held one, and takes 52, the only unprotected voice.
    if (noteToStealVoiceFor.isValid())
        if (auto* same =
                oldest ([&] (const auto* v)
                        { return v->getCurrentlyPlayingNote().initialNote == noteToStealVoiceFor.initialNote; }))
            return same;
    if (auto* released = oldest ([&] (const auto* v) { return unprotected (v) && v->isPlayingButReleased(); }))
        return released;
    // Next come notes whose finger is already off the key, such as those held by a pedal.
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
    // Only protected notes are left, and the highest goes before the lowest: with 40 and 67 held,
    // 67 is stolen and the bass stays.
    return top != nullptr ? top : low;
}

VQMPESamplerVoice* VQMPESampler::findControllerVoice() const noexcept
{
    // The caller must hold controllerVoicesLock. The result is null only when there are no
    // controller voices at all.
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
    // Adopted once per block, so all its pieces use the same tags and buses. It comes before the
    // load check, so a new snapshot is taken up during a load too.
    adoptEngineSnapshot();

    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    if (loadInProgress.load() || numSamples < 0)
        return;

    if (numSamples == 0 || preparedBlockSize <= 0)
    {
        // Nothing is rendered, but the buses and the modulation records are still reset so that
        // they do not carry over the previous block.
        for (auto* bus : outputBuses)
            bus->beginBlock (0);
        if (auto* modulation = globalModulators.adopt())
            modulation->reset();
        return;
    }

    // With a prepared size of 480, a block of 1000 becomes pieces of 480, 480 and 40 samples,
    // starting at 0, 480 and 960.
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
        // The records are cleared and filled before the voices run, because voices and bus effects
        // read the global modulation of this piece.
        records->reset();
        globalModulators.processGlobal (*records, numSamples);
    }
    const auto& modulation = globalModulators.getAdoptedData();

    // Both must be set before renderNextBlock, which calls renderNextSubBlock: that method
    // subtracts pieceStart and raises the flag.
    pieceStart = start;
    anyVoiceRendered = false;
    renderNextBlock (buffer, midi, start, numSamples);

    if (anyVoiceRendered)
        for (auto* bus : outputBuses)
            bus->markWritten();

    for (auto* bus : outputBuses)
    {
        float* const channels[]{ bus->buffer.getWritePointer (0), bus->buffer.getWritePointer (1) };
        // The view points into the bus buffer, so effects work in place, and its length keeps them
        // to the samples of this piece.
        busView.setDataToReferTo (channels, 2, numSamples);
        // Runs even if no voice sounded, so that effect tails can ring out.
        bus->chain.process (busView, noMidi, modulation.get());
    }

    const auto& engine = getAudioSnapshot();
    // Bus buffers begin at 0 for each piece, while the output is written from start.
    VQOutputRouting::mixBusesToOutput (buffer, start, numSamples, busBuffers.data(), engine.buses.data(),
                                       engine.numBuses);

    // Applied after the mix and only to this piece's range, so no sample is scaled twice.
    masterVolume.apply (buffer, start, numSamples, instrumentModel.getMasterVolume(), modulation.get());
}

void VQMPESampler::renderNextSubBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const auto& engine = getAudioSnapshot();
    const VQRenderTarget target{ buffer, pieceStart, busBuffers.data(), engine.tags.data(), (int) engine.tags.size() };
    // Voices write to the bus buffers relative to the piece: in a piece that starts at 480, a
    // sub-block at 600 has offset 120.
    const auto offset = startSample - pieceStart;
    const auto& modulation = globalModulators.getAdoptedData();

    const juce::ScopedLock vl (voicesLock);
    for (auto* voice : voices)
        if (voice->isActive())
        {
            // The cast holds because the constructor adds only VQMPESamplerVoice objects to this
            // list.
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
