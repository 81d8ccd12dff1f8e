#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include "instrument/VQBinding.h"

#include <cstdint>

class VQInstrument;

// What fired a binding; travels with the value.
enum class BindingSource : int32_t
{
    control = 1,   // a performance-view control; its own range
    noteOn = 2,    // velocity 0..1, the note as event number, its sample in the block
    noteOff = 3,   // release velocity 0..1
    controller = 4 // value 0..127, the controller number as event number
};

// How a note_sequence binding starts or stops its sequence, worked out from the binding and the
// event alone, so the audio thread can do it without the tree.
struct VQSequenceTrigger
{
    bool start = false;
    bool namedByNote = false; // the name is "MIDI_NOTE_<note>_SEQUENCE_<index>", else the identifier
    int note = 0;
    int transpose = 0;
    float velocityScale = 1.0f;

    // Any thread, no allocation. `translated` is the translated value.
    [[nodiscard]] static VQSequenceTrigger from (const VQBindingFields& binding, const juce::var& translated,
                                                 BindingSource source, int eventNumber) noexcept;
};

// Applies bindings on the message thread: translates the value, finds the addressed element of the
// preset tree and writes the attribute. Bindings of performance controls write through the undo
// manager (`undoable`); writes that bindings fired by MIDI queued on the audio thread arrive here
// as `plain` writes, kept out of the undo history (a controller sweep must not flood it), and do
// not start sequences again: the audio thread did that already, sample-accurately.
//
// Bindings may feed each other (a write fires the bindings of the control written); chains deeper
// than maxDepth are dropped with a log line instead of recursing without bound.
class VQBindingApplication
{
public:
    // Starts and stops note sequences for bindings fired on the message thread.
    class SequenceHost
    {
    public:
        virtual ~SequenceHost() = default;
        virtual void startSequence (const VQBindingFields& binding, const VQSequenceTrigger& trigger,
                                    const juce::String& name) = 0;
        virtual void stopAllSequences() = 0;
    };

    enum class WriteMode
    {
        undoable,
        plain
    };

    static constexpr int maxDepth = 8;

    explicit VQBindingApplication (VQInstrument& instrument);

    void setSequenceHost (SequenceHost* host) noexcept { sequences = host; }

    void apply (const VQBinding& binding, double value, float minimum, float maximum, BindingSource source,
                int eventNumber, WriteMode mode = WriteMode::undoable);

    // Writes the value as the mode says; does nothing on an invalid element or an equal value.
    void write (juce::ValueTree element, const juce::Identifier& attribute, const juce::var& value, WriteMode mode);
    // A binding that edits another `binding` element (under `cc`, `note`, `velocity` or a button state).
    void applyBindingElementBinding (const VQBinding&, const juce::var&, juce::ValueTree element, WriteMode);
    // The mode of the firing in progress, undoable when none runs: the bindings its writes fire in
    // turn (a control's value written by a binding) follow it, so a MIDI sweep stays out of the undo
    // history all the way down.
    [[nodiscard]] WriteMode getActiveMode() const noexcept { return activeMode; }

private:
    void applyBus (const VQBinding&, const juce::var&, WriteMode);
    void applyGroup (const VQBinding&, const juce::var&, WriteMode);
    void applyInstrument (const VQBinding&, const juce::var&, BindingSource, int eventNumber, WriteMode);
    void applyTag (const VQBinding&, const juce::var&, WriteMode);
    void applyMidiBinding (const VQBinding&, const juce::var&, WriteMode);
    void applyEffect (const VQBinding&, const juce::var&, juce::ValueTree effect, WriteMode);
    void applyModulator (const VQBinding&, const juce::var&, juce::ValueTree modulator, WriteMode);
    void applySequence (const VQBinding&, const juce::var&, BindingSource, int eventNumber, WriteMode);

    VQInstrument& instrument;
    SequenceHost* sequences = nullptr;
    int depth = 0;
    WriteMode activeMode = WriteMode::undoable;
};
