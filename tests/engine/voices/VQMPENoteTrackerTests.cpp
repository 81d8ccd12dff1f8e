/*
 * Checks a MIDI note tracker against JUCE's MPEInstrument and then on its own. The comparison
 * feeds both the same seeded random messages, and a listener on each writes its callbacks down as
 * text, so a difference shows at the message that caused it. The other two tests drive the tracker
 * alone, one through layout changes and one through a full set of held notes while allocations are
 * counted.
 */
#include <gtest/gtest.h>

#include "engine/voices/VQMPENoteTracker.h"
#include "support/VQAllocationCounter.h"

#include <functional>
#include <vector>

namespace
{
// Every callback with the note as it was told, note ids aside (they count across instruments).
struct Recorder : juce::MPEInstrument::Listener
{
    // One line of text per callback lets whole logs be compared with ==, and a failure prints
    // readable notes. The expression values go in as 14-bit integers, so they must match exactly;
    // the total bend is a computed float and is compared to 4 decimals.
    void add (const char* what, const juce::MPENote& n)
    {
        log.push_back (
            juce::String (what) + " ch" + juce::String (n.midiChannel) + " key" + juce::String (n.initialNote) +
            " state" + juce::String ((int) n.keyState) + " on" + juce::String (n.noteOnVelocity.as14BitInt()) + " off" +
            juce::String (n.noteOffVelocity.as14BitInt()) + " bend" + juce::String (n.pitchbend.as14BitInt()) +
            " press" + juce::String (n.pressure.as14BitInt()) + " timbre" + juce::String (n.timbre.as14BitInt()) +
            " total" + juce::String (n.totalPitchbendInSemitones, 4));
    }
    void noteAdded (juce::MPENote n) override { add ("added", n); }
    void notePressureChanged (juce::MPENote n) override { add ("pressure", n); }
    void notePitchbendChanged (juce::MPENote n) override { add ("bend", n); }
    void noteTimbreChanged (juce::MPENote n) override { add ("timbre", n); }
    void noteKeyStateChanged (juce::MPENote n) override { add ("keys", n); }
    void noteReleased (juce::MPENote n) override { add ("released", n); }
    // Logged without a note, so a layout change must also fall at the same place among the note
    // callbacks.
    void zoneLayoutChanged() override { log.push_back ("layout"); }

    std::vector<juce::String> log;
};

using ConfigureBoth = std::function<void (juce::MPEInstrument&, VQMPENoteTracker&)>;

juce::MidiMessage randomMessage (juce::Random& random, int loChannel, int hiChannel)
{
    // nextInt excludes its bound, so the + 1 makes hiChannel reachable: for 1 to 4 it draws 0 to 3
    // and adds 1.
    const auto channel = loChannel + random.nextInt (hiChannel - loChannel + 1);
    const auto key = 58 + random.nextInt (8); // few keys, so they repeat and pile up on a channel
    const auto value = random.nextInt (128);
    // Three cases in 16 start a note and three end one, counting the note-on with velocity 0,
    // which MIDI treats as a note-off. The other ten carry expression, pedals and resets, so these
    // often arrive while notes are held.
    switch (random.nextInt (16))
    {
        case 0:
        case 1:
        case 2:
            return juce::MidiMessage::noteOn (channel, key, (juce::uint8) (1 + random.nextInt (127)));
        case 3:
            return juce::MidiMessage::noteOn (channel, key, (juce::uint8) 0);
        case 4:
        case 5:
            return juce::MidiMessage::noteOff (channel, key, (juce::uint8) value);
        case 6:
            return juce::MidiMessage::pitchWheel (channel, random.nextInt (16384));
        case 7:
            return juce::MidiMessage::channelPressureChange (channel, value);
        case 8:
            return juce::MidiMessage::controllerEvent (channel, 74, value);
        case 9:
            // JUCE's instrument takes controllers 102 and 106 as the low seven bits of pressure
            // and timbre; 70 and 74 carry the high ones. Sending them separately tests how the
            // halves are combined.
            return juce::MidiMessage::controllerEvent (channel, random.nextBool() ? 102 : 106, value);
        case 10:
            return juce::MidiMessage::controllerEvent (channel, 70, value);
        case 11:
            return juce::MidiMessage::controllerEvent (channel, 64, random.nextBool() ? 127 : 0);
        case 12:
            return juce::MidiMessage::controllerEvent (channel, 66, random.nextBool() ? 127 : 0);
        case 13:
            return juce::MidiMessage::aftertouchChange (channel, key, value);
        case 14:
            // The bend goes to channel 1 or 16, the master channels of the two zones, even when
            // the case's own channel range leaves 16 out. Shifting the value by 7 spreads it over
            // the 14-bit range: 64 becomes 8192, the centre.
            return random.nextInt (4) == 0 ? juce::MidiMessage::allNotesOff (channel)
                                           : juce::MidiMessage::pitchWheel (random.nextBool() ? 1 : 16, value << 7);
        default:
            return juce::MidiMessage::controllerEvent (channel, 121, 0); // reset all controllers
    }
}
} // namespace

// The framework's instrument is what the sampler played from before: fed the same messages, the
// tracker tells the synthesiser the same things in the same order.
TEST (VQMPENoteTracker, tellsWhatTheFrameworksInstrumentTellsForEveryLayoutAndMode)
{
    using TM = juce::MPEInstrument::TrackingMode;
    struct Case
    {
        const char* name;
        ConfigureBoth setup;
        int loChannel, hiChannel;
    };
    // Builds a setup that puts both instruments in the same MPE layout. The returned lambda runs
    // after this call has ended, so it captures its parameters by value.
    const auto zones = [] (int lower, int upper, TM bend, TM pressure, TM timbre)
    {
        return [=] (juce::MPEInstrument& ref, VQMPENoteTracker& own)
        {
            juce::MPEZoneLayout layout;
            layout.setLowerZone (lower, 48, 2);
            // With upper at 0 the upper zone stays inactive. Its bend ranges differ from the lower
            // zone's, so a range taken from the wrong zone would change the logged total bend.
            if (upper > 0)
                layout.setUpperZone (upper, 24, 12);
            ref.setZoneLayout (layout);
            own.setZoneLayout (layout);
            ref.setPitchbendTrackingMode (bend);
            own.setPitchbendTrackingMode (bend);
            ref.setPressureTrackingMode (pressure);
            own.setPressureTrackingMode (pressure);
            ref.setTimbreTrackingMode (timbre);
            own.setTimbreTrackingMode (timbre);
        };
    };
    // Does the same for legacy mode. Only the bend mode is set; pressure and timbre keep each
    // side's default, so the defaults are compared as well.
    const auto legacy = [] (int bendRange, juce::Range<int> channels)
    {
        return [=] (juce::MPEInstrument& ref, VQMPENoteTracker& own)
        {
            ref.enableLegacyMode (bendRange, channels);
            own.enableLegacyMode (bendRange, channels);
            ref.setPitchbendTrackingMode (juce::MPEInstrument::allNotesOnChannel);
            own.setPitchbendTrackingMode (juce::MPEInstrument::allNotesOnChannel);
        };
    };
    // Six lower members take channels 2 to 7 and seven upper ones 9 to 15, with masters on 1 and
    // 16, so channel 8 belongs to no zone. Ranges exclude their end: { 3, 5 } is channels 3 and 4,
    // and messages on 1 to 6 also test channels that must be ignored.
    const Case cases[] = {
        { "lower zone, last note",
          zones (15, 0, TM::lastNotePlayedOnChannel, TM::lastNotePlayedOnChannel, TM::lastNotePlayedOnChannel), 1, 4 },
        { "two zones, mixed modes",
          zones (6, 7, TM::highestNoteOnChannel, TM::lowestNoteOnChannel, TM::allNotesOnChannel), 1, 16 },
        { "legacy, all channels", legacy (12, { 1, 17 }), 1, 3 },
        { "legacy, channels 3 and 4", legacy (2, { 3, 5 }), 1, 6 },
    };

    for (const auto& c : cases)
    {
        // The seeds are fixed, so a failure repeats with the same messages, and the trace names
        // the case and seed.
        for (const int seed : { 1, 2, 3 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", seed " + juce::String (seed));
            juce::MPEInstrument reference{ juce::MPEZone (juce::MPEZone::Type::lower, 15) }; // as the synthesiser's
            VQMPENoteTracker tracker;
            Recorder expected, actual;
            reference.addListener (&expected);
            tracker.setListener (&actual);
            c.setup (reference, tracker);
            expected.log.clear(); // the framework's starting layout differs in an idle zone's type
            actual.log.clear();

            juce::Random random (seed);
            for (int i = 0; i < 3000; ++i)
            {
                // The log's length before the message marks where this message's callbacks begin,
                // so each step compares only the new lines instead of both logs in full.
                const auto told = expected.log.size();
                const auto message = randomMessage (random, c.loChannel, c.hiChannel);
                reference.processNextMidiEvent (message);
                tracker.processNextMidiEvent (message);
                ASSERT_EQ (
                    std::vector (actual.log.begin() + (long) juce::jmin (told, actual.log.size()), actual.log.end()),
                    std::vector (expected.log.begin() + (long) told, expected.log.end()))
                    << i << ": " << message.getDescription();
                // The lengths are checked too, so that told marks the same place in both logs at
                // the next step.
                ASSERT_EQ (actual.log.size(), expected.log.size());
                ASSERT_EQ (tracker.getNumPlayingNotes(), reference.getNumPlayingNotes()) << i;
            }
            // A pedal may still hold some; what is left ends on request.
            for (int n = 0; n < reference.getNumPlayingNotes(); ++n)
                EXPECT_EQ (tracker.getNote (n).initialNote, reference.getNote (n).initialNote);
            // The final comparison of the whole logs also covers the order in which the remaining
            // notes are released.
            reference.releaseAllNotes();
            tracker.releaseAllNotes();
            EXPECT_EQ (actual.log, expected.log);
            EXPECT_EQ (tracker.getNumPlayingNotes(), 0);
        }
    }
}

TEST (VQMPENoteTracker, layoutChangesFromTheSetterOrFromMidiTakeEffect)
{
    VQMPENoteTracker tracker;
    Recorder recorder;
    tracker.setListener (&recorder);
    EXPECT_EQ (tracker.getZoneLayout().getLowerZone().numMemberChannels, 15) << "as the synthesiser starts";

    // Changing the layout or the legacy range ends every note first.
    tracker.processNextMidiEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100));
    // The range { 3, 5 } leaves channel 2 out. The note held there must end here, and the same
    // note-on sent again below must be ignored while the one on channel 4 is taken.
    tracker.enableLegacyMode (12, { 3, 5 });
    EXPECT_EQ (tracker.getNumPlayingNotes(), 0);
    EXPECT_TRUE (tracker.isLegacyModeEnabled());
    EXPECT_EQ (tracker.getLegacyModePitchbendRange(), 12);
    tracker.processNextMidiEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100));
    tracker.processNextMidiEvent (juce::MidiMessage::noteOn (4, 60, (juce::uint8) 100));
    EXPECT_EQ (tracker.getNumPlayingNotes(), 1) << "channel 2 is outside the range";
    tracker.setLegacyModeChannelRange ({ 1, 17 });
    EXPECT_EQ (tracker.getNumPlayingNotes(), 0);
    EXPECT_EQ (tracker.getLegacyModeChannelRange(), juce::Range<int> (1, 17));

    // Setting a zone layout also leaves legacy mode. The upper zone alone takes master channel 16
    // and members 12 to 15, so the lower zone starts out inactive.
    juce::MPEZoneLayout upperOnly;
    upperOnly.setUpperZone (4);
    tracker.setZoneLayout (upperOnly);
    EXPECT_FALSE (tracker.isLegacyModeEnabled());
    EXPECT_FALSE (tracker.getZoneLayout().getLowerZone().isActive());

    // A zone-layout message on the lower master channel adds a lower zone of 7 member channels.
    for (const auto m : juce::MPEMessages::setLowerZone (7))
        tracker.processNextMidiEvent (m.getMessage());
    EXPECT_EQ (tracker.getZoneLayout().getLowerZone().numMemberChannels, 7);
    // Both zones fit: 1 + 7 lower and 1 + 4 upper channels make 13 of 16, so the new lower zone
    // need not shrink the upper one.
    EXPECT_EQ (tracker.getZoneLayout().getUpperZone().numMemberChannels, 4);
}

TEST (VQMPENoteTracker, holdsANoteOnEveryChannelAndKeyWithoutAllocating)
{
    // Counts callbacks in plain integers, because Recorder's strings would themselves allocate
    // inside the counted stretch.
    struct Counter : juce::MPEInstrument::Listener
    {
        void noteAdded (juce::MPENote) override { ++added; }
        void noteReleased (juce::MPENote) override { ++released; }
        int added = 0, released = 0;
    } counted;
    VQMPENoteTracker tracker;
    tracker.setListener (&counted);
    tracker.enableLegacyMode (2, { 1, 17 });

    // Counting starts after the setup, so only the handling of notes and expression has to do
    // without the heap.
    const VQAllocationCounter counter;
    for (int round = 0; round < 2; ++round) // the second restarts every note
        for (int channel = 1; channel <= 16; ++channel)
            for (int key = 0; key < 128; ++key)
                tracker.noteOn (channel, key, juce::MPEValue::from7BitInt (100));
    EXPECT_EQ (tracker.getNumPlayingNotes(), VQMPENoteTracker::maxNotes);
    // The second round finds every key already held, so each note is released once before it
    // starts again: 16 * 128 releases so far and twice as many starts.
    EXPECT_EQ (counted.released, VQMPENoteTracker::maxNotes);

    for (int channel = 1; channel <= 16; ++channel)
    {
        // Each channel has 128 notes held at this point, so one bend, pressure or timbre message
        // has to update all of them.
        tracker.pitchbend (channel, juce::MPEValue::from14BitInt (12000));
        tracker.pressure (channel, juce::MPEValue::from7BitInt (90));
        tracker.timbre (channel, juce::MPEValue::from7BitInt (30));
        tracker.sustainPedal (channel, true);
        for (int key = 0; key < 128; ++key)
            tracker.noteOff (channel, key, juce::MPEValue::from7BitInt (64));
        // Earlier channels have already let go of theirs: on channel 3 the count is maxNotes -
        // 256, and the 128 keys just released still count because the pedal went down before their
        // note-offs.
        EXPECT_EQ (tracker.getNumPlayingNotes(), VQMPENoteTracker::maxNotes - 128 * (channel - 1))
            << "the pedal holds channel " << channel;
        tracker.sustainPedal (channel, false);
    }
    EXPECT_EQ (tracker.getNumPlayingNotes(), 0);
    EXPECT_EQ (counted.added, 2 * VQMPENoteTracker::maxNotes);
    EXPECT_EQ (counted.released, 2 * VQMPENoteTracker::maxNotes);
    // With no notes left, index 0 is out of range and has to give an invalid note.
    EXPECT_FALSE (tracker.getNote (0).isValid());
    EXPECT_EQ (std::pair (counter.allocations(), counter.frees()), std::pair (0L, 0L));
}
