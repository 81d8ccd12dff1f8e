#include "instrument/VQNoteSequences.h"

#include "foundation/VQIdentifiers.h"
#include "foundation/VQValueText.h"

namespace
{
// A text holding a note letter is a note name (C3 is 60); anything else is a decimal integer, so a
// text with neither letters nor digits reads as 0.
int readNoteText (const juce::String& text)
{
    if (text.containsAnyOf ("abcdefgABCDEFG"))
        return VQValueText::parseNoteName (text);
    return text.getIntValue();
}
} // namespace

VQNoteSequence VQNoteSequences::readSequence (const juce::ValueTree& sequence)
{
    VQNoteSequence result;
    result.rate = juce::jlimit (0.001f, 10000.0f, (float) (double) sequence.getProperty (VQIds::rate, 1.0));
    result.length = (int) sequence.getProperty (VQIds::length, 16);
    for (const auto& child : sequence)
    {
        if (! child.hasType (VQIds::note))
            continue;
        VQSequenceNote note;
        note.position = (int) child.getProperty (VQIds::position, -1);
        note.note = child.hasProperty (VQIds::note) ? readNoteText (child[VQIds::note].toString()) : -1;
        note.velocity = (float) (double) child.getProperty (VQIds::velocity, 1.0);
        note.length = (int) child.getProperty (VQIds::length, 1);
        result.notes.push_back (note);
    }
    return result;
}

VQNoteSequences VQNoteSequences::read (const juce::ValueTree& noteSequences)
{
    VQNoteSequences result;
    for (const auto& child : noteSequences)
        if (child.hasType (VQIds::sequence))
            result.sequences.push_back (readSequence (child));
    return result;
}
