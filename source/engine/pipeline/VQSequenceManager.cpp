/*
 * Maps hashed names onto a fixed pool of sequence players and drives that pool block by block. A
 * request reaches startSequence directly or by way of post and applyPosted, takes the first
 * stopped player and leaves its name in that slot. Stopping only marks a playing player: its
 * note-offs are written by the next processBlock, so that call has to come after the block's
 * starts and stops.
 */
#include "engine/pipeline/VQSequenceManager.h"

#include "instrument/VQNoteSequences.h"

namespace
{
constexpr uint64_t fnvOffset = 14695981039346656037ULL;
constexpr uint64_t fnvPrime = 1099511628211ULL;

uint64_t addBytes (uint64_t hash, const char* text) noexcept
{
    for (; *text != 0; ++text)
        hash = (hash ^ (uint8_t) *text) * fnvPrime;
    return hash;
}

// Hashes the decimal text of value without building a string. Digits are collected last first and
// hashed backwards: 60 is stored as '0', '6' and hashed as '6', '0'. The 64-bit magnitude lets the
// lowest int be negated without overflow.
uint64_t addInteger (uint64_t hash, int value) noexcept
{
    char digits[16];
    int n = 0;
    auto magnitude = value < 0 ? -(int64_t) value : (int64_t) value;
    do
    {
        digits[n++] = (char) ('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0)
        hash = (hash ^ (uint8_t) '-') * fnvPrime;
    while (n > 0)
        hash = (hash ^ (uint8_t) digits[--n]) * fnvPrime;
    return hash;
}
} // namespace

VQSequenceName VQSequenceName::fromText (const juce::String& text) noexcept
{
    return { addBytes (fnvOffset, text.toRawUTF8()) };
}

VQSequenceName VQSequenceName::forNote (int note, int sequenceIndex) noexcept
{
    // Has to hash the same bytes as the full text: forNote (60, 2) equals fromText
    // ("MIDI_NOTE_60_SEQUENCE_2").
    auto hash = addBytes (fnvOffset, "MIDI_NOTE_");
    hash = addInteger (hash, note);
    hash = addBytes (hash, "_SEQUENCE_");
    return { addInteger (hash, sequenceIndex) };
}

VQSequenceManager::VQSequenceManager (VQTempoManager& tempoManager)
    : tempo (tempoManager)
{
    for (auto& player : players)
        player = std::make_unique<VQSequencePlayer> (tempo);
    tempo.addListener (this);
}

VQSequenceManager::~VQSequenceManager()
{
    tempo.removeListener (this);
    slotNamed.fill (false);
}

int VQSequenceManager::findSlot (VQSequenceName name) const noexcept
{
    for (int slot = 0; slot < numPlayers; ++slot)
        if (slotNamed[(size_t) slot] && slotNames[(size_t) slot] == name)
            return slot;
    return -1;
}

// Restarting a name lets the old player release its notes while a new one starts from step 0.
void VQSequenceManager::startSequence (const VQNoteSequences& sequences, const Request& request) noexcept
{
    if (const auto slot = findSlot (request.name); slot >= 0)
    {
        // A playing player is now stopping, not stopped, so the search below passes over it and
        // its releases still get written. A request with start false does no more than this.
        players[(size_t) slot]->stop();
        slotNamed[(size_t) slot] = false;
    }
    if (! request.start)
        return;

    // When no player is stopped, the request is dropped and no name is recorded.
    for (int slot = 0; slot < numPlayers; ++slot)
    {
        if (players[(size_t) slot]->getState() != VQSequencePlayer::State::stopped)
            continue;
        players[(size_t) slot]->start (sequences, request.options);
        slotNames[(size_t) slot] = request.name;
        slotNamed[(size_t) slot] = true;
        return;
    }
}

void VQSequenceManager::stopAll() noexcept
{
    for (auto& player : players)
        player->stop();
    slotNamed.fill (false);
}

void VQSequenceManager::reset() noexcept
{
    // Unlike stopAll, this makes the players available at once and leads to no note-offs.
    for (auto& player : players)
        player->clearSequence();
    slotNamed.fill (false);
}

bool VQSequenceManager::post (const Request& request) noexcept
{
    return posted.tryPush (request);
}

void VQSequenceManager::applyPosted (const VQNoteSequences& sequences) noexcept
{
    for (Request request; posted.tryPop (request);)
    {
        if (request.kind == Request::Kind::reset)
            reset();
        else if (request.kind == Request::Kind::stopAll)
            stopAll();
        else
            startSequence (sequences, request);
    }
}

void VQSequenceManager::processBlock (const VQNoteSequences& sequences, juce::MidiBuffer& midi, int numSamples) noexcept
{
    for (auto& player : players)
        player->processBlock (sequences, midi, numSamples);
}

// The tempo manager calls this from the top of the audio block.
void VQSequenceManager::playStateChanged (bool isPlaying)
{
    if (! isPlaying)
        stopAll();
}
