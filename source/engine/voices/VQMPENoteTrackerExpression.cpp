/*
 * Turns incoming bend, pressure and timbre into changes on playing notes and tells the listener
 * about them. The channel-wide entry points take the lock and go to updateDimension, which stores
 * the value for its channel and then picks the notes: by tracking mode on a member channel, the
 * whole zone on a master channel. Bends end in updateTotalPitchbend, which reads the master's
 * stored value, so storing must come before a total is worked out.
 */
#include "engine/voices/VQMPENoteTracker.h"

// The expression side of the note tracker: pitch bend, pressure and timbre as they reach each
// note through its channel, its zone's master channel or the key's own aftertouch.

namespace
{
bool isChannel (int midiChannel) noexcept
{
    return midiChannel >= 1 && midiChannel <= 16;
}
} // namespace

void VQMPENoteTracker::pitchbend (int midiChannel, juce::MPEValue value)
{
    const juce::ScopedLock sl (lock);
    updateDimension (midiChannel, pitchbendDimension, value);
}

void VQMPENoteTracker::pressure (int midiChannel, juce::MPEValue value)
{
    const juce::ScopedLock sl (lock);
    updateDimension (midiChannel, pressureDimension, value);
}

void VQMPENoteTracker::timbre (int midiChannel, juce::MPEValue value)
{
    const juce::ScopedLock sl (lock);
    updateDimension (midiChannel, timbreDimension, value);
}

void VQMPENoteTracker::polyAftertouch (int midiChannel, int midiNoteNumber, juce::MPEValue value)
{
    const juce::ScopedLock sl (lock);
    // Only the key's own note changes. lastReceived is left alone, so a later note on the channel
    // does not start with this key's pressure.
    for (int i = numNotes; --i >= 0;)
    {
        auto& note = notes[(size_t) i];
        if (note.midiChannel == midiChannel && note.initialNote == midiNoteNumber && note.pressure != value)
        {
            note.pressure = value;
            tellDimensionChanged (note, Kind::pressure);
        }
    }
}

//==============================================================================
void VQMPENoteTracker::resetLastReceived (int midiChannel) noexcept
{
    // The arrays count from 0 and channels from 1, so midiChannel must be 1 to 16 here. Pressure
    // rests at its minimum, bend and timbre at their centre.
    pressureDimension.lastReceived[(size_t) midiChannel - 1] = juce::MPEValue::minValue();
    pitchbendDimension.lastReceived[(size_t) midiChannel - 1] = juce::MPEValue::centreValue();
    timbreDimension.lastReceived[(size_t) midiChannel - 1] = juce::MPEValue::centreValue();
}

juce::MPEValue VQMPENoteTracker::initialValue (int midiChannel, const Dimension& dimension) const noexcept
{
    // A second note on a channel that still has one held does not take over that note's expression.
    if (! legacyEnabled && findTracked (midiChannel, lastNotePlayedOnChannel) >= 0)
        return dimension.kind == Kind::pressure ? juce::MPEValue::minValue() : juce::MPEValue::centreValue();
    return dimension.lastReceived[(size_t) midiChannel - 1];
}

void VQMPENoteTracker::updateDimension (int midiChannel, Dimension& dimension, juce::MPEValue value)
{
    if (! isChannel (midiChannel))
        return;
    // Stored even when no note plays, so that a bend sent just ahead of its note is there for
    // initialValue.
    dimension.lastReceived[(size_t) midiChannel - 1] = value;
    if (numNotes == 0)
        return;

    // A channel that is neither member nor master has its value stored and nothing more.
    if (memberChannel (midiChannel))
    {
        if (dimension.trackingMode == allNotesOnChannel)
        {
            for (int i = numNotes; --i >= 0;)
                if (notes[(size_t) i].midiChannel == midiChannel)
                    updateDimensionForNote (notes[(size_t) i], dimension, value);
        }
        else if (const auto index = findTracked (midiChannel, dimension.trackingMode); index >= 0)
        {
            updateDimensionForNote (notes[(size_t) index], dimension, value);
        }
    }
    else if (masterChannel (midiChannel))
    {
        updateDimensionMaster (midiChannel == 1, dimension, value);
    }
}

void VQMPENoteTracker::updateDimensionMaster (bool isLowerZone, Dimension& dimension, juce::MPEValue value)
{
    const auto zone = isLowerZone ? layout.getLowerZone() : layout.getUpperZone();
    if (! zone.isActive())
        return;

    for (int i = numNotes; --i >= 0;)
    {
        auto& note = notes[(size_t) i];
        if (! zone.isUsing (note.midiChannel))
            continue;

        // The value argument is not read for a bend: updateDimension has already stored it where
        // the total looks it up.
        if (dimension.kind == Kind::pitchbend)
        {
            // A master bend leaves the note's own bend and moves its total.
            updateTotalPitchbend (note);
            tellDimensionChanged (note, Kind::pitchbend);
        }
        else if (note.*dimension.value != value)
        {
            // Unlike a bend, master pressure or timbre replaces what the note had from its own
            // channel.
            note.*dimension.value = value;
            tellDimensionChanged (note, dimension.kind);
        }
    }
}

void VQMPENoteTracker::updateDimensionForNote (juce::MPENote& note, Dimension& dimension, juce::MPEValue value)
{
    if (note.*dimension.value == value)
        return;
    note.*dimension.value = value;
    // The total has to be current before the listener is handed the note.
    if (dimension.kind == Kind::pitchbend)
        updateTotalPitchbend (note);
    tellDimensionChanged (note, dimension.kind);
}

void VQMPENoteTracker::updateTotalPitchbend (juce::MPENote& note) const noexcept
{
    if (legacyEnabled)
    {
        // A full upward bend is 1.0, so with a range of 2 the note rises 2 semitones.
        note.totalPitchbendInSemitones = note.pitchbend.asSignedFloat() * (float) legacyPitchbendRange;
        return;
    }

    auto zone = layout.getLowerZone();
    if (! zone.isActive() || ! zone.isUsing (note.midiChannel))
    {
        zone = layout.getUpperZone();
        if (! zone.isActive() || ! zone.isUsing (note.midiChannel))
            return; // in no zone: nothing to bend it by
    }

    // A note on the master channel adds no bend of its own; counting it would apply the master's
    // bend twice. Example: a member note bent fully up with a range of 48, under a master bent
    // fully down with a range of 2, ends at 48 - 2 = 46 semitones.
    const auto ownSemitones = zone.isUsingChannelAsMemberChannel (note.midiChannel)
                                  ? note.pitchbend.asSignedFloat() * (float) zone.perNotePitchbendRange
                                  : 0.0f;
    const auto masterSemitones = pitchbendDimension.lastReceived[(size_t) zone.getMasterChannel() - 1].asSignedFloat() *
                                 (float) zone.masterPitchbendRange;
    note.totalPitchbendInSemitones = ownSemitones + masterSemitones;
}

void VQMPENoteTracker::tellDimensionChanged (const juce::MPENote& note, Kind kind)
{
    if (listener == nullptr)
        return;
    switch (kind)
    {
        case Kind::pressure:
            listener->notePressureChanged (note);
            break;
        case Kind::timbre:
            listener->noteTimbreChanged (note);
            break;
        case Kind::pitchbend:
            listener->notePitchbendChanged (note);
            break;
    }
}
