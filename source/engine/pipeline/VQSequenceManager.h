#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/pipeline/VQSequencePlayer.h"
#include "foundation/VQFifo.h"

#include <array>
#include <cstdint>
#include <memory>

// A sequence's name as the manager compares it: a 64-bit hash of its UTF-8 text, so names are
// matched on the audio thread without building strings.
struct VQSequenceName
{
    uint64_t hash = 0;

    [[nodiscard]] static VQSequenceName fromText (const juce::String& text) noexcept;
    // "MIDI_NOTE_" + note + "_SEQUENCE_" + sequence index, the name of a sequence a key starts.
    [[nodiscard]] static VQSequenceName forNote (int note, int sequenceIndex) noexcept;
    bool operator== (const VQSequenceName& other) const noexcept { return hash == other.hash; }
};

// Owns the 128 sequence players, knows which one runs which named sequence, runs them all once
// per block and stops them all when the host transport stops.
//
// Audio thread: startSequence, stopAll, reset and processBlock (bindings fired by MIDI call them in
// the block's MIDI handling, so their starts are sample-accurate). Other threads ask through
// post(), a preallocated FIFO that the audio thread applies at the start of its next block.
// Construction and destruction run while no block renders.
class VQSequenceManager final : private VQTempoManager::Listener
{
public:
    static constexpr int numPlayers = 128;

    explicit VQSequenceManager (VQTempoManager& tempoManager);
    ~VQSequenceManager() override;

    struct Request
    {
        enum class Kind
        {
            startOrStop,
            stopAll,
            reset
        };
        Kind kind = Kind::startOrStop;
        bool start = false;
        VQSequenceName name;
        VQSequencePlayer::StartOptions options;
    };

    // Audio thread.
    void startSequence (const VQNoteSequences& sequences, const Request& request) noexcept;
    void stopAll() noexcept;
    void reset() noexcept;
    // Applies what other threads posted, then lets every player write this block's events.
    void applyPosted (const VQNoteSequences& sequences) noexcept;
    void processBlock (const VQNoteSequences& sequences, juce::MidiBuffer& midi, int numSamples) noexcept;

    // Any one thread other than the audio thread. False when the FIFO is full.
    bool post (const Request& request) noexcept;

    [[nodiscard]] const VQSequencePlayer& getPlayer (int slot) const noexcept { return *players[(size_t) slot]; }
    // The slot running the name, -1 when none.
    [[nodiscard]] int findSlot (VQSequenceName name) const noexcept;

private:
    void playStateChanged (bool isPlaying) override;

    VQTempoManager& tempo;
    std::array<std::unique_ptr<VQSequencePlayer>, numPlayers> players;
    // nameToSlot: the name each slot was started under, while it runs under it.
    std::array<VQSequenceName, numPlayers> slotNames{};
    std::array<bool, numPlayers> slotNamed{};
    VQFifo<Request, 256> posted;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQSequenceManager)
};
