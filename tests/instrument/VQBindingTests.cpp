/*
 * Parses binding elements written as short XML texts and compares the fields of the resulting
 * record with expected values. Several tests are tables: a row holds the attribute text and what
 * it must give, and one loop parses and compares. A parse can also change the instrument, because
 * tag names it does not know are created there, so texts parsed on one instrument build on each
 * other. The last test separates three ways to hold a binding: attached with setTree it follows
 * its element, while a single parse or a copy keeps its values.
 */
#include <gtest/gtest.h>

#include "foundation/VQIdentifiers.h"
#include "instrument/VQSampleTag.h"
#include "support/VQTestBindings.h"

#include <functional>
#include <set>
#include <vector>

// Parameter names match in either case, as `fx_mix` and `Output_4_Target` show, while level and
// type words must be written exactly. The words `control` and `labeled_knob` share one type code,
// so a parsed record cannot tell which of them the element used.
TEST (VQBinding, levelTypeAndParameterWordsGiveTheirCodes)
{
    VQTestBindings t;
    struct Case
    {
        const char* attributes;
        BindingLevel level;
        BindingType type;
        BindingParameter parameter;
    };
    const Case cases[] = {
        { R"(level="bus" type="amp" parameter="BUS_VOLUME")", BindingLevel::bus, BindingType::amp,
          BindingParameter::busVolume },
        { R"(level="group" type="effect" parameter="fx_mix")", BindingLevel::group, BindingType::effect,
          BindingParameter::fxMix },
        { R"(level="instrument" type="general" parameter="Output_4_Target")", BindingLevel::instrument,
          BindingType::general, BindingParameter::output4Target },
        { R"(level="midi" type="note_binding" parameter="ENABLED")", BindingLevel::midi, BindingType::noteBinding,
          BindingParameter::enabled },
        { R"(level="tag" type="cc_binding" parameter="TAG_VOLUME")", BindingLevel::tag, BindingType::ccBinding,
          BindingParameter::tagVolume },
        { R"(level="ui" type="labeled_knob" parameter="VALUE")", BindingLevel::ui, BindingType::labeledKnob,
          BindingParameter::value },
        { R"(level="ui" type="control" parameter="Y_VALUE")", BindingLevel::ui, BindingType::labeledKnob,
          BindingParameter::yValue },
        { R"(type="button_state_binding" parameter="FX_FILTER_GAIN")", BindingLevel::none,
          BindingType::buttonStateBinding, BindingParameter::fxFilterGain },
        { R"(type="keyboard_color" parameter="FX_FILTER_Q")", BindingLevel::none, BindingType::keyboardColor,
          BindingParameter::fxFilterQ },
        { R"(type="modulator" parameter="LOOP_START")", BindingLevel::none, BindingType::modulator,
          BindingParameter::loopStart },
        { R"(type="note" parameter="LOOP_END")", BindingLevel::none, BindingType::note, BindingParameter::loopEnd },
        { R"(type="note_sequence" parameter="ALL_NOTES_OFF")", BindingLevel::none, BindingType::noteSequence,
          BindingParameter::allNotesOff },
        { R"(type="velocity_binding" parameter="SEQ_TRIGGER_BEHAVIOR")", BindingLevel::none,
          BindingType::velocityBinding, BindingParameter::seqTriggerBehavior },
        // Levels and types are exact words; unknown texts and missing attributes give 0.
        { R"(level="Bus" type="Amp" parameter="BUS VOLUME")", BindingLevel::none, BindingType::none,
          BindingParameter::none },
        { R"(level=" bus" type="labeledKnob" parameter="FX_MIX ")", BindingLevel::none, BindingType::none,
          BindingParameter::none },
        { "", BindingLevel::none, BindingType::none, BindingParameter::none },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        const auto b = t.parse ("<binding " + juce::String (c.attributes) + "/>");
        EXPECT_EQ (b.level, c.level);
        EXPECT_EQ (b.type, c.type);
        EXPECT_EQ (b.parameter, c.parameter);
    }
}

// Goes from code to name and back again, so a name shared by two codes fails: the lookup can
// return just one of them. The name goes back in lower case, which also proves that the lookup
// ignores case.
TEST (VQBinding, everyParameterNameHasItsOwnCode)
{
    std::set<int> codes;
    for (int code = 1; code <= 89; ++code)
    {
        const auto name = VQBindingCodes::nameOf ((BindingParameter) code);
        // Code 35 is a gap in the numbering and must have an empty name. Skipping it here leaves
        // 89 - 1 = 88 codes for the count after the loop.
        if (code == 35)
        {
            EXPECT_TRUE (name.isEmpty());
            continue;
        }
        SCOPED_TRACE (code);
        ASSERT_TRUE (name.isNotEmpty());
        EXPECT_EQ (name, name.toUpperCase());
        EXPECT_EQ ((int) VQBindingCodes::parameterFromName (name.toLowerCase()), code);
        codes.insert (code);
    }
    EXPECT_EQ (codes.size(), 88u);

    // The output pairs run without a gap: volume n at 51 + 2n (past 59 too), target right after it.
    for (int n = 1; n <= 8; ++n)
    {
        SCOPED_TRACE (n);
        // For n = 4 this gives 59 and 60, for n = 5 it gives 61 and 62, and n = 8 ends at 67 and
        // 68.
        const auto volume = VQBindingCodes::parameterFromName ("OUTPUT_" + juce::String (n) + "_VOLUME");
        EXPECT_EQ ((int) volume, 51 + 2 * n);
        EXPECT_EQ ((int) VQBindingCodes::parameterFromName ("OUTPUT_" + juce::String (n) + "_TARGET"), 52 + 2 * n);
    }
}

// The `position` attribute stands in for a specific index when that index is not given. Which
// index it fills depends on level and type: an effect on a group takes it as effectIndex, a
// general binding there as groupIndex. An index attribute of its own wins, and -1 marks an index
// that nothing has set.
TEST (VQBinding, indicesAndTheLegacyPosition)
{
    VQTestBindings t;
    struct Indices
    {
        int bus, control, effect, group, modulator;
    };
    struct Case
    {
        const char* attributes;
        Indices expected;
    };
    // Numbers are read leniently: `abc` becomes 0, which is a real index and not the unset -1, and
    // `12.9` is cut to 12. An explicit index of 0 still beats a position of 2.
    const Case cases[] = {
        { R"(level="bus" type="amp" position="3")", { 3, -1, -1, -1, -1 } },
        { R"(level="bus" type="amp" position="3" busIndex="1")", { 1, -1, -1, -1, -1 } },
        { R"(level="group" type="effect" position="2")", { -1, -1, 2, -1, -1 } },
        { R"(level="instrument" type="effect" position="2" effectIndex="0")", { -1, -1, 0, -1, -1 } },
        { R"(level="instrument" type="amp" position="1")", { -1, -1, -1, 1, -1 } },
        { R"(level="group" type="general" position="4")", { -1, -1, -1, 4, -1 } },
        { R"(level="group" type="modulator" position="5")", { -1, -1, -1, -1, 5 } },
        { R"(level="ui" type="control" position="6")", { -1, 6, -1, -1, -1 } },
        // One position can fill two indices.
        { R"(level="bus" type="labeled_knob" position="7")", { 7, 7, -1, -1, -1 } },
        // Only its own level and type let a position through.
        { R"(level="bus" type="effect" position="2")", { 2, -1, -1, -1, -1 } },
        { R"(level="tag" type="amp" position="2")", { -1, -1, -1, -1, -1 } },
        { R"(level="midi" type="modulator" position="2")", { -1, -1, -1, -1, -1 } },
        { R"(level="bus" position="abc")", { 0, -1, -1, -1, -1 } },
        { R"(level="bus" position="12.9")", { 12, -1, -1, -1, -1 } },
        { R"(busIndex="4" controlIndex="5" effectIndex="6" groupIndex="7" modulatorIndex="8")", { 4, 5, 6, 7, 8 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        const auto b = t.parse ("<binding " + juce::String (c.attributes) + "/>");
        EXPECT_EQ (b.busIndex, c.expected.bus);
        EXPECT_EQ (b.controlIndex, c.expected.control);
        EXPECT_EQ (b.effectIndex, c.expected.effect);
        EXPECT_EQ (b.groupIndex, c.expected.group);
        EXPECT_EQ (b.modulatorIndex, c.expected.modulator);
    }

    // The note index has two spellings, and midiElementIndex takes precedence when both are
    // present: 4 and 7 together give 4.
    struct NoteCase
    {
        const char* attributes;
        int noteIndex;
    };
    for (const auto& c : { NoteCase{ R"(midiElementIndex="4" noteIndex="7")", 4 }, NoteCase{ R"(noteIndex="7")", 7 },
                           NoteCase{ "", -1 } })
        EXPECT_EQ (t.parse ("<binding " + juce::String (c.attributes) + "/>").noteIndex, c.noteIndex) << c.attributes;
}

// Covers out-of-range numbers as well as words that match nothing. Numbers are pulled to the
// nearest limit, while an unknown word gives the same value as a missing attribute.
TEST (VQBinding, modulationAndSequenceSettingsWithDefaultsAndClamps)
{
    VQTestBindings t;

    // An element without attributes shows the starting values. The indices start at -1 for unset,
    // whereas factor and seqPlaybackRate start at 1.
    const auto defaults = t.parse ("<binding/>");
    EXPECT_TRUE (defaults.enabled);
    EXPECT_EQ (defaults.modAmount, 0.0f);
    EXPECT_EQ (defaults.modBehavior, ModBehavior::replace);
    EXPECT_EQ (defaults.factor, 1.0f);
    EXPECT_EQ (defaults.bindingIndex, -1);
    EXPECT_EQ (defaults.colorIndex, -1);
    EXPECT_EQ (defaults.stateIndex, -1);
    EXPECT_EQ (defaults.seqIndex, -1);
    EXPECT_EQ (defaults.seqLoopMode, SeqLoopMode::once) << "not forward";
    EXPECT_EQ (defaults.seqTriggerBehavior, SeqTriggerBehavior::midiKey);
    EXPECT_TRUE (defaults.seqFollowGlobalTempo);
    EXPECT_EQ (defaults.seqPlaybackRate, 1.0f);
    EXPECT_EQ (defaults.seqTrackMidiInputVelocity, 1.0f);
    EXPECT_EQ (defaults.seqTranspose, 0);
    EXPECT_EQ (defaults.seqTransposeWithRootNote, -1);
    EXPECT_EQ (defaults.numTags, 0);

    struct Case
    {
        const char* attributes;
        std::function<void (const VQBinding&)> check;
    };
    // modAmount is held within -1..1, so 2 becomes 1 and -3 becomes -1; seqPlaybackRate is held
    // within 0.001..8096, so a rate of 0 does not come out as zero. The velocity setting passes
    // 1.5 unchanged. `C3` and `64` show that a root note can be a name or a number, with C3 as 60.
    // Mode words need exact case, and a bare `2` is no loop mode.
    const Case cases[] = {
        { R"(modAmount="2")", [] (auto& b) { EXPECT_EQ (b.modAmount, 1.0f); } },
        { R"(modAmount="-3")", [] (auto& b) { EXPECT_EQ (b.modAmount, -1.0f); } },
        { R"(modAmount="0.25")", [] (auto& b) { EXPECT_EQ (b.modAmount, 0.25f); } },
        { R"(modBehavior="add")", [] (auto& b) { EXPECT_EQ (b.modBehavior, ModBehavior::add); } },
        { R"(modBehavior="multiply")", [] (auto& b) { EXPECT_EQ (b.modBehavior, ModBehavior::multiply); } },
        { R"(modBehavior="Add")", [] (auto& b) { EXPECT_EQ (b.modBehavior, ModBehavior::replace); } },
        { R"(seqPlaybackRate="0")", [] (auto& b) { EXPECT_EQ (b.seqPlaybackRate, 0.001f); } },
        { R"(seqPlaybackRate="10000")", [] (auto& b) { EXPECT_EQ (b.seqPlaybackRate, 8096.0f); } },
        { R"(seqLoopMode="forward")", [] (auto& b) { EXPECT_EQ (b.seqLoopMode, SeqLoopMode::forward); } },
        { R"(seqLoopMode="reverse")", [] (auto& b) { EXPECT_EQ (b.seqLoopMode, SeqLoopMode::reverse); } },
        { R"(seqLoopMode="random")", [] (auto& b) { EXPECT_EQ (b.seqLoopMode, SeqLoopMode::random); } },
        { R"(seqLoopMode="random_no_repeat")",
          [] (auto& b) { EXPECT_EQ (b.seqLoopMode, SeqLoopMode::randomNoRepeat); } },
        { R"(seqLoopMode="2")", [] (auto& b) { EXPECT_EQ (b.seqLoopMode, SeqLoopMode::once); } },
        { R"(seqTriggerBehavior="on")", [] (auto& b) { EXPECT_EQ (b.seqTriggerBehavior, SeqTriggerBehavior::on); } },
        { R"(seqTriggerBehavior="off")", [] (auto& b) { EXPECT_EQ (b.seqTriggerBehavior, SeqTriggerBehavior::off); } },
        { R"(seqTriggerBehavior="ON")",
          [] (auto& b) { EXPECT_EQ (b.seqTriggerBehavior, SeqTriggerBehavior::midiKey); } },
        { R"(seqTransposeWithRootNote="C3")", [] (auto& b) { EXPECT_EQ (b.seqTransposeWithRootNote, 60); } },
        { R"(seqTransposeWithRootNote="64")", [] (auto& b) { EXPECT_EQ (b.seqTransposeWithRootNote, 64); } },
        { R"(seqTranspose="-5" seqIndex="2")",
          [] (auto& b)
          {
              EXPECT_EQ (b.seqTranspose, -5);
              EXPECT_EQ (b.seqIndex, 2);
          } },
        { R"(seqTrackMidiInputVelocity="1.5")", [] (auto& b) { EXPECT_EQ (b.seqTrackMidiInputVelocity, 1.5f); } },
        { R"(seqFollowGlobalTempo="false" enabled="0")",
          [] (auto& b)
          {
              // Both flags default to true, so false here proves that the attributes were read,
              // one from the word `false` and the other from `0`.
              EXPECT_FALSE (b.seqFollowGlobalTempo);
              EXPECT_FALSE (b.enabled);
          } },
        { R"(factor="2.5" identifier="cutoff" stateIndex="3")",
          [] (auto& b)
          {
              EXPECT_EQ (b.factor, 2.5f);
              EXPECT_EQ (b.identifier, "cutoff");
              EXPECT_EQ (b.stateIndex, 3);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        c.check (t.parse ("<binding " + juce::String (c.attributes) + "/>"));
    }
}

TEST (VQBinding, sequencePlayerNameIsDrawnAfreshUnlessGiven)
{
    VQTestBindings t;
    const auto element = VQTestPresets::fromXml ("<binding type=\"note_sequence\"/>");

    // One record is parsed twice here, and the second call, without an argument, reads the element
    // that the first one left in it. The name is copied in between, because the second parse
    // overwrites the field.
    VQBinding b (t.instrument);
    b.parse (element);
    const auto first = b.seqPlayerIdentifier;
    b.parse();
    EXPECT_EQ (first.length(), 11);
    EXPECT_NE (b.seqPlayerIdentifier, first);

    EXPECT_EQ (t.parse (R"(<binding seqPlayerIdentifier="arp"/>)").seqPlayerIdentifier, "arp");
}

// Tag indices come out in the order of the attribute, not of the instrument, and the instrument
// keeps the tags created by earlier parses in this test. That is why the expected indices depend
// on the order of the statements.
TEST (VQBinding, tagNamesAreLookedUpOrCreatedInOrder)
{
    // Gives drums index 0 and Bass index 1, so the first newly created tag gets 2.
    VQTestBindings t (R"(<Vantelmorrick><tags><tag name="drums"/><tag name="Bass"/></tags></Vantelmorrick>)");
    const auto tagsOf = [] (const VQBinding& b)
    { return std::vector<int> (b.tagIndices.begin(), b.tagIndices.begin() + b.numTags); };

    EXPECT_EQ (tagsOf (t.parse (R"(<binding tags="Bass,drums"/>)")), (std::vector<int>{ 1, 0 }));

    // A new name creates its tag; an empty name between two commas is looked up too, and names
    // are taken untrimmed and case-sensitively.
    EXPECT_EQ (tagsOf (t.parse (R"(<binding tags="bass,,drums, drums"/>)")), (std::vector<int>{ 2, 3, 0, 4 }));
    // Two tags from the preset and three new ones. This must hold before the pointers from getTag
    // are dereferenced.
    ASSERT_EQ (t.instrument.getNumTags(), 5);
    EXPECT_EQ (t.instrument.getTag (2)->getName(), "bass");
    EXPECT_EQ (t.instrument.getTag (3)->getName(), "");
    EXPECT_EQ (t.instrument.getTag (4)->getName(), " drums");
    // A created tag is also added to the tags tree, so the tree and the list of tags stay equally
    // long.
    EXPECT_EQ (t.instrument.getTagsTree().getNumChildren(), 5);

    // A comma inside double quotes does not split.
    EXPECT_EQ (t.parse (R"(<binding tags="&quot;a,b&quot;,drums"/>)").numTags, 2);
    // An empty attribute means no tags at all, unlike an empty name between commas, which counts
    // as one.
    EXPECT_EQ (t.parse (R"(<binding tags=""/>)").numTags, 0);
}

// Joins t0 to t129 into one attribute. The instrument starts without tags, so a kept tag has its
// own number as index, and t128 and t129 must leave no trace in the record or in the instrument.
TEST (VQBinding, tagsPastThe128thAreDroppedAndCreateNothing)
{
    VQTestBindings t;
    juce::StringArray names;
    for (int i = 0; i < 130; ++i)
        names.add ("t" + juce::String (i));

    const auto b = t.parse ("<binding tags=\"" + names.joinIntoString (",") + "\"/>");

    ASSERT_EQ (b.numTags, 128);
    EXPECT_EQ (b.tagIndices[127], 127);
    EXPECT_EQ (t.instrument.getNumTags(), 128);
    EXPECT_EQ (t.instrument.findTagIndex ("t128"), -1);
}

// All three records refer to the same element, since a juce::ValueTree is a handle to shared data.
// What differs is listening: setTree registers the record for changes, parse reads once, and a
// copy takes the values without the registration.
TEST (VQBinding, attachedRecordFollowsItsElementAndCopiesDoNot)
{
    VQTestBindings t;
    auto element = VQTestPresets::fromXml (R"(<binding level="group" parameter="AMP_VOLUME" tags="a,b"/>)");

    VQBinding attached (t.instrument);
    attached.setTree (element);
    const VQBinding copy (attached);
    VQBinding singleFiring (t.instrument);
    singleFiring.parse (element);

    element.setProperty (VQIds::tags, "c", nullptr);
    element.setProperty (VQIds::parameter, "pan", nullptr);

    EXPECT_EQ (attached.parameter, BindingParameter::pan);
    ASSERT_EQ (attached.numTags, 1) << "the new tags only, not added to the old ones";
    // The index is asked for by name, because a and b already took places in the instrument when
    // the element was first read.
    EXPECT_EQ (attached.tagIndices[0], t.instrument.findTagIndex ("c"));

    for (const auto* unchanged : std::initializer_list<const VQBinding*>{ &copy, &singleFiring })
    {
        EXPECT_FALSE (unchanged->isListening());
        EXPECT_EQ (unchanged->parameter, BindingParameter::ampVolume);
        EXPECT_EQ (unchanged->numTags, 2);
        EXPECT_EQ (unchanged->getElement(), element);
    }

    // Another element's changes are not this record's business; taking a new element drops the old.
    auto other = VQTestPresets::fromXml (R"(<binding parameter="TEXT"/>)");
    attached.setTree (other);
    element.setProperty (VQIds::parameter, "VALUE", nullptr);
    EXPECT_EQ (attached.parameter, BindingParameter::text);
    other.setProperty (VQIds::parameter, "COLOR", nullptr);
    EXPECT_EQ (attached.parameter, BindingParameter::color);

    VQBinding assigned (t.instrument);
    // Assignment behaves like copying: the values are taken over, the registration is not. The
    // SHAPE written next reaches attached alone, while assigned stays at COLOR.
    assigned = attached;
    other.setProperty (VQIds::parameter, "SHAPE", nullptr);
    EXPECT_EQ (assigned.parameter, BindingParameter::color);
    EXPECT_EQ (attached.parameter, BindingParameter::shape);
}
