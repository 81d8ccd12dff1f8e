/*
 * Checks how the midi element of a preset becomes lookup maps for controllers, notes and velocity,
 * and what is reported for bad input. Each test builds a rig around its XML, which parses the
 * bindings at once, then reads the resulting maps and reports. Later edits of the tree or calls on
 * the instrument publish new maps, while maps and lists taken earlier keep their content. A test
 * must therefore fetch the maps again after each change it wants to see.
 */
#include <gtest/gtest.h>

#include "foundation/VQIdentifiers.h"
#include "support/VQTestBindings.h"

namespace
{
// An instrument over a preset whose `midi` element is given, with the reports it made.
struct MidiRig
{
    // The reporter is set before parsing, since reports made during the parse would otherwise be
    // missed. It captures this, so a rig must stay where it was built and not be copied or moved.
    explicit MidiRig (const juce::String& midiXml)
        : rig ("<Vantelmorrick><tags/>" + midiXml + "</Vantelmorrick>")
    {
        rig.instrument.setErrorReporter ([this] (const juce::String& text) { reports.add (text); });
        rig.instrument.parseMidiBindings();
    }

    // Returns the maps current at the time of the call. The shared pointer keeps that state alive
    // after newer maps replace it.
    std::shared_ptr<const VQBindingMaps> maps() const { return rig.instrument.getBindingMaps().writerView(); }
    juce::ValueTree midi() const { return rig.preset.getChildWithName (VQIds::midi); }

    VQTestBindings rig;
    juce::StringArray reports;
};

// One valid binding, repeated in the tests so that the size of a list tells which elements it came
// from.
const char* binding = R"(<binding level="instrument" type="amp" parameter="PAN"/>)";
} // namespace

TEST (VQMidiBindings, controllerElementsAreReadByNumber)
{
    // Fractions are cut off, so 64.7 is controller 64, and a missing number counts as 0. The range
    // is checked before cutting: 127.5 is refused although it would become 127. The lists hold
    // different numbers of bindings so that they can be told apart.
    MidiRig rig (juce::String ("<midi>") + R"(<cc number="200">)" + binding + R"(</cc>
        <cc number="64.7">)" +
                 binding + R"(</cc><cc>)" + binding + binding + R"(</cc>
        <cc number="1">)" +
                 binding + R"(</cc><cc number="1">)" + binding + binding + binding + R"(</cc>
        <cc number="-1"/><cc number="127.5"/></midi>)");

    const auto maps = rig.maps();
    EXPECT_EQ (rig.reports,
               juce::StringArray ({ "Invalid CC Number 200 in MIDI bindings.", "Invalid CC Number -1 in MIDI bindings.",
                                    "Invalid CC Number 127.5 in MIDI bindings." }));
    ASSERT_NE (maps->findControllerBindings (64), nullptr);
    EXPECT_EQ (maps->findControllerBindings (64)->size(), 1u);
    EXPECT_EQ (maps->findControllerBindings (0)->size(), 2u);
    EXPECT_EQ (maps->findControllerBindings (1)->size(), 3u); // the last element with the number wins
    // Controllers 64, 0 and 1 remain. A refused element leaves no empty entry behind.
    EXPECT_EQ (maps->controllerBindings.size(), 3u);
}

TEST (VQMidiBindings, noteElementsGiveRangesEventsAndReports)
{
    struct Case
    {
        const char* attributes;
        int low, high;
        bool onNoteOn, onNoteOff;
        const char* report;
    };
    // C3 is note 60 and C4 is 72. A reversed range keeps its order, and a missing note means 0.
    // Event names must match exactly, so "noteOn" refuses the whole element. Rows with a report
    // leave the loop before the other columns are read.
    for (const auto& c : {
             Case{ R"(note="C3-C4")", 60, 72, true, true, nullptr },
             Case{ R"(note="72-60")", 72, 60, true, true, nullptr },
             Case{ "", 0, 0, true, true, nullptr },
             Case{ R"(note="61" eventType="note_off")", 61, 61, false, true, nullptr },
             Case{ R"(note="61" eventType="note_on")", 61, 61, true, false, nullptr },
             Case{ R"(note="130")", -1, -1, false, false, "Invalid MIDI Note 130 in MIDI bindings." },
             Case{ R"(note="60" eventType="noteOn")", -1, -1, false, false,
                   "Invalid eventType noteOn in MIDI bindings." },
         })
    {
        SCOPED_TRACE (c.attributes);
        MidiRig rig (juce::String ("<midi><note ") + c.attributes + ">" + binding + "</note></midi>");
        const auto maps = rig.maps();
        if (c.report != nullptr)
        {
            EXPECT_TRUE (maps->noteMappings.empty());
            // Comparing the whole list also proves that a refused element is reported only once.
            EXPECT_EQ (rig.reports, juce::StringArray (c.report));
            continue;
        }
        ASSERT_EQ (maps->noteMappings.size(), 1u);
        const auto& m = *maps->noteMappings[0];
        EXPECT_EQ (m.lowNote, c.low);
        EXPECT_EQ (m.highNote, c.high);
        EXPECT_EQ (m.reactsToNoteOn, c.onNoteOn);
        EXPECT_EQ (m.reactsToNoteOff, c.onNoteOff);
        EXPECT_EQ (m.bindings.size(), 1u);
        EXPECT_TRUE (rig.reports.isEmpty());
    }
}

TEST (VQMidiBindings, swallowingNeedsAnEnabledNoteOnMapping)
{
    // Only the first element qualifies: 70 reacts to note-off alone, 80 is disabled and 90 does
    // not ask for swallowing. The range includes both ends, so 60 and 62 are swallowed while 59
    // and 63 pass.
    MidiRig rig (R"(<midi><note note="60-62" swallowNotes="1"/><note note="70" swallowNotes="1" eventType="note_off"/>
                   <note note="80" swallowNotes="1" enabled="0"/><note note="90"/></midi>)");
    const auto maps = rig.maps();
    for (int note : { 60, 61, 62 })
        EXPECT_TRUE (maps->shouldSwallowNote (note)) << note;
    for (int note : { 59, 63, 70, 80, 90 })
        EXPECT_FALSE (maps->shouldSwallowNote (note)) << note;
}

TEST (VQMidiBindings, mappingsKeepTheirUidAcrossEditsAndReplaceUnknownOnes)
{
    // The first element brings a uid that the instrument has not issued, the second has none. Both
    // end up with a generated one, written back into the tree.
    MidiRig rig (juce::String (R"(<midi><note note="60" _uid="notKnownYet"/><note note="61">)") + binding +
                 "</note></midi>");
    auto first = rig.midi().getChild (0), second = rig.midi().getChild (1);
    const auto uid = second[VQIds::sysUid].toString();
    EXPECT_EQ (uid.length(), 11);
    EXPECT_TRUE (juce::CharacterFunctions::isLetter (uid[0]));
    EXPECT_NE (first[VQIds::sysUid].toString(), "notKnownYet");

    // Held across the edits to show that a change publishes new maps instead of altering those a
    // reader may be using.
    const auto before = rig.maps();
    second.setProperty (VQIds::enabled, false, nullptr); // re-read through the instrument's listener
    EXPECT_FALSE (rig.maps()->noteMappings[1]->enabled);
    second.setProperty (VQIds::enabled, true, nullptr);

    const auto after = rig.maps();
    ASSERT_EQ (after->noteMappings.size(), 2u);
    EXPECT_EQ (after->noteMappings[1]->uid, uid);
    EXPECT_EQ (second[VQIds::sysUid].toString(), uid);
    // Still one binding after two re-reads: the mapping is replaced, not added to.
    EXPECT_EQ (after->noteMappings[1]->bindings.size(), 1u);
    // A reader that took the maps before the edits still sees them as they were.
    EXPECT_TRUE (before->noteMappings[1]->enabled);
    EXPECT_EQ (before->noteMappings[1]->bindings.size(), 1u);
}

TEST (VQMidiBindings, controllerLookupsInsertOnlyWhenAsked)
{
    MidiRig rig ("<midi/>");
    auto& instrument = rig.rig.instrument;
    // A lookup that finds nothing still returns a usable empty list, so callers need no null
    // check. Only the call with true leaves an entry in the maps.
    EXPECT_TRUE (instrument.getControllerBindings (20, false)->empty());
    EXPECT_EQ (rig.maps()->findControllerBindings (20), nullptr);
    EXPECT_TRUE (instrument.getControllerBindings (20, true)->empty());
    EXPECT_NE (rig.maps()->findControllerBindings (20), nullptr);

    // Registering a binding puts a new list in place of the old one, so this holder keeps the
    // empty list.
    const auto held = instrument.getControllerBindings (20, false);
    instrument.registerControllerBinding (20, juce::ValueTree::fromXml (binding));
    EXPECT_EQ (instrument.getControllerBindings (20, false)->size(), 1u);
    EXPECT_TRUE (held->empty()); // a list taken earlier does not change under its holder
}

TEST (VQMidiBindings, velocityBindingsAreParsedAndRebuilt)
{
    // Velocity elements are pooled, 2 + 1 = 3, unlike controller elements, where a later one
    // replaces an earlier one.
    MidiRig rig (juce::String ("<midi><velocity>") + binding + binding + "</velocity><velocity>" + binding +
                 "</velocity></midi>");
    EXPECT_EQ (rig.maps()->velocityBindings->size(), 3u);
    // Removing a binding rebuilds the pool from the tree, 1 + 1 = 2. Adding to the old list would
    // give 5.
    rig.midi().getChild (0).removeChild (0, nullptr);
    EXPECT_EQ (rig.maps()->velocityBindings->size(), 2u);
}
