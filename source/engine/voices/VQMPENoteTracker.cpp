/*
 * Turns MIDI messages into a list of sounding notes and reports their starts, key-state changes
 * and ends to a listener. Messages enter through processNextMidiEvent, which updates the zone
 * layout and then passes them to the method for their kind; either the MPE zones or, in legacy
 * mode, a plain channel range decides which channels count. Notes stay in order of age, oldest
 * first, and the searches and removals depend on that. Public methods take the lock and call each
 * other while holding it, which works because it is re-entrant, and the listener is called with it
 * held.
 */
#include "engine/voices/VQMPENoteTracker.h"

#include <algorithm>

namespace
{
// MIDI data bytes end at 127, so this can't be mistaken for a received low part, 0 included.
constexpr juce::uint8 noLsbReceived = 0xff;
const auto releaseVelocity = juce::MPEValue::from7BitInt (64); // what a note-on of velocity 0 means

// Guards the per-channel arrays, which are indexed by channel - 1.
bool isChannel (int midiChannel) noexcept
{
    return midiChannel >= 1 && midiChannel <= 16;
}

// A note that is only sustained has its key up and sounds through a pedal, so it does not count.
bool isHeld (const juce::MPENote& note) noexcept
{
    return note.keyState == juce::MPENote::keyDown || note.keyState == juce::MPENote::keyDownAndSustained;
}
} // namespace

VQMPENoteTracker::VQMPENoteTracker()
{
    // One lower zone over the full range: master channel 1, member channels 2 to 16.
    layout.setLowerZone (15);
    pressureLsb.fill (noLsbReceived);
    timbreLsb.fill (noLsbReceived);
    // Pressure rests at its minimum, while bend and timbre rest in the middle of their range.
    pressureDimension.lastReceived.fill (juce::MPEValue::minValue());
    pitchbendDimension.lastReceived.fill (juce::MPEValue::centreValue());
    timbreDimension.lastReceived.fill (juce::MPEValue::centreValue());
}

//==============================================================================
void VQMPENoteTracker::setZoneLayout (const juce::MPEZoneLayout& newLayout)
{
    // Notes end before the channels change: noteOff ignores a channel that is not in use, so a
    // note left on a dropped channel would miss its note-off.
    releaseAllNotes();
    const juce::ScopedLock sl (lock);
    legacyEnabled = false;
    if (layout != newLayout)
    {
        layout = newLayout;
        tellLayoutChanged();
    }
}

juce::MPEZoneLayout VQMPENoteTracker::getZoneLayout() const
{
    juce::MPEZone lower, upper;
    {
        const juce::ScopedLock sl (lock);
        lower = layout.getLowerZone();
        upper = layout.getUpperZone();
    }
    return { lower, upper }; // built outside the lock: a layout allocates its listener list
}

void VQMPENoteTracker::enableLegacyMode (int pitchbendRange, juce::Range<int> channelRange)
{
    // In legacy mode already, the call does nothing and its arguments are dropped; the legacy
    // setters change the range and channels then.
    if (isLegacyModeEnabled())
        return;

    releaseAllNotes();
    const juce::ScopedLock sl (lock);
    legacyEnabled = true;
    legacyPitchbendRange = pitchbendRange;
    legacyChannels = channelRange;
    layout.clearAllZones();
    tellLayoutChanged();
}

bool VQMPENoteTracker::isLegacyModeEnabled() const noexcept
{
    const juce::ScopedLock sl (lock);
    return legacyEnabled;
}

juce::Range<int> VQMPENoteTracker::getLegacyModeChannelRange() const noexcept
{
    const juce::ScopedLock sl (lock);
    return legacyChannels;
}

void VQMPENoteTracker::setLegacyModeChannelRange (juce::Range<int> channelRange)
{
    // The end of the range is exclusive: 1 to 17 stands for channels 1 to 16.
    jassert (juce::Range<int> (1, 17).contains (channelRange));
    releaseAllNotes();
    const juce::ScopedLock sl (lock);
    if (legacyChannels != channelRange)
    {
        legacyChannels = channelRange;
        tellLayoutChanged();
    }
}

int VQMPENoteTracker::getLegacyModePitchbendRange() const noexcept
{
    const juce::ScopedLock sl (lock);
    return legacyPitchbendRange;
}

void VQMPENoteTracker::setLegacyModePitchbendRange (int pitchbendRange)
{
    jassert (pitchbendRange >= 0 && pitchbendRange <= 96);
    // Notes are released even when the range turns out to be the same; only the listener call
    // depends on a change.
    releaseAllNotes();
    const juce::ScopedLock sl (lock);
    if (legacyPitchbendRange != pitchbendRange)
    {
        legacyPitchbendRange = pitchbendRange;
        tellLayoutChanged();
    }
}

void VQMPENoteTracker::setPressureTrackingMode (TrackingMode mode) noexcept
{
    const juce::ScopedLock sl (lock);
    pressureDimension.trackingMode = mode;
}

void VQMPENoteTracker::setPitchbendTrackingMode (TrackingMode mode) noexcept
{
    const juce::ScopedLock sl (lock);
    pitchbendDimension.trackingMode = mode;
}

void VQMPENoteTracker::setTimbreTrackingMode (TrackingMode mode) noexcept
{
    const juce::ScopedLock sl (lock);
    timbreDimension.trackingMode = mode;
}

void VQMPENoteTracker::tellLayoutChanged()
{
    if (listener != nullptr)
        listener->zoneLayoutChanged();
}

//==============================================================================
void VQMPENoteTracker::releaseAllNotes()
{
    // The count drops to zero after the loop, not note by note, so a listener asking for it from
    // its callback still sees the old number.
    const juce::ScopedLock sl (lock);
    for (int i = numNotes; --i >= 0;)
    {
        auto& note = notes[(size_t) i];
        note.keyState = juce::MPENote::off;
        note.noteOffVelocity = releaseVelocity;
        if (listener != nullptr)
            listener->noteReleased (note);
    }
    numNotes = 0;
}

int VQMPENoteTracker::getNumPlayingNotes() const noexcept
{
    const juce::ScopedLock sl (lock);
    return numNotes;
}

juce::MPENote VQMPENoteTracker::getNote (int index) const noexcept
{
    const juce::ScopedLock sl (lock);
    // An index out of range gives a default note, whose isValid() is false.
    return juce::isPositiveAndBelow (index, numNotes) ? notes[(size_t) index] : juce::MPENote();
}

juce::MPENote VQMPENoteTracker::getNote (int midiChannel, int midiNoteNumber) const noexcept
{
    const juce::ScopedLock sl (lock);
    const auto index = find (midiChannel, midiNoteNumber);
    return index >= 0 ? notes[(size_t) index] : juce::MPENote();
}

//==============================================================================
void VQMPENoteTracker::processNextMidiEvent (const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (lock);
    // Runs first, so that the channel tests below already see a layout this message has changed.
    layout.processNextMidiEvent (message); // zone-layout and bend-range messages
    const auto channel = message.getChannel();
    // Messages without a channel, such as system exclusive, report channel 0 and stop here.
    if (! isChannel (channel))
        return;

    // The argument lets velocity 0 count as a note-on, and the note-off test below excludes it, so
    // such a message is handled once, here, with the fixed release velocity.
    if (message.isNoteOn (true))
    {
        if (message.getVelocity() == 0)
            noteOff (channel, message.getNoteNumber(), releaseVelocity);
        else
            noteOn (channel, message.getNoteNumber(), juce::MPEValue::from7BitInt (message.getVelocity()));
    }
    else if (message.isNoteOff (false))
    {
        noteOff (channel, message.getNoteNumber(), juce::MPEValue::from7BitInt (message.getVelocity()));
    }
    else if (message.isResetAllControllers() || message.isAllNotesOff())
    {
        // These two are controller messages as well, so they have to be tested before the general
        // controller branch, which would ignore them.
        releaseNotesOfChannel (channel);
    }
    else if (message.isPitchWheel())
    {
        pitchbend (channel, juce::MPEValue::from14BitInt (message.getPitchWheelValue()));
    }
    else if (message.isChannelPressure())
    {
        pressure (channel, juce::MPEValue::from7BitInt (message.getChannelPressureValue()));
    }
    else if (message.isController())
    {
        // 70 and 74 carry the upper seven bits of pressure and timbre; 102 and 106 the lower seven,
        // sent first.
        const auto value = message.getControllerValue();
        // With a low part the two halves form 14 bits: value 64 and low part 0 give 8192, the
        // centre. Without one, the seven bits are scaled alone. Using the low part does not clear
        // it, so it also serves later messages.
        const auto withLsb = [value] (juce::uint8 lsb)
        {
            return lsb == noLsbReceived ? juce::MPEValue::from7BitInt (value)
                                        : juce::MPEValue::from14BitInt (lsb + (value << 7));
        };
        switch (message.getControllerNumber())
        {
            case 64:
                sustainPedal (channel, message.isSustainPedalOn());
                break;
            case 66:
                sostenutoPedal (channel, message.isSostenutoPedalOn());
                break;
            case 70:
                pressure (channel, withLsb (pressureLsb[(size_t) channel - 1]));
                break;
            case 74:
                timbre (channel, withLsb (timbreLsb[(size_t) channel - 1]));
                break;
            case 102:
                // Only stored; notes change when the upper part arrives.
                pressureLsb[(size_t) channel - 1] = (juce::uint8) value;
                break;
            case 106:
                timbreLsb[(size_t) channel - 1] = (juce::uint8) value;
                break;
            default:
                break;
        }
    }
    else if (message.isAftertouch())
    {
        // masterChannel is false in legacy mode, so polyphonic aftertouch acts only through an MPE
        // zone's master channel.
        if (masterChannel (channel))
            polyAftertouch (channel, message.getNoteNumber(),
                            juce::MPEValue::from7BitInt (message.getAfterTouchValue()));
    }
}

void VQMPENoteTracker::noteOn (int midiChannel, int midiNoteNumber, juce::MPEValue velocity)
{
    const juce::ScopedLock sl (lock);
    if (! isChannel (midiChannel) || ! usingChannel (midiChannel))
        return;

    // The note starts with the expression its channel has at this moment, and as sustained if the
    // channel's sustain pedal is already down.
    juce::MPENote newNote (midiChannel, midiNoteNumber, velocity, initialValue (midiChannel, pitchbendDimension),
                           initialValue (midiChannel, pressureDimension), initialValue (midiChannel, timbreDimension),
                           channelSustained[(size_t) midiChannel - 1] ? juce::MPENote::keyDownAndSustained
                                                                      : juce::MPENote::keyDown);
    updateTotalPitchbend (newNote);

    // A second note-on for a sounding key restarts it.
    if (const auto playing = find (midiChannel, midiNoteNumber); playing >= 0)
    {
        // Releasing the old note first keeps at most one entry per channel and key, so find can
        // stop at its first match and the list is bounded by 16 x 128 = 2048 notes.
        notes[(size_t) playing].noteOffVelocity = releaseVelocity;
        release (playing);
    }
    if (numNotes == maxNotes) // only a key outside 0-127 can get here
        return;

    // Appended at the end, which makes it the newest note for findTracked.
    notes[(size_t) numNotes++] = newNote;
    if (listener != nullptr)
        listener->noteAdded (newNote);
}

void VQMPENoteTracker::noteOff (int midiChannel, int midiNoteNumber, juce::MPEValue velocity)
{
    const juce::ScopedLock sl (lock);
    if (numNotes == 0 || ! isChannel (midiChannel) || ! usingChannel (midiChannel))
        return;

    const auto index = find (midiChannel, midiNoteNumber);
    if (index < 0)
        return;

    auto& note = notes[(size_t) index];
    // With a pedal down the note stays in the list as sustained and ends when the pedal lifts;
    // otherwise it ends now.
    note.keyState = note.keyState == juce::MPENote::keyDownAndSustained ? juce::MPENote::sustained : juce::MPENote::off;
    note.noteOffVelocity = velocity;

    // The channel's next note starts from neutral expression once no key is down on it.
    if (! legacyEnabled && findTracked (midiChannel, lastNotePlayedOnChannel) < 0)
        resetLastReceived (midiChannel);

    // release shifts the list, after which the reference would name another note, so nothing may
    // use it past this call.
    if (note.keyState == juce::MPENote::off)
        release (index);
    else if (listener != nullptr)
        listener->noteKeyStateChanged (note);
}

void VQMPENoteTracker::sustainPedal (int midiChannel, bool isDown)
{
    const juce::ScopedLock sl (lock);
    handleSustainOrSostenuto (midiChannel, isDown, false);
}

void VQMPENoteTracker::sostenutoPedal (int midiChannel, bool isDown)
{
    const juce::ScopedLock sl (lock);
    handleSustainOrSostenuto (midiChannel, isDown, true);
}

//==============================================================================
bool VQMPENoteTracker::memberChannel (int midiChannel) const noexcept
{
    if (legacyEnabled)
        return legacyChannels.contains (midiChannel);
    return layout.getLowerZone().isUsingChannelAsMemberChannel (midiChannel) ||
           layout.getUpperZone().isUsingChannelAsMemberChannel (midiChannel);
}

// Always false in legacy mode. In MPE an inactive zone still names a master channel, 1 or 16,
// hence the isActive tests.
bool VQMPENoteTracker::masterChannel (int midiChannel) const noexcept
{
    if (legacyEnabled)
        return false;
    const auto lower = layout.getLowerZone();
    const auto upper = layout.getUpperZone();
    return (lower.isActive() && midiChannel == lower.getMasterChannel()) ||
           (upper.isActive() && midiChannel == upper.getMasterChannel());
}

// Counts master channels too, unlike memberChannel, so notes played on a master channel are
// accepted.
bool VQMPENoteTracker::usingChannel (int midiChannel) const noexcept
{
    if (legacyEnabled)
        return legacyChannels.contains (midiChannel);
    return layout.getLowerZone().isUsing (midiChannel) || layout.getUpperZone().isUsing (midiChannel);
}

// Looks at sustained notes as well, so striking a key again while the pedal holds its old note
// restarts that note.
int VQMPENoteTracker::find (int midiChannel, int midiNoteNumber) const noexcept
{
    for (int i = 0; i < numNotes; ++i)
        if (notes[(size_t) i].midiChannel == midiChannel && notes[(size_t) i].initialNote == midiNoteNumber)
            return i;
    return -1;
}

// Gives the index of the held note the mode selects on this channel, or -1 when no key is down
// there.
int VQMPENoteTracker::findTracked (int midiChannel, TrackingMode mode) const noexcept
{
    // Newest first; on equal keys the newer note wins.
    int found = -1;
    for (int i = numNotes; --i >= 0;)
    {
        const auto& note = notes[(size_t) i];
        if (note.midiChannel != midiChannel || ! isHeld (note))
            continue;
        if (mode == lastNotePlayedOnChannel)
            return i;
        // With keys 60, 67 and 64 pressed in that order, the search starts at 64; highest moves on
        // to 67 and lowest to 60, while the last-note mode has already returned 64.
        if (found < 0 || (mode == highestNoteOnChannel && note.initialNote > notes[(size_t) found].initialNote) ||
            (mode == lowestNoteOnChannel && note.initialNote < notes[(size_t) found].initialNote))
            found = i;
    }
    return found;
}

void VQMPENoteTracker::removeAt (int index) noexcept
{
    // Shifted, not swapped: the order of the notes is their age, which tracking relies on.
    std::move (notes.begin() + index + 1, notes.begin() + numNotes, notes.begin() + index);
    --numNotes;
}

// The caller sets the release velocity beforehand, as the listener gets the note as it stands. The
// listener comes before the removal because the slot then holds the next note.
void VQMPENoteTracker::release (int index) noexcept
{
    auto& note = notes[(size_t) index];
    note.keyState = juce::MPENote::off;
    if (listener != nullptr)
        listener->noteReleased (note);
    removeAt (index);
}

void VQMPENoteTracker::handleSustainOrSostenuto (int midiChannel, bool isDown, bool isSostenuto)
{
    // MPE: the pedals act per zone from its master channel. Legacy mode: per channel in the range.
    if (! isChannel (midiChannel) ||
        (legacyEnabled ? ! legacyChannels.contains (midiChannel) : ! masterChannel (midiChannel)))
        return;

    // In MPE mode only a master channel gets this far, so the choice is between 1 and 16. Legacy
    // mode compares channels and leaves the zone unused.
    const auto zone = midiChannel == 1 ? layout.getLowerZone() : layout.getUpperZone();
    // Walks backwards because release closes the gap: removing index 2 of 5 moves 3 and 4 down,
    // and both have been visited already.
    for (int i = numNotes; --i >= 0;)
    {
        auto& note = notes[(size_t) i];
        if (legacyEnabled ? note.midiChannel != midiChannel : ! zone.isUsing (note.midiChannel))
            continue;

        // Pedal down turns a held key into held and sustained; pedal up ends notes whose key is
        // already up and returns the others to plain held. A note ended here keeps the release
        // velocity its note-off stored.
        if (note.keyState == juce::MPENote::keyDown && isDown)
            note.keyState = juce::MPENote::keyDownAndSustained;
        else if (note.keyState == juce::MPENote::sustained && ! isDown)
            note.keyState = juce::MPENote::off;
        else if (note.keyState == juce::MPENote::keyDownAndSustained && ! isDown)
            note.keyState = juce::MPENote::keyDown;

        if (note.keyState == juce::MPENote::off)
            release (i);
        else if (listener != nullptr)
            listener->noteKeyStateChanged (note);
    }

    // Sostenuto holds only the notes down now; sustain also holds the notes still to come.
    if (isSostenuto)
        return;
    // noteOn reads this flag to decide whether a new note starts sustained.
    channelSustained[(size_t) midiChannel - 1] = isDown;
    if (legacyEnabled)
        return;
    // Member channels run upwards from 2 in the lower zone and downwards from 15 in the upper:
    // seven lower members are 2 to 8, five upper ones 15 to 11. An upward loop would skip the
    // upper zone.
    if (zone.isLowerZone())
        for (int c = zone.getFirstMemberChannel(); c <= zone.getLastMemberChannel(); ++c)
            channelSustained[(size_t) c - 1] = isDown;
    else
        for (int c = zone.getFirstMemberChannel(); c >= zone.getLastMemberChannel(); --c)
            channelSustained[(size_t) c - 1] = isDown;
}

void VQMPENoteTracker::releaseNotesOfChannel (int midiChannel)
{
    // All notes off and reset all controllers: per channel in legacy mode, per zone on its master
    // channel in MPE.
    const bool legacyChannel = legacyEnabled && legacyChannels.contains (midiChannel);
    if (! legacyChannel && ! masterChannel (midiChannel))
        return;

    const auto zone = midiChannel == 1 ? layout.getLowerZone() : layout.getUpperZone();
    for (int i = numNotes; --i >= 0;)
    {
        auto& note = notes[(size_t) i];
        // The key state is not asked, so notes held only by a pedal end too.
        if (legacyChannel ? note.midiChannel == midiChannel : zone.isUsing (note.midiChannel))
        {
            note.noteOffVelocity = releaseVelocity;
            release (i);
        }
    }
}
