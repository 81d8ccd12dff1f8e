/*
 * Checks what happens when a binding fires: which element of the preset gets which attribute, and
 * when a note sequence is started or stopped. ApplicationRig loads a small preset, puts one
 * binding at a time into it, parses it and applies it through the instrument. Results are read
 * from the preset tree, from the parsed binding maps, or from RecordingSequences, which stands in
 * for the sequence player. Two tests build their own setup, one for the names of repeated firings
 * and one for bindings that trigger each other.
 */
#include <gtest/gtest.h>

#include "foundation/VQIdentifiers.h"
#include "support/VQTestBindings.h"
#include "support/VQTestFolders.h"

#include <cmath>
#include <vector>

namespace
{
// The tests address these elements by position, so reordering or inserting one breaks them. The
// lead tag is on groups 1 and 2, and under midi the children are the cc at 0, the note at 1 and
// the velocities at 2 and 3.
const char* preset = R"(<Vantelmorrick>
    <tags><tag name="lead"/><tag name="pad"/></tags>
    <groups>
      <group tags="pad"/><group tags="lead"/><group tags="lead"/>
    </groups>
    <effects><effect type="Chorus"/><effect type="delay"/><effect type="reverb"/></effects>
    <buses><bus/></buses>
    <modulators><midiCC/><lfo/></modulators>
    <noteSequences><sequence/><sequence/><sequence/></noteSequences>
    <midi>
      <cc number="1"><binding level="instrument" type="amp" parameter="PAN"/></cc>
      <note note="60"><binding level="instrument" type="amp" parameter="PAN"/></note>
      <velocity><binding/></velocity><velocity><binding/></velocity>
    </midi>
  </Vantelmorrick>)";

struct Started
{
    juce::String name;
    bool start;
    int transpose;
    float velocityScale;
};

// Records what the application asks of the sequence manager.
struct RecordingSequences : VQBindingApplication::SequenceHost
{
    void startSequence (const VQBindingFields&, const VQSequenceTrigger& t, const juce::String& name) override
    {
        // Start and stop requests arrive through this same call and differ only in the start flag,
        // so stops are recorded in this list as well.
        started.push_back ({ name, t.start, t.transpose, t.velocityScale });
    }
    void stopAllSequences() override { ++stopAlls; }

    std::vector<Started> started;
    int stopAlls = 0;
};

struct ApplicationRig
{
    ApplicationRig() { rig.instrument.getBindingApplication().setSequenceHost (&sequences); }
    // Members are destroyed in reverse order, so the recorder goes before the instrument in rig.
    // Clearing the host first keeps the instrument from holding a pointer to a dead object.
    ~ApplicationRig() { rig.instrument.getBindingApplication().setSequenceHost (nullptr); }

    void apply (const juce::String& xml, double value = 0.5, BindingSource source = BindingSource::control,
                int eventNumber = 0)
    {
        // One scratch element is reused for all calls. It is created again if a test has removed
        // it, as targetsThatDoNotMatchStayUntouched does after every binding.
        element = rig.preset.getChildWithName ("scratch");
        if (! element.isValid())
        {
            element = juce::ValueTree ("scratch");
            rig.preset.appendChild (element, nullptr);
        }
        // Dropping the previous binding keeps the current one at child 0, where it is parsed from.
        element.removeAllChildren (nullptr);
        element.appendChild (juce::ValueTree::fromXml (xml), nullptr);
        VQBinding binding (rig.instrument);
        binding.parse (element.getChild (0));
        // The value is given on a range of 0 to 1, so the default of 0.5 is its middle.
        rig.instrument.applyBinding (binding, value, 0.0f, 1.0f, source, eventNumber);
    }

    juce::ValueTree child (const juce::Identifier& top, int index) const
    {
        return rig.preset.getChildWithName (top).getChild (index);
    }

    VQTestBindings rig{ preset };
    RecordingSequences sequences;
    juce::ValueTree element;
};
} // namespace

TEST (VQBindingApplication, levelsWriteTheirTargetsAttributes)
{
    struct Case
    {
        const char* xml;
        const char* top;
        int index;
        const char* attribute;
        juce::var expected;
    };
    // The same parameter can land on different attributes: AMP_VOLUME writes modVolume on a group
    // but volume at instrument level. ENABLED on a group turns 0.5 into true, while the other
    // cases store the number as it is.
    for (const auto& c : {
             Case{ R"(<binding level="group" type="amp" groupIndex="1" parameter="AMP_VOLUME"/>)", "groups", 1,
                   "modVolume", 0.5 },
             Case{ R"(<binding level="group" type="amp" groupIndex="1" parameter="ENABLED"/>)", "groups", 1, "enabled",
                   true },
             Case{ R"(<binding level="instrument" type="amp" parameter="AMP_VOLUME"/>)", "", -1, "volume", 0.5 },
             Case{ R"(<binding level="tag" type="amp" identifier="pad" parameter="TAG_VOLUME"/>)", "tags", 1, "volume",
                   0.5 },
             Case{ R"(<binding level="bus" type="amp" busIndex="0" parameter="OUTPUT_2_TARGET"/>)", "buses", 0,
                   "output2Target", 0.5 },
             Case{ R"(<binding level="instrument" type="effect" effectIndex="1" parameter="FX_WET_LEVEL"/>)", "effects",
                   1, "wetLevel", 0.5 },
             Case{ R"(<binding level="instrument" type="modulator" modulatorIndex="1" parameter="FREQUENCY"/>)",
                   "modulators", 1, "frequency", 0.5 },
             Case{ R"(<binding level="instrument" type="note_sequence" seqIndex="2" parameter="RATE"/>)",
                   "noteSequences", 2, "rate", 0.5 },
         })
    {
        SCOPED_TRACE (c.xml);
        ApplicationRig rig;
        rig.apply (c.xml);
        // An index of -1 stands for the groups element itself, which carries the instrument's own
        // volume.
        const auto target = c.index < 0 ? rig.rig.preset.getChildWithName (VQIds::groups)
                                        : rig.child (juce::Identifier (c.top), c.index);
        EXPECT_EQ (target[c.attribute], c.expected);
        // A note_sequence binding with a parameter, here RATE, only writes the attribute and
        // starts nothing.
        EXPECT_TRUE (rig.sequences.started.empty());
    }
}

TEST (VQBindingApplication, targetsThatDoNotMatchStayUntouched)
{
    ApplicationRig rig;
    // A deep copy taken once the preset is loaded, so only changes made by the bindings can show
    // up as differences.
    const auto before = rig.rig.preset.createCopy();
    // Reasons vary: a disabled binding, a group binding with neither index nor tags, a tag that
    // does not exist, or a parameter meant for another effect. Effect 1 is a delay and ignores the
    // reverb's wet level, while effect 2 is the reverb and ignores the plain one.
    for (const auto* xml : {
             R"(<binding enabled="0" level="instrument" type="amp" parameter="AMP_VOLUME"/>)",
             R"(<binding level="group" type="amp" parameter="AMP_VOLUME"/>)",
             R"(<binding level="instrument" type="effect" effectIndex="0" parameter="FX_MIX"/>)", // "Chorus"
             R"(<binding level="instrument" type="effect" effectIndex="1" parameter="FX_REVERB_WET_LEVEL"/>)",
             R"(<binding level="instrument" type="effect" effectIndex="2" parameter="FX_WET_LEVEL"/>)",
             R"(<binding level="instrument" type="modulator" modulatorIndex="0" parameter="MOD_AMOUNT"/>)",
             R"(<binding level="bus" type="effect" busIndex="0" effectIndex="0" parameter="ENABLED"/>)",
             R"(<binding level="tag" type="amp" identifier="nobody" parameter="TAG_VOLUME"/>)",
         })
    {
        SCOPED_TRACE (xml);
        rig.apply (xml);
        // The scratch element is itself a change to the preset and must go before the comparison.
        rig.rig.preset.removeChild (rig.rig.preset.getChildWithName ("scratch"), nullptr);
        EXPECT_TRUE (rig.rig.preset.isEquivalentTo (before));
    }
}

TEST (VQBindingApplication, groupsAreSelectedByIndexOrTags)
{
    ApplicationRig rig;
    rig.apply (R"(<binding level="group" type="amp" tags="lead" parameter="ENV_ATTACK"/>)", 0.25);
    rig.apply (R"(<binding level="group" type="amp" tags="lead" parameter="LOOP_START"/>)", 0.75);
    EXPECT_FALSE (rig.child (VQIds::groups, 0).hasProperty ("attack"));
    // Tags can select several groups, and ENV_ATTACK is written to both groups tagged lead.
    EXPECT_EQ (rig.child (VQIds::groups, 1)["attack"], juce::var (0.25));
    EXPECT_EQ (rig.child (VQIds::groups, 2)["attack"], juce::var (0.25));
    EXPECT_EQ (rig.child (VQIds::groups, 1)["loopStart"], juce::var (0.75));
    // LOOP_START stops at the first matching group, so group 2 stays without it.
    EXPECT_FALSE (rig.child (VQIds::groups, 2).hasProperty ("loopStart"));

    // A group effect binding adds the missing `effects` element, even with no effect to write.
    rig.apply (R"(<binding level="group" type="effect" groupIndex="0" effectIndex="3" parameter="ENABLED"/>)");
    EXPECT_TRUE (rig.child (VQIds::groups, 0).getChildWithName (VQIds::effects).isValid());

    rig.apply (R"(<binding level="tag" type="amp" identifier="lead" parameter="TAG_ENABLED"/>)", 0.0);
    // A group's ENABLED is converted to a boolean, but TAG_ENABLED keeps the number it was given.
    EXPECT_TRUE (rig.child (VQIds::tags, 0)[VQIds::enabled].isDouble()); // as is: 0, not false
}

TEST (VQBindingApplication, noteSequenceBindingsStartAndStopByTriggerAndName)
{
    ApplicationRig rig;
    const auto* keyed = R"(<binding level="instrument" type="note_sequence" seqIndex="2" seqTranspose="3"/>)";
    // With no trigger behavior set, the source decides: note-on starts the sequence and note-off
    // stops it. The player name is built from the note number and the sequence index.
    rig.apply (keyed, 1.0, BindingSource::noteOn, 60);
    rig.apply (keyed, 1.0, BindingSource::noteOff, 60);
    rig.apply (R"(<binding level="instrument" type="note_sequence" seqIndex="2" seqTriggerBehavior="on"
                   seqTransposeWithRootNote="C3" seqTrackMidiInputVelocity="0.5"/>)",
               0.5, BindingSource::noteOff, 64);
    rig.apply (R"(<binding level="instrument" type="note_sequence" seqIndex="0" seqPlayerIdentifier="knob"
                   seqTriggerBehavior="off"/>)");
    // The preset has three sequences, so index 9 matches none and must reach the host neither as a
    // start nor as a stop.
    rig.apply (R"(<binding level="instrument" type="note_sequence" seqIndex="9"/>)");
    rig.apply (R"(<binding level="instrument" type="amp" parameter="ALL_NOTES_OFF"/>)");

    // Four of the six calls reach startSequence; the other two are the bad index and
    // ALL_NOTES_OFF, which goes to stopAllSequences.
    ASSERT_EQ (rig.sequences.started.size(), 4u);
    const auto& s = rig.sequences.started;
    EXPECT_EQ (s[0].name, "MIDI_NOTE_60_SEQUENCE_2");
    EXPECT_TRUE (s[0].start);
    EXPECT_EQ (s[0].transpose, 3);
    EXPECT_FALSE (s[1].start);
    EXPECT_EQ (s[2].name, "MIDI_NOTE_64_SEQUENCE_2");
    // This binding was fired by a note-off, but its explicit "on" takes precedence over the
    // source.
    EXPECT_TRUE (s[2].start);
    // Root note C3 counts as note 60, so 64 - 60 = 4.
    EXPECT_EQ (s[2].transpose, 4);               // played note minus the root note
    EXPECT_FLOAT_EQ (s[2].velocityScale, 0.75f); // 0.5 x 0.5 + (1 - 0.5)
    EXPECT_EQ (s[3].name, "knob");
    EXPECT_FALSE (s[3].start);
    EXPECT_EQ (rig.sequences.stopAlls, 1);
}

// Without a seqPlayerIdentifier each firing used to run under a new random name, so every press
// started another player and none was ever stopped.
TEST (VQBindingApplication, aBindingWithoutPlayerNameKeepsOneNameForItsLife)
{
    ApplicationRig rig;
    auto state = juce::ValueTree::fromXml (R"(<state>
        <binding level="instrument" type="note_sequence" seqIndex="1" seqTriggerBehavior="on"/>
        <binding level="instrument" type="note_sequence" seqIndex="1" seqTriggerBehavior="on"/></state>)");
    rig.rig.preset.appendChild (state, nullptr);
    for (int press = 0; press < 3; ++press)
        for (const auto& element : state)
        {
            // A new VQBinding is parsed for every press, so the name cannot live in that object
            // alone; it has to stay with the preset element.
            VQBinding binding (rig.rig.instrument);
            binding.parse (element);
            rig.rig.instrument.applyBinding (binding, 1.0, 0.0f, 1.0f, BindingSource::control, 0);
        }
    const auto& s = rig.sequences.started;
    ASSERT_EQ (s.size(), 6u);
    // The two bindings fire in turn, so even entries come from the first and odd entries from the
    // second. Both play sequence 1, yet their names must differ or one would stop the other's
    // player.
    EXPECT_EQ (s[0].name, s[2].name);
    EXPECT_EQ (s[0].name, s[4].name);
    EXPECT_EQ (s[1].name, s[5].name);
    EXPECT_NE (s[0].name, s[1].name);
    // The generated name must not be written into the preset as if its author had chosen it.
    EXPECT_FALSE (state.getChild (0).hasProperty (VQIds::seqPlayerIdentifier));
}

// Two knobs that set each other's value, doubling it on the way, would feed each other forever.
TEST (VQBindingApplication, bindingsThatFeedEachOtherStopAtTheDepthLimit)
{
    const VQTestFolders scratch;
    const auto logged = [] { return VQLogLinesContaining ("bindings in this preset feed each other").size(); };
    // Counted beforehand, so that only lines added by this test matter at the end.
    const auto linesBefore = logged();
    VQTestBindings rig (R"(<Vantelmorrick><ui><tab>
        <control><binding level="ui" type="control" controlIndex="1" parameter="VALUE" factor="2"/></control>
        <control><binding level="ui" type="control" controlIndex="0" parameter="VALUE" factor="2"/></control>
      </tab></ui></Vantelmorrick>)");
    auto a = rig.instrument.getUiTree().getChild (0).getChild (0);
    const auto b = rig.instrument.getUiTree().getChild (0).getChild (1);

    a.setProperty (VQIds::value, 1.0, nullptr);
    // Each firing doubles the value and writes the other control. With a limit of 4, for example,
    // 1 would become b = 2, a = 4, b = 8, a = 16, leaving a at 2^4 and b at 2^3. The last write
    // lands on a, so the expectation needs an even limit.
    EXPECT_EQ ((double) a[VQIds::value], std::pow (2.0, VQBindingApplication::maxDepth));
    EXPECT_EQ ((double) b[VQIds::value], std::pow (2.0, VQBindingApplication::maxDepth - 1));

    // JUCE reports no change when a property is set to the value it already has. Starting from 3
    // avoids that, as 3 x 2^k never equals a power of two left by the first chain.
    a.setProperty (VQIds::value, 3.0, nullptr);
    EXPECT_EQ ((double) a[VQIds::value], 3.0 * std::pow (2.0, VQBindingApplication::maxDepth))
        << "the limit leaves no depth behind";
    // One line for each chain that was cut off, not one for each step.
    EXPECT_EQ (logged(), linesBefore + 2);
}

TEST (VQBindingApplication, midiLevelEditsNoteMappingsAndOtherBindings)
{
    ApplicationRig rig;
    const auto midi = rig.rig.preset.getChildWithName (VQIds::midi);
    rig.apply (R"(<binding level="midi" type="note" midiElementIndex="1" parameter="ENABLED"/>)", 0.0);
    EXPECT_EQ (midi.getChild (1)[VQIds::enabled], juce::var (false));
    // The edit reaches the parsed mapping as well as the tree, so the running instrument follows
    // it.
    EXPECT_FALSE (rig.rig.instrument.getBindingMaps().writerView()->noteMappings[0]->enabled);

    // A cc_binding whose element is a `note` changes nothing.
    rig.apply (R"(<binding level="midi" type="cc_binding" midiElementIndex="1" bindingIndex="0" parameter="ENABLED"/>)",
               0.0);
    EXPECT_FALSE (midi.getChild (1).getChild (0).hasProperty (VQIds::enabled));

    // Linear translation gives 0.75 x 4 = 3, and the word for mode 3, "random", is stored instead
    // of the number.
    rig.apply (R"(<binding level="midi" type="note_binding" midiElementIndex="1" bindingIndex="0"
                   parameter="SEQ_LOOP_MODE" translation="linear" translationOutputMin="0" translationOutputMax="4"/>)",
               0.75);
    EXPECT_EQ (midi.getChild (1).getChild (0)[VQIds::seqLoopMode], juce::var ("random"));
    // Here 0.5 x 2 = 1, which selects the trigger word "off".
    rig.apply (R"(<binding level="midi" type="note_binding" midiElementIndex="1" bindingIndex="0"
                   parameter="SEQ_TRIGGER_BEHAVIOR" translation="linear" translationOutputMin="0"
                   translationOutputMax="2"/>)",
               0.5);
    EXPECT_EQ (midi.getChild (1).getChild (0)[VQIds::seqTriggerBehavior], juce::var ("off"));
    rig.apply (R"(<binding level="midi" type="note_binding" midiElementIndex="1" bindingIndex="0"
                   parameter="SEQ_LOOP_MODE" translation="fixed_value" translationValue="reverse"/>)");
    // Fetched only after all three edits, so it shows what the instrument parsed from the final
    // words: "reverse" has replaced "random".
    const auto& edited = rig.rig.instrument.getBindingMaps().writerView()->noteMappings[0]->bindings[0];
    EXPECT_EQ (edited.seqLoopMode, SeqLoopMode::reverse) << "the words written are words the parser reads";
    EXPECT_EQ (edited.seqTriggerBehavior, SeqTriggerBehavior::off);

    rig.apply (R"(<binding level="midi" type="velocity_binding" bindingIndex="0" parameter="SEQ_TRANSPOSE"
                   translation="linear" translationOutputMin="0" translationOutputMax="12"/>)",
               0.5);
    // 0.5 x 12 = 6. With no midiElementIndex given, the binding edits the first velocity element
    // and leaves the second alone.
    EXPECT_EQ (midi.getChild (2).getChild (0)[VQIds::seqTranspose], juce::var (6));
    EXPECT_FALSE (midi.getChild (3).getChild (0).hasProperty (VQIds::seqTranspose));
}
