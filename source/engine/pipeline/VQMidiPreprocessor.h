#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/pipeline/VQSequenceManager.h"
#include "foundation/VQFifo.h"
#include "instrument/VQBindingApplication.h"
#include "instrument/VQBindingMaps.h"

#include <atomic>
#include <cstdint>

class VQInstrument;

// A binding fired by MIDI on the audio thread whose tree write the message thread still has to
// make: which binding (by its place in the maps of that generation) and the event that fired it.
struct VQQueuedBinding
{
    enum class List
    {
        controller,
        noteMapping
    };
    int64_t generation = 0;
    List list = List::controller;
    int key = 0;   // controller number, or position in noteMappings
    int index = 0; // position in that list
    double value = 0.0;
    float minimum = 0.0f, maximum = 1.0f;
    BindingSource source = BindingSource::controller;
    int eventNumber = 0;
};

// The first stage of the render path: the block's MIDI before any voice hears it. It fires the
// bindings of note mappings and MIDI controllers, drops the notes that mappings swallow and lets
// the note-sequence players add their notes, all into a buffer of its own that the sampler then
// renders and that goes to MIDI out.
//
// A binding fired here acts on the sound at once (master volume, pan and tuning through the
// instrument's atomics; sequence starts and stops sample-accurately in the block) and queues its
// tree write for the message thread, which drains the queue through drainQueuedWrites().
//
// prepare and drainQueuedWrites: message thread. process and reset: audio thread, noexcept,
// without allocation (the buffer is sized in prepare).
class VQMidiPreprocessor
{
public:
    VQMidiPreprocessor (VQInstrument& instrument, VQTempoManager& tempo);

    void prepare (int maximumBlockFrames);
    void reset() noexcept;
    // Audio thread. The result stays valid until the next call.
    const juce::MidiBuffer& process (const juce::MidiBuffer& input, int numSamples) noexcept;

    // Message thread: makes the tree writes the audio thread queued, in order. Returns how many.
    int drainQueuedWrites();
    // Writes the audio thread could not queue (the queue was full) since the last call.
    [[nodiscard]] int takeDroppedWrites() noexcept { return droppedWrites.exchange (0); }

    [[nodiscard]] VQSequenceManager& getSequenceManager() noexcept { return sequences; }

private:
    struct Firing
    {
        const VQBindingMaps& maps;
        const VQNoteSequences& sequences;
    };
    void fireList (const Firing& firing, const BindingList& list, VQQueuedBinding event, int sampleOffset) noexcept;
    void fire (const Firing& firing, const VQBinding& binding, const VQQueuedBinding& event, int sampleOffset) noexcept;

    static constexpr int queueCapacity = 4096;
    static constexpr int midiBytesPerFrame = 64;

    VQInstrument& instrument;
    VQSequenceManager sequences;
    juce::MidiBuffer processed;
    VQFifo<VQQueuedBinding, queueCapacity> queued;
    std::atomic<int> droppedWrites{ 0 };
};
