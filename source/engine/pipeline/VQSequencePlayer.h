#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include "instrument/VQBindingCodes.h"
#include "instrument/VQTempoManager.h"

#include <array>
#include <cstdint>

struct VQNoteSequences;

// Plays one note sequence: steps through it at a rate from the host tempo (or a fixed 120 bpm) and
// writes note-ons and note-offs on MIDI channel 1 into the block's MIDI buffer.
//
// Audio thread only, apart from construction and destruction: start, stop, clearSequence,
// processBlock and the tempo callbacks. The player keeps the index of its sequence, not the
// sequence: every block reads it from the newest published set, so a changed `rate` or note
// takes effect at once, and a sequence that is gone makes the player release its notes and stop.
class VQSequencePlayer final : private VQTempoManager::Listener
{
public:
    enum class State
    {
        stopped = 0,
        stopping = 1,
        playing = 2
    };

    static constexpr int maxNoteSteps = 8096;

    explicit VQSequencePlayer (VQTempoManager& tempoManager);
    ~VQSequencePlayer() override;

    struct StartOptions
    {
        int sequenceIndex = -1;
        float playbackRate = 1.0f;
        int transpose = 0;
        float velocityScale = 1.0f;
        SeqLoopMode loopMode = SeqLoopMode::forward;
        int sampleOffset = 0; // the first step sounds at this sample of the current block
        bool followGlobalTempo = true;
    };

    // Audio thread.
    void start (const VQNoteSequences& sequences, const StartOptions& options) noexcept;
    void stop() noexcept;
    void clearSequence() noexcept;
    void processBlock (const VQNoteSequences& sequences, juce::MidiBuffer& midi, int numSamples) noexcept;

    [[nodiscard]] State getState() const noexcept { return state; }
    [[nodiscard]] int getStep() const noexcept { return step; }
    [[nodiscard]] float getSamplesPerStep() const noexcept { return samplesPerStep; }

private:
    void tempoChanged (float bpm, float samplesPerBeat) override;
    void recalculate() noexcept;
    void releaseAll (juce::MidiBuffer& midi, int sample) noexcept;
    void runStep (const VQNoteSequences& sequences, juce::MidiBuffer& midi, int sample) noexcept;
    void chooseNextStep (int sequenceLength) noexcept;
    [[nodiscard]] int nextRandomBelow (int limit) noexcept;

    VQTempoManager& tempo;
    State state = State::stopped;
    int sequenceIndex = -1;
    float playbackRate = 1.0f;
    float rate = 1.0f;
    float samplesPerStep = 48000.0f;
    float counter = 0.0f;
    int samplesPlayed = 0;
    int step = 0;
    int length = 16;
    int transpose = 0;
    float velocityScale = 1.0f;
    std::array<int, 128> noteCounters{}; // steps until each note is released; 0: not sounding
    SeqLoopMode loopMode = SeqLoopMode::forward;
    uint64_t random = 0; // 48-bit linear congruential state
    bool followGlobalTempo = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQSequencePlayer)
};
