#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/pipeline/VQSequenceManager.h"
#include "foundation/VQTreeWriteQueue.h"
#include "instrument/VQBindingApplication.h"
#include "instrument/VQBindingMaps.h"
#include "instrument/VQGroupTargets.h"

#include <atomic>
#include <cstdint>

class VQInstrument;
class VQMPESampler;

// A binding fired by MIDI on the audio thread whose tree write the message thread still has to
// make: which binding (by its place in the maps of that generation) and the event that fired it.
// It travels as a deferred write of the preset's tree-write queue.
struct VQQueuedBinding
{
    enum class List
    {
        controller,
        noteMapping,
        velocity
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
// bindings of note mappings, of MIDI controllers and, for each note-on that sounds, of the
// `velocity` elements (whose key-following sequences stop at the key's note-off); drops the notes that mappings swallow
// and lets the note-sequence players add their notes, all into a buffer of its own that the sampler then renders and
// that goes to MIDI out.
//
// A binding fired here acts on the sound at once (master volume, pan and tuning through atomics,
// LFO and envelope settings through the running sources, group, bus, tag and effect targets as
// VQLiveBindingTargets says, sequence starts and stops sample-accurately in the block) and queues its tree write for
// the message thread in the preset's tree-write queue, which the host parameters share; the message thread applies it.
//
// Construction, prepare and drainQueuedWrites: message thread. process and reset: audio thread,
// noexcept, without allocation (the buffer is sized in prepare).
class VQMidiPreprocessor
{
public:
    // Becomes the queue's deferred handler.
    VQMidiPreprocessor (VQInstrument& instrument, VQMPESampler& sampler, VQTempoManager& tempo,
                        VQTreeWriteQueue& treeWrites);
    ~VQMidiPreprocessor();

    void prepare (int maximumBlockFrames);
    // Bytes of MIDI one block's output holds without growing, once prepared.
    [[nodiscard]] static size_t getCapacityBytes (int maximumBlockFrames) noexcept
    {
        return (size_t) juce::jmax (4096, maximumBlockFrames * midiBytesPerFrame);
    }
    void reset() noexcept;
    // Audio thread. The result stays valid until the next call.
    const juce::MidiBuffer& process (const juce::MidiBuffer& input, int numSamples) noexcept;

    // Message thread: makes every tree write queued so far, these bindings' and others', in order.
    // Returns how many.
    int drainQueuedWrites() { return treeWrites.applyPending(); }
    // Writes the audio thread could not queue (the queue was full) since the last call.
    [[nodiscard]] int takeDroppedWrites() noexcept { return droppedWrites.exchange (0); }

    [[nodiscard]] VQSequenceManager& getSequenceManager() noexcept { return sequences; }

private:
    struct Firing
    {
        const VQBindingMaps& maps;
        const VQNoteSequences& sequences;
        const VQGroupTargets* groups;
    };
    void fireList (const Firing& firing, const BindingList& list, VQQueuedBinding event, int sampleOffset) noexcept;
    // Velocity bindings fire on note-ons only; a sequence one of them started to follow its key
    // stops at that key's note-off, as a note mapping's would.
    void stopKeyFollowingSequences (const Firing& firing, const BindingList& list, VQQueuedBinding event,
                                    int sampleOffset) noexcept;
    void fire (const Firing& firing, const VQBinding& binding, const VQQueuedBinding& event, int sampleOffset) noexcept;
    // The audio-thread effect of an instrument-level binding; true when it has no tree write.
    bool actOnInstrument (const Firing& firing, const VQBinding& binding, const juce::var& translated,
                          const VQQueuedBinding& event, int sampleOffset) noexcept;
    // Message thread: the tree write of a queued firing.
    void applyQueued (const VQQueuedBinding& event);

    static constexpr int midiBytesPerFrame = 64;

    VQInstrument& instrument;
    VQMPESampler& sampler;
    VQSequenceManager sequences;
    juce::MidiBuffer processed;
    VQTreeWriteQueue& treeWrites;
    std::atomic<int> droppedWrites{ 0 };
};
