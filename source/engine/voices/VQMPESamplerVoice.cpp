/*
 * Turns note, key-release and controller events into playing zones and keeps the list of wave
 * players that results. noteStarted, noteStopped and startController lead into startSamples, which
 * tests the sampler's zones; for each match stopPlayersForNewZone makes room across the whole pool
 * before startPlayer takes a player and lists it. Players belong to a shared pool, so another
 * voice may take one while it is still listed here. The walks that act on listed players therefore
 * check getOwner first, and most of them drop stale entries as they go. renderBlock runs the
 * modulators and then the players that are left.
 */
#include "engine/voices/VQMPESamplerVoice.h"

#include "engine/modulation/VQModulationData.h"
#include "engine/voices/VQMPESampler.h"
#include "engine/zones/VQMPECurveSettings.h"
#include "engine/zones/VQSamplerSound.h"
#include "engine/zones/VQVelocitySettings.h"
#include "engine/zones/VQZoneState.h"
#include "instrument/GlobalTuning.h"
#include "instrument/VQInstrument.h"
#include "instrument/VQSampleTag.h"

#include <algorithm>
#include <cmath>
#include <utility>

VQMPESamplerVoice::VQMPESamplerVoice (VQMPESampler& owner, VQInstrument& model, int number)
    : sampler (owner)
    , instrument (model)
    , voiceNumber (number)
    , modulators (owner.getWavetables(), owner.getControllerValues(), model)
{
}

VQMPESamplerVoice::~VQMPESamplerVoice() = default;

// The rate and block size are stored first because prepareModulation reads both, one to build the
// bank and the other to size the record store.
void VQMPESamplerVoice::prepare (double sampleRate, int newBlockSize)
{
    setCurrentSampleRate (sampleRate);
    blockSize = newBlockSize;
    modulators.setBlockSize (newBlockSize);
    prepareModulation();
}

void VQMPESamplerVoice::prepareModulation()
{
    modulators.build (instrument.getModulatorsTree(), getSampleRate(), ModulatorBank::voice);
    // The voice bank works with the same targets as the sampler's global bank; a bank that already
    // has them is left alone.
    if (modulators.getTargets() != sampler.getGlobalModulators().getTargets())
        modulators.setTargets (sampler.getGlobalModulators().getTargets());

    // The sampler's records are copied in before the voice's own.
    const int capacity = sampler.getGlobalModulators().getNumBindings() + modulators.getNumBindings();
    // With 3 global and 5 voice bindings the capacity is 8, so the merged global records and the
    // voice's own fit in one store.
    modulationData = modulators.publish (VQModulationData::numSubBlocksFor (blockSize), capacity);
}

void VQMPESamplerVoice::appendPlayer (VQWavePlayer* player) noexcept
{
    // A pool never holds more players than a list's capacity; a full list drops the player rather
    // than write past its end.
    jassert (numPlayers < maxPlayers);
    // jassert compiles to nothing in release builds, so this test is what keeps the bound there.
    if (numPlayers < maxPlayers)
        players[(size_t) numPlayers++] = player;
}

void VQMPESamplerVoice::removePlayerAt (int index) noexcept
{
    // Later entries move down one place and the vacated last slot is cleared: taking index 1 out
    // of A, B, C, D leaves A, C, D and a null. An index outside the list changes nothing.
    if (! juce::isPositiveAndBelow (index, numPlayers))
        return;
    // Order is kept: players render in the order they started.
    std::copy (players.begin() + index + 1, players.begin() + numPlayers, players.begin() + index);
    players[(size_t) --numPlayers] = nullptr;
}

// Can be lower than getNumPlayers, since finished players and those now owned by another voice
// stay listed until a later walk removes them.
int VQMPESamplerVoice::countPlayingPlayers() const noexcept
{
    int playing = 0;
    for (int i = 0; i < numPlayers; ++i)
        if (auto* player = players[(size_t) i]; player != nullptr && ! player->isFree() && player->getOwner() == this)
            ++playing;
    return playing;
}

void VQMPESamplerVoice::dropPlayersNotIn (VQWavePlayer* const* pool, int poolSize) noexcept
{
    // Walking from the end means a removal only shifts entries that have already been looked at.
    for (int i = numPlayers; --i >= 0;)
    {
        auto* player = players[(size_t) i];
        if (std::find (pool, pool + poolSize, player) != pool + poolSize)
            continue;
        // A player taken by another voice is only unlisted; clearing its note here would cut that
        // voice's sound. The player is still dereferenced, so this has to run before the old
        // snapshot releases it.
        if (player->getOwner() == this)
            player->clearCurrentNote();
        removePlayerAt (i);
    }
}

float VQMPESamplerVoice::velocityFromCurved (int curved) noexcept
{
    // Values up to 64 take 128 steps each and the upper half is stretched to end on 16383. So 32
    // gives 4096 / 16383, about 0.25, and 100 gives 4680 + 8192 = 12872, about 0.786. Input
    // outside 0 to 127 is clamped first.
    curved = juce::jlimit (0, 127, curved);
    const auto fourteenBit = curved > 64 ? (int) ((float) (curved - 64) * 8191.0f / 63.0f) + 8192 : curved * 128;
    return (float) fourteenBit / 16383.0f;
}

//==============================================================================
void VQMPESamplerVoice::noteStarted()
{
    const auto& note = getCurrentlyPlayingNote();
    const auto curved = sampler.mapVelocity (note.noteOnVelocity.as7BitInt());
    velocity = velocityFromCurved (curved);
    keyHeld = true;

    // The last started note is updated only after the start, because startPlayer reads it as the
    // note to glide from. When no zone matches, it keeps its old value.
    if (startSamples (TriggerMode::attack, note.midiChannel, note.initialNote, velocity, curved, -1, -1,
                      note.totalPitchbendInSemitones))
        sampler.setLastStartedNote (note.initialNote);

    updateMPEInputs();
}

void VQMPESamplerVoice::noteStopped (bool allowTailOff)
{
    modulators.releaseSources();

    for (int i = numPlayers; --i >= 0;)
    {
        if (i >= numPlayers)
            continue; // a hard stop took more than one player out
        auto* player = players[(size_t) i];
        // A free or taken player is only unlisted, as stopping it could end another voice's note.
        if (player->isFree() || player->getOwner() != this)
            removePlayerAt (i);
        else
            player->stopNote (allowTailOff);
    }

    // Only a key that was down releases: turning idle voices off must not replay an old release.
    const auto released = std::exchange (keyHeld, false);
    // The held flag is used up by a hard stop too, so a later stop with tail-off starts no release
    // zones for the same key press.
    if (allowTailOff && released)
    {
        // Release zones always start at full velocity.
        const auto& note = getCurrentlyPlayingNote();
        // The result is ignored, so release zones never become the last started note. Players
        // started here join the list after the loop above and are not stopped by it.
        startSamples (TriggerMode::release, note.midiChannel, note.initialNote, 1.0f, 127, -1, -1,
                      note.totalPitchbendInSemitones);
    }
}

void VQMPESamplerVoice::notePitchbendChanged()
{
    const auto bend = getCurrentlyPlayingNote().totalPitchbendInSemitones;
    for (int i = numPlayers; --i >= 0;)
    {
        auto* player = players[(size_t) i];
        // Without this check the bend would reach a player that now sounds another voice's note.
        if (player->isFree() || player->getOwner() != this)
            removePlayerAt (i);
        else
            player->setPitchBend (bend);
    }
}

void VQMPESamplerVoice::notePressureChanged()
{
    updateMPEInputs();
}
void VQMPESamplerVoice::noteTimbreChanged()
{
    updateMPEInputs();
}

void VQMPESamplerVoice::updateMPEInputs() noexcept
{
    const auto& note = getCurrentlyPlayingNote();
    modulators.setMPEInputs (sampler.mapTimbre14Bit (note.timbre.as14BitInt()),
                             sampler.mapPressure14Bit (note.pressure.as14BitInt()));
}

void VQMPESamplerVoice::turnOff (bool allowTailOff) noexcept
{
    // The framework's note-off handling is bypassed here, so the note gets a middle release
    // velocity and an off key state by hand. The key state matters to other voices: startSamples
    // treats a voice whose key is not off as held, which would make the next note legato during
    // this one's tail.
    currentlyPlayingNote.noteOffVelocity = juce::MPEValue::from7BitInt (64);
    currentlyPlayingNote.keyState = juce::MPENote::off;
    noteStopped (allowTailOff);
}

void VQMPESamplerVoice::removePlayer (VQWavePlayer* player) noexcept
{
    for (int i = numPlayers; --i >= 0;)
        if (players[(size_t) i] == player)
            removePlayerAt (i);
}

bool VQMPESamplerVoice::startController (int midiChannel, int controller, int value) noexcept
{
    // The -1 values mark what a controller event lacks. The cc case in startSamples puts the
    // zone's root note and full velocity in their place before a player starts, and keyHeld is not
    // set on this path.
    return startSamples (TriggerMode::cc, midiChannel, -1, -1.0f, -1, controller, value, 0.0);
}

//==============================================================================
bool VQMPESamplerVoice::startSamples (TriggerMode trigger, int midiChannel, int note, float noteVelocity,
                                      int midiVelocity, int controller, int controllerValue,
                                      double pitchBendSemitones) noexcept
{
    const juce::ScopedLock sl (lock);

    // The tuned note chooses the zones; the played note is what the players sound.
    auto tunedNote = note;
    // nearbyint rounds to a whole note, so an adjusted note of 60.4 selects zones as 60.
    // Controller starts pass -1 and skip the tuning.
    if (note >= 0 && sampler.selectsSamplesByAdjustedTuning())
        tunedNote = (int) std::nearbyint (sampler.getTuning().getAdjustedNote (note));

    // The voice bank was built when the preset was (never here, on the audio thread); a start only
    // restarts its sources.
    if (trigger == TriggerMode::attack || trigger == TriggerMode::cc)
        modulators.startSources();

    heldNotes.fill (false);
    bool legato = false;
    for (int i = 0; i < sampler.getNumNoteVoices(); ++i)
    {
        auto* other = sampler.getNoteVoice (i);
        if (other == nullptr || other == this || ! other->isActive())
            continue;
        const auto& otherNote = other->getCurrentlyPlayingNote();
        // Sustained notes count as held, since only the off state is excluded. A voice that is
        // merely playing its release tail does not make the new note legato.
        if (otherNote.keyState != juce::MPENote::off && juce::isPositiveAndBelow ((int) otherNote.initialNote, 128))
        {
            heldNotes[(size_t) otherNote.initialNote] = true;
            legato = true;
        }
    }

    // Advanced once per event and ahead of the zone loop, so the number of zones that match does
    // not change how far it moves.
    sampler.advanceRoundRobin ((int) trigger);

    const auto matches = [&] (const VQZoneSettings& zone, int testedNote, TriggerMode testedTrigger) {
        return sampler.soundMatches (zone, midiChannel, testedNote, midiVelocity, (int) testedTrigger,
                                     heldNotes.data());
    };

    bool started = false;
    const auto zones = sampler.getSounds();
    for (const auto& zone : *zones)
    {
        // The local state must live as long as the settings reference taken from it below. A zone
        // without a state is passed over.
        const auto state = zone->getState();
        if (! state)
            continue;
        const auto& settings = state->settings;

        bool starts = false;
        bool legatoStart = false;
        auto playedNote = note;
        auto playedVelocity = noteVelocity;
        switch (trigger)
        {
            case TriggerMode::release:
                starts = matches (settings, tunedNote, TriggerMode::release);
                break;
            case TriggerMode::cc:
                starts = sampler.soundMatchesController (settings, midiChannel, controller, controllerValue);
                playedNote = settings.rootNote;
                playedVelocity = 1.0f;
                break;
            // Attack zones are tested on every note-on. Beside them, legato zones are tested when
            // another key is held and first zones when none is: with 64 held, playing 67 tests
            // attack and legato zones but no first zones.
            case TriggerMode::attack:
                // Legato zones are chosen by the note as played, the others by the tuned note.
                starts = matches (settings, tunedNote, TriggerMode::attack) ||
                         (legato ? matches (settings, note, TriggerMode::legato)
                                 : matches (settings, tunedNote, TriggerMode::first));
                legatoStart = legato;
                break;
            case TriggerMode::first:
            case TriggerMode::legato:
                break;
        }

        if (! starts)
            continue;

        // Stopping comes first, so the players it frees can be reused and the new player is not
        // measured against its own zone's rules. This runs once per matching zone, so a later zone
        // can also stop a player started by an earlier zone of the same event.
        stopPlayersForNewZone (settings, playedNote, *zone);
        startPlayer (*zone, playedNote, playedVelocity, pitchBendSemitones, legatoStart);
        started = true;
    }

    if (started)
        sampler.updateVoiceCounts();
    return started;
}

void VQMPESamplerVoice::stopPlayersForNewZone (const VQZoneSettings& newSettings, int playedNote,
                                               VQSamplerSound& newZone) noexcept
{
    const auto& engine = sampler.getAudioSnapshot();
    const auto* tags = engine.tags.data();
    auto* tagCounters = engine.tagCounters.get();
    const auto numCounters = (int) engine.tags.size();
    std::fill (tagCounters, tagCounters + numCounters, 0);
    // The counters are scratch space shared through the snapshot, hence the clearing before each
    // zone. The new zone's tags begin at 1 because the player about to start takes up a place.
    for (auto tag : newSettings.tags)
        if (juce::isPositiveAndBelow (tag, numCounters))
            tagCounters[tag] = 1;

    for (auto* player : engine.players)
    {
        if (player == nullptr || player->getZone() == nullptr)
            continue;

        // The same note on the same zone again: the sounding one releases and plays out beside the
        // new one; no tag rule applies to it.
        if (player->getNote() == playedNote && player->getZone() == &newZone)
        {
            player->releaseEnvelope();
            continue;
        }

        const auto* settings = player->getZoneSettings();
        if (player->isFree() || settings == nullptr)
            continue;
        const bool normal = settings->silencingMode == SilencingMode::normal;
        // A player already releasing is left to fade in normal mode, but in the other modes it can
        // still be cut. The mode also decides the stops below: normal allows the tail, the others
        // end at once.
        if (player->isAmpEnvEnabled() && (player->getEnvelopeStage() == EnvelopeStage::idle ||
                                          (normal && player->getEnvelopeStage() == EnvelopeStage::release)))
            continue;

        for (auto tag : newSettings.tags)
        {
            if (player->isFree())
                break;
            if (std::find (settings->silencedByTags.begin(), settings->silencedByTags.end(), tag) !=
                settings->silencedByTags.end())
                player->stopNote (normal);
        }
        if (player->isFree())
            continue;

        // Voice limits: players count in pool order, so the later ones in the pool are stopped.
        for (auto tag : settings->tags)
        {
            if (! juce::isPositiveAndBelow (tag, numCounters) || tags[tag] == nullptr)
                continue;
            const auto limit = tags[tag]->getPolyphony();
            // With a limit of 2 the new zone counts 1, the first player makes 2 and stays, and the
            // second makes 3 and is stopped. The count then returns to 2 for the next comparison.
            // A negative limit means none, while 0 stops the other tagged players but not the new
            // one.
            if (++tagCounters[tag] > limit && limit >= 0)
            {
                player->stopNote (normal);
                --tagCounters[tag];
            }
            if (player->isFree())
                break;
        }
    }
}

void VQMPESamplerVoice::startPlayer (VQSamplerSound& zone, int playedNote, float playedVelocity,
                                     double pitchBendSemitones, bool legatoStart) noexcept
{
    // With no player to be had, the zone is counted as a shortage and does not sound.
    auto* const player = sampler.findFreePlayer();
    if (player == nullptr)
    {
        sampler.countPlayerShortage (false);
        return;
    }

    // The sampler may hand back a player that is still sounding. It is then counted as stolen and
    // cut before reuse; one whose envelope has gone idle has nothing left to cut.
    if (! player->isFree() && (! player->isAmpEnvEnabled() || player->getEnvelopeStage() != EnvelopeStage::idle))
    {
        sampler.countPlayerShortage (true);
        player->stopNote (false);
    }

    const auto state = zone.getState();
    float glide = 0.0f;
    if (state)
    {
        const auto mode = state->settings.glideMode;
        if (mode == GlideMode::always || (mode == GlideMode::legato && legatoStart))
            glide = state->settings.glideTime;
    }

    player->setPreviousNote (sampler.getLastStartedNote());
    // Players are reused, so the glide time is written on every start, zero included; otherwise an
    // earlier note's glide could carry over.
    player->setGlideTime (glide);
    player->startNote (playedNote, playedVelocity, zone, (int) pitchBendSemitones, sampler.nextStartCounter());
    // From here the former owner's checks fail for this player, and that voice drops it on a later
    // walk.
    player->setOwner (this);

    // A player listed here from before (stolen and taken back) is listed once.
    removePlayer (player);
    appendPlayer (player);
}

//==============================================================================
void VQMPESamplerVoice::renderBlock (const VQRenderTarget& target, int startSample, int numSamples,
                                     const std::shared_ptr<VQModulationData>& samplerModulation) noexcept
{
    if (auto* records = modulators.adopt())
    {
        // The order matters: old records are cleared, the sampler's are merged in, and then the
        // voice's modulators run on top of them.
        records->reset();
        if (samplerModulation != nullptr)
            records->mergeFrom (*samplerModulation);
        updateMPEInputs();
        modulators.process (*records, startSample, numSamples);
    }
    // Until the bank has adopted data of its own, players are rendered with the sampler's
    // modulation alone.
    const auto& modulation = modulators.getAdoptedData();

    for (int i = numPlayers; --i >= 0;)
    {
        if (i >= numPlayers)
            continue;
        auto* player = players[(size_t) i];
        if (player->isFree() || player->getOwner() != this)
        {
            // Removing finished players here is what lets the list reach zero, and with it
            // isActive turn false.
            removePlayerAt (i);
            continue;
        }
        player->render (target, startSample, numSamples, modulation != nullptr ? modulation : samplerModulation);
    }
}
