#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include <vector>

// One `note` child of a `sequence` element, read once: the note number is -1 when the text gives
// none, and may lie outside 0..127 (such notes are skipped when they play).
struct VQSequenceNote
{
    int position = -1; // step index
    int note = -1;
    float velocity = 1.0f; // clamped to 0..1 when it plays
    int length = 1;        // steps
};

// One `sequence` element as plain data.
struct VQNoteSequence
{
    float rate = 1.0f; // 0.001..10000
    int length = 16;   // steps, as written (may be 0 or less)
    std::vector<VQSequenceNote> notes;
};

// Every `sequence` child of `noteSequences`, in element order: a binding's `seqIndex` addresses
// them by that position. Built on the message thread whenever the element changes and published
// whole; the sequence players on the audio thread read it and never the tree.
struct VQNoteSequences
{
    std::vector<VQNoteSequence> sequences;

    [[nodiscard]] const VQNoteSequence* get (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, sequences.size()) ? &sequences[(size_t) index] : nullptr;
    }

    [[nodiscard]] static VQNoteSequence readSequence (const juce::ValueTree& sequence);
    [[nodiscard]] static VQNoteSequences read (const juce::ValueTree& noteSequences);
};
