/*
 * Checks how SFZ text and files turn into a preset tree by comparing element types and attributes
 * as flat strings. Text goes through convert(), which parses it and hands the parser's root to an
 * InstrumentConverter; the suite's files go through the static convertSfzFile() and come back from
 * XML. attributesOf() and childTypes() list what an element holds in stored order, so a changed
 * order fails just as a changed value does. The tests move from single opcodes over the preset's
 * levels and its fixed skeleton to whole files, which must be present in the test data folder.
 */
#include <gtest/gtest.h>

#include "foundation/VQValueText.h"
#include "import/InstrumentConverter.h"
#include "import/SfzParser.h"
#include "support/VQTestData.h"

#include <sstream>

namespace
{
// Runs parser and converter in memory, with no file or XML step. A ValueTree is a counted handle
// to its data, so the returned tree outlives the converter that built it. Parser messages go to a
// local stream and are dropped.
juce::ValueTree convert (const juce::String& sfz)
{
    std::ostringstream errors;
    SfzParser parser (errors);
    parser.parseText (sfz);
    InstrumentConverter converter;
    converter.convertSfz (parser.getRoot());
    return converter.getResult();
}

// An element's attributes in order, as name=value;...
juce::String attributesOf (const juce::ValueTree& element)
{
    juce::StringArray pairs;
    // Properties are listed in the order in which they were first set, and setting one again keeps
    // its place.
    for (int i = 0; i < element.getNumProperties(); ++i)
        pairs.add (element.getPropertyName (i).toString() + "=" + element[element.getPropertyName (i)].toString());
    // An element without properties gives an empty string, which is what the cases expect for
    // opcodes that convert to nothing.
    return pairs.joinIntoString (";");
}

// The types of the direct children only, so one comparison such as "group,group,group" checks
// their number, kind and order at once.
juce::String childTypes (const juce::ValueTree& element)
{
    juce::StringArray types;
    for (const auto& child : element)
        types.add (child.getType().toString());
    return types.joinIntoString (",");
}
} // namespace

TEST (InstrumentConverterSfz, mapsRegionOpcodesOntoSampleAttributes)
{
    struct Case
    {
        const char* opcodes;
        const char* attributes;
    };
    // Opcodes apply in file order: key sets root, low and high note, so key=60 lokey=58 ends with
    // loNote=58, while lokey=58 key=60 ends with 60. A note name counts as (octave + 1) * 12 plus
    // its step: c4 is 60, Ab1 is 2 * 12 + 8 = 32, and Cb4 falls to 59. tune loses its fraction
    // before the division by 100, so 12.7 gives 0.12. A sustain that is no number becomes 0.
    // loop_sustain, cutoff and a region's group_label leave no attribute.
    const Case cases[]{
        { "key=60", "rootNote=60;loNote=60;hiNote=60" },
        { "key=60 lokey=58", "rootNote=60;loNote=58;hiNote=60" },
        { "lokey=58 key=60", "loNote=60;rootNote=60;hiNote=60" },
        // Note names count middle C as c4 and may be flat.
        { "lokey=c4 hikey=c#4 pitch_keycenter=Ab1", "loNote=60;hiNote=61;rootNote=32" },
        { "key=c-1", "rootNote=0;loNote=0;hiNote=0" },
        { "hikey=b3 lokey=Cb4 sw_previous=a4", "hiNote=59;loNote=59;previousNote=69" },
        { "lokey=bb2 hikey=B#3", "loNote=46;hiNote=60" },
        { "pitch_keycenter=sample", "rootNote=sample" },
        { "tune=-50", "tuning=-0.5" },
        { "tune=12.7", "tuning=0.12" },
        { "volume=-6", "volume=-6dB" },
        { "amp_veltrack=50 ampeg_sustain=50", "ampVelTrack=0.5;sustain=0.5" },
        { "ampeg_sustain=0", "sustain=0" },
        { "ampeg_sustain=abc", "sustain=0" },
        { "ampeg_attack=0.1 ampeg_decay=2 ampeg_release=0.5", "attack=0.1;decay=2;release=0.5" },
        { "group=2 off_by=1 off_mode=normal", "tags=voice-group-2;silencedByTags=voice-group-1;silencingMode=normal" },
        { "loop_mode=loop_sustain", "" },
        { "loop_mode=loop_continuous loop_start=10 loop_end=99", "loopEnabled=true;loopStart=10;loopEnd=99" },
        { "seq_length=4 seq_position=2", "seqLength=4;seqMode=round_robin;seqPosition=2" },
        { "offset=100 end=999 lovel=1 hivel=64 trigger=release", "start=100;end=999;loVel=1;hiVel=64;trigger=release" },
        { "sample=..\\samples\\a b.wav", "path=..\\samples\\a b.wav" },
        { "cutoff=500 group_label=Pads", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.opcodes);
        // The text has no <group>, so the parser supplies one and the sample is child 0 of group
        // 0.
        const auto groups = convert (juce::String ("<region>") + c.opcodes).getChildWithName ("groups");
        EXPECT_EQ (attributesOf (groups.getChild (0).getChild (0)), c.attributes);
    }
}

TEST (InstrumentConverterSfz, convertedNoteNamesReadAsTheKeysTheSfzFileNames)
{
    // The preset's note reader knows neither flats nor SFZ's octave numbering: what it reads back
    // must be the key the SFZ file means.
    const auto sample = convert ("<region>lokey=Ab1 hikey=c4 pitch_keycenter=d#5")
                            .getChildWithName ("groups")
                            .getChild (0)
                            .getChild (0);
    EXPECT_EQ (VQValueText::parseNoteNumber (sample["loNote"].toString()), 32);
    EXPECT_EQ (VQValueText::parseNoteNumber (sample["hiNote"].toString()), 60);
    EXPECT_EQ (VQValueText::parseNoteNumber (sample["rootNote"].toString()), 75);
}

// The headers map onto nested elements: <global> onto groups, <group> onto group, <region> onto
// sample. Opcodes stay at the level where they were written and are not copied down, so a sample
// lists just its own.
TEST (InstrumentConverterSfz, keepsTheThreeLevelsAndStartsFromTheSkeleton)
{
    // group_label stands at all three levels, but just the one under <group> turns up, as
    // name=Pads. The second group has no region; dropping it would shift the group indices used
    // below.
    const auto preset = convert ("<global>volume=-3 group_label=G\n"
                                 "<group>group_label=Pads lovel=10\n<region>key=60 group_label=R\n<region>key=61\n"
                                 "<group>hivel=20\n"
                                 "<group>lovel=30\n<region>key=62");
    EXPECT_EQ (preset.getType().toString(), "Vantelmorrick");
    EXPECT_EQ (preset.getNumProperties(), 0);
    EXPECT_EQ (childTypes (preset), "effects,ui,groups");

    const auto groups = preset.getChildWithName ("groups");
    EXPECT_EQ (attributesOf (groups), "volume=-3dB");
    ASSERT_EQ (childTypes (groups), "group,group,group");
    EXPECT_EQ (attributesOf (groups.getChild (0)), "name=Pads;loVel=10");
    EXPECT_EQ (childTypes (groups.getChild (0)), "sample,sample");
    EXPECT_EQ (attributesOf (groups.getChild (0).getChild (0)), "rootNote=60;loNote=60;hiNote=60");
    EXPECT_EQ (attributesOf (groups.getChild (1)), "hiVel=20");
    EXPECT_EQ (groups.getChild (1).getNumChildren(), 0) << "a group without regions stays, empty";
    EXPECT_EQ (attributesOf (groups.getChild (2).getChild (0)), "rootNote=62;loNote=62;hiNote=62");

    // With no group or region, the groups element is still there and carries the global opcodes.
    const auto empty = convert ("<global>volume=1");
    EXPECT_EQ (childTypes (empty), "effects,ui,groups");
    EXPECT_EQ (attributesOf (empty.getChildWithName ("groups")), "volume=1dB");
    EXPECT_EQ (empty.getChildWithName ("groups").getNumChildren(), 0);
}

// An empty text has nothing to convert, so what comes back is the part of the preset that the
// converter adds on its own.
TEST (InstrumentConverterSfz, theSkeletonHoldsTheEffectChainAndTheSevenKnobs)
{
    const auto preset = convert ("");
    const auto effects = preset.getChildWithName ("effects");
    // The order of the effects matters: the knob bindings below address them by position, 0 for
    // the lowpass, 1 for the chorus and 2 for the reverb. Moving an effect means changing those
    // positions too.
    ASSERT_EQ (effects.getNumChildren(), 3);
    EXPECT_EQ (attributesOf (effects.getChild (0)), "type=lowpass;frequency=22000.0");
    EXPECT_EQ (attributesOf (effects.getChild (1)), "type=chorus;mix=0.0;modDepth=0.2;modRate=0.2");
    EXPECT_EQ (attributesOf (effects.getChild (2)), "type=reverb;wetLevel=0.5");

    const auto ui = preset.getChildWithName ("ui");
    EXPECT_EQ (attributesOf (ui), "width=812;height=375;bgImage=Images/background.jpg");
    // Found by its name attribute, not by index. A miss gives an invalid tree without children,
    // which the next assertion catches.
    const auto tab = ui.getChildWithProperty ("name", "main");
    ASSERT_EQ (childTypes (tab), "labeled-knob,labeled-knob,labeled-knob,labeled-knob,labeled-knob,labeled-knob,"
                                 "labeled-knob");

    struct Knob
    {
        const char* label;
        const char* textColor;
        const char* binding;
    };
    const Knob knobs[]{
        { "Attack", "AA000000", "type=amp;level=instrument;position=0;parameter=ENV_ATTACK" },
        { "Decay", "AA000000", "type=amp;level=instrument;position=0;parameter=ENV_DECAY" },
        { "Sustain", "AA000000", "type=amp;level=instrument;position=0;parameter=ENV_SUSTAIN" },
        { "Release", "AA000000", "type=amp;level=instrument;position=0;parameter=ENV_RELEASE" },
        { "Chorus", "AA000000", "type=effect;level=instrument;position=1;parameter=FX_MIX" },
        { "Tone", "AA000000",
          "type=effect;level=instrument;position=0;parameter=FX_FILTER_FREQUENCY;translation=table;"
          "translationTable=0,33;0.3,150;0.4,450;0.5,1100;0.7,4100;0.9,11000;1.0001,22000" },
        { "Reverb", "CC000000",
          "type=effect;level=instrument;position=2;parameter=FX_REVERB_WET_LEVEL;translation=linear;"
          "translationOutputMin=0;translationOutputMax=1" },
    };
    // The bound equals the length of knobs and the number of labels asserted above, so neither
    // side is read past its end.
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (knobs[i].label);
        const auto knob = tab.getChild (i);
        EXPECT_EQ (knob["label"].toString(), knobs[i].label);
        EXPECT_EQ (knob["textColor"].toString(), knobs[i].textColor);
        // These two are checked by place, not by value: x comes first and value twelfth, which
        // leaves exactly ten attributes between them.
        EXPECT_EQ (knob.getPropertyName (0).toString(), "x");
        EXPECT_EQ (knob.getPropertyName (11).toString(), "value");
        ASSERT_EQ (knob.getNumChildren(), 1);
        EXPECT_EQ (attributesOf (knob.getChild (0)), knobs[i].binding);
    }
}

// The suite's own files: the regions, keys and sample paths each declares.
TEST (InstrumentConverterSfz, convertsTheSfzTestSuiteFiles)
{
    const auto suite = VQTestData::folder().getChildFile ("sfz");
    ASSERT_TRUE (suite.isDirectory()) << "the SFZ test files are missing: " << suite.getFullPathName();

    struct Case
    {
        const char* file;
        std::vector<const char*> samples; // attributes of each converted region, in order
        const char* groupAttributes = "";
    };
    const Case cases[]{
        { "sfz1 basic tests/Unsorted/note names.sfz",
          { "path=..\\..\\samples\\440.wav;loNote=60;hiNote=61;rootNote=60",
            "path=..\\..\\samples\\440.wav;loNote=62;hiNote=63;rootNote=60" } },
        { "sfz2 basic tests/00 - syntax/01 - syntax note names.sfz",
          { "loNote=60;hiNote=61;rootNote=60", "loNote=62;hiNote=63;rootNote=60" },
          "path=..\\..\\samples\\440.wav;loopStart=12629;loopEnd=56728;loopEnabled=true" },
        { "sfz2 basic tests/00 - syntax/01b - control header.sfz",
          { "path=..\\..\\samples\\440.wav;rootNote=60;loNote=60;hiNote=60",
            "path=..\\..\\samples\\440.wav;rootNote=60;loNote=60;hiNote=60" } },
        { "sfz2 basic tests/04 - voice groups/04 - exclusive regions bi.sfz",
          { "path=..\\..\\samples\\110.wav;loopStart=10825;loopEnd=32473;loopEnabled=true;hiNote=59;"
            "tags=voice-group-1;silencedByTags=voice-group-2",
            "loNote=60;hiNote=127;path=..\\..\\samples\\440.wav;loopStart=12629;loopEnd=56728;loopEnabled=true;"
            "tags=voice-group-2;silencedByTags=voice-group-1" } },
        { "sfz2 basic tests/00 - syntax/05 - syntax comments.sfz",
          { "tuning=1;path=..\\..\\samples\\440.wav;loopEnabled=true" } },
        { "sfz1 basic tests/Unsorted/sequence.sfz",
          { "path=..\\..\\samples\\440.wav;seqPosition=1;seqMode=round_robin;seqLength=3;hiNote=60",
            "path=..\\..\\samples\\440.wav;seqPosition=2;seqMode=round_robin;seqLength=3;hiNote=60",
            "path=..\\..\\samples\\440.wav;seqPosition=3;seqMode=round_robin;seqLength=3;hiNote=60",
            "path=..\\..\\samples\\440.wav;seqPosition=1;seqMode=round_robin;seqLength=3;loNote=61",
            "path=..\\..\\samples\\440.wav;seqPosition=2;seqMode=round_robin;seqLength=3;loNote=61",
            "path=..\\..\\samples\\440.wav;seqPosition=3;seqMode=round_robin;seqLength=3;loNote=61" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto file = suite.getChildFile (c.file);
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        const auto converted = InstrumentConverter::convertSfzFile (file);
        ASSERT_TRUE (converted.ok()) << converted.errorMessage();
        // Two dereferences lead from the result to the XML, so ok() has to be asserted first.
        // Values read from XML are strings, which makes no difference to attributesOf(), as it
        // compares text.
        const auto preset = juce::ValueTree::fromXml (**converted);
        const auto groups = preset.getChildWithName ("groups");
        ASSERT_EQ (groups.getNumChildren(), 1);
        EXPECT_EQ (attributesOf (groups.getChild (0)), c.groupAttributes);
        // The loop takes its bound from the expected list and its index goes into the tree, so the
        // two counts must agree first.
        ASSERT_EQ (groups.getChild (0).getNumChildren(), (int) c.samples.size());
        for (size_t i = 0; i < c.samples.size(); ++i)
            EXPECT_EQ (attributesOf (groups.getChild (0).getChild ((int) i)), c.samples[i]) << "region " << i;
    }
}

// Every file of the suite converts, with one sample for each region header outside comment lines.
TEST (InstrumentConverterSfz, everySuiteFileGivesOneSamplePerRegion)
{
    const auto suite = VQTestData::folder().getChildFile ("sfz");
    ASSERT_TRUE (suite.isDirectory()) << "the SFZ test files are missing: " << suite.getFullPathName();

    const auto files = suite.findChildFiles (juce::File::findFiles, true, "*.sfz");
    // Keeps the test from passing on an empty or cut-down suite, where the loop would check little
    // or nothing.
    ASSERT_GT (files.size(), 100);
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFullPathName());
        int regionHeaders = 0;
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        for (const auto& line : lines)
        {
            // A header in commented text makes no region and must not count. A line without // is
            // kept whole.
            const auto code = line.upToFirstOccurrenceOf ("//", false, false);
            // The search goes on one place past the last hit, so <region>a=1 <region>b=2 on one
            // line counts as 2. indexOf() returns -1 when none is left.
            for (int at = code.indexOf ("<region>"); at >= 0; at = code.indexOf (at + 1, "<region>"))
                ++regionHeaders;
        }

        const auto converted = InstrumentConverter::convertSfzFile (file);
        ASSERT_TRUE (converted.ok());
        const auto preset = juce::ValueTree::fromXml (**converted);
        ASSERT_EQ (childTypes (preset), "effects,ui,groups");
        int samples = 0;
        // A file may hold several groups, so the samples are summed over them before the
        // comparison.
        for (const auto& group : preset.getChildWithName ("groups"))
            samples += group.getNumChildren();
        EXPECT_EQ (samples, regionHeaders);
    }
}
