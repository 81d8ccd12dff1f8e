/*
 * Checks the JSON that "vqtool dump" prints for a preset, by running the built tool as a separate
 * process. Each test writes its preset into a scratch folder, runs the command, parses standard
 * output and compares the values with those the preset's text should lead to. The presets mix
 * plain values with out-of-range numbers, odd letter case and omitted attributes, so the
 * expectations also pin clamping, normalising and defaults. Failing calls are told apart by exit
 * code.
 */
#include <gtest/gtest.h>

#include "support/VQTestVqtool.h"
#include "support/VQTestWaveFiles.h"

#include <juce_core/juce_core.h>

namespace
{
// Collects standard output only, the default of the helper, so the output can be parsed as JSON
// and a message on standard error does not show up in it.
VQTestVqtool::Run runVqtool (const juce::StringArray& args)
{
    return VQTestVqtool::run (args);
}

// Gives each test its own folder, created in SetUp before the test body runs.
struct VQDumpCommandTest : ::testing::Test
{
    juce::File write (const juce::String& name, const juce::String& text)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // Has to be declared before folder, which is initialised from it. Only its unique path is
    // used, and a directory is created there instead of a file.
    juce::TemporaryFile temporary;
    juce::File folder{ temporary.getFile() };
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
};
} // namespace

TEST_F (VQDumpCommandTest, printsTheModelAsStableJson)
{
    // Creates an empty file along with its ir folder. The preset names it with a backslash, and
    // the dump is expected to show this file's full path.
    ASSERT_TRUE (folder.getChildFile ("ir/hall.wav").create());
    const auto preset = write ("p.vqpreset", R"(<?xml version="1.0" encoding="UTF-8"?>
        <Vantelmorrick>
          <groups volume="-6dB" globalPan="150">
            <group tags="pads" groupTuning="-50"><effects><effect type="convolution" irFile="ir\hall.wav"/></effects></group>
            <group tags="say &quot;hi&quot;,keys"/>
          </groups>
          <effects><effect level="-6" type="gain"/></effects>
          <tags><tag name="keys" polyphony="4"/></tags>
          <buses><bus output1Target="Main_Output" output2Target="BUS_1"/></buses>
        </Vantelmorrick>)");

    const auto run = runVqtool ({ "dump", preset.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // A second run must match the first byte for byte, so the order of the properties counts as
    // well as their values.
    EXPECT_EQ (runVqtool ({ "dump", preset.getFullPathName() }).output, run.output);

    const auto json = juce::JSON::parse (run.output);
    ASSERT_TRUE (json.isObject()) << run.output;
    // -6 dB as a linear gain is 10^(-6/20), about 0.501187.
    EXPECT_NEAR ((double) json["instrument"]["masterVolume"], 0.501187, 1.0e-6);
    // The preset's 150 lies beyond the range and has to end at the limit, 1.0.
    EXPECT_EQ ((double) json["instrument"]["globalPan"], 1.0);

    const auto routes = json["buses"][0]["routes"];
    // The preset sets two targets, yet eight routes are listed, the unset ones included.
    ASSERT_EQ (routes.size(), 8);
    EXPECT_EQ (routes[0]["target"].toString(), "MAIN_OUTPUT");
    EXPECT_TRUE (routes[1]["target"].isVoid()) << "a bus route cannot lead into a bus";

    // The declared tag "keys" comes first, then new names in the order the groups use them:
    // "pads", then the quoted one. The second group's "keys" adds no fourth tag, as it refers to
    // index 0.
    const auto tags = json["tags"];
    ASSERT_EQ (tags.size(), 3);
    EXPECT_EQ ((int) tags[0]["polyphony"], 4);
    EXPECT_EQ (tags[1]["name"].toString(), "pads");
    EXPECT_EQ (tags[2]["name"].toString(), "say \"hi\"");

    const auto groups = json["groups"];
    ASSERT_EQ (groups.size(), 2);
    // A tuning of -50 is below the range and stops at -36.
    EXPECT_EQ ((double) groups[0]["tuning"], -36.0);
    EXPECT_EQ (groups[0]["effects"][0]["irFile"].toString(), folder.getChildFile ("ir/hall.wav").getFullPathName());
    // Indices into the tag list in the order of the group's attribute: the quoted tag is 2, "keys"
    // is 0.
    EXPECT_EQ (juce::JSON::toString (groups[1]["tags"], true), "[2, 0]");

    // The preset writes level before type, so reading the effect must not depend on the order of
    // attributes.
    EXPECT_EQ (json["effects"][0]["type"].toString(), "gain");
    EXPECT_EQ ((double) json["effects"][0]["level"], -6.0);
}

TEST_F (VQDumpCommandTest, reportsFilesThatAreNoPreset)
{
    struct Case
    {
        juce::StringArray args;
        int exitCode;
    };
    // Exit code 1 stands for a file that is missing or holds no preset, 2 for a wrong command
    // line: no file given, or an unknown command. The files are written while this list is built.
    for (const auto& c : { Case{ { "dump", write ("a.xml", "<other/>").getFullPathName() }, 1 },
                           Case{ { "dump", write ("b.vqpreset", "not xml").getFullPathName() }, 1 },
                           Case{ { "dump", folder.getChildFile ("missing.vqpreset").getFullPathName() }, 1 },
                           Case{ { "dump" }, 2 }, Case{ { "nonsense" }, 2 } })
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runVqtool (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode);
        // The run captures standard output alone, so an empty result shows that no message or
        // partial JSON went there.
        EXPECT_TRUE (run.output.isEmpty()) << "problems go to standard error";
    }
}

// Zones are listed with what decides when and how they play, group settings applied, so a preset can
// be checked from outside without loading its samples.
TEST_F (VQDumpCommandTest, listsEveryGroupsZonesWithRangesLoopAndEnvelope)
{
    // With 10000 frames each, the files reach past the loop end of 4999 used below.
    for (const auto* name : { "Samples/soft.wav", "Samples/loud.wav" })
    {
        folder.getChildFile (name).getParentDirectory().createDirectory();
        VQTestWaveFiles::writeWav (folder.getChildFile (name), 2, 10000, 44100.0);
    }
    // The group sets attack and release, and neither sample overrides them. Only the second sample
    // sets decay, sustain and a loop, so the first one shows the defaults.
    const auto preset = write ("z.vqpreset", R"(<Vantelmorrick><groups>
        <group attack="0.25" release="1.5">
          <sample path="Samples/soft.wav" loNote="36" hiNote="47" loVel="1" hiVel="63" rootNote="40"/>
          <sample path="Samples/loud.wav" loNote="36" hiNote="47" loVel="64" hiVel="127" rootNote="41"
                  loopEnabled="true" loopStart="1000" loopEnd="4999" decay="0.5" sustain="0.5"/>
        </group>
        <group/>
      </groups></Vantelmorrick>)");

    const auto run = runVqtool ({ "dump", preset.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto json = juce::JSON::parse (run.output);
    const auto zones = json["groups"][0]["zones"];
    ASSERT_EQ (zones.size(), 2) << run.output;
    // A group without samples still has its place in the list, with an empty array of zones.
    EXPECT_EQ (json["groups"][1]["zones"].size(), 0);

    struct Case
    {
        const char* path;
        int loNote, hiNote, loVel, hiVel, rootNote;
        bool loopEnabled;
        int loopStart, loopEnd;
        double attack, decay, sustain, release;
    };
    // Both rows take attack 0.25 and release 1.5 from the group. The first has the default decay 0
    // and sustain 1, the second its own 0.5 for both.
    const Case cases[]{ { "Samples/soft.wav", 36, 47, 1, 63, 40, false, 0, 0, 0.25, 0.0, 1.0, 1.5 },
                        { "Samples/loud.wav", 36, 47, 64, 127, 41, true, 1000, 4999, 0.25, 0.5, 0.5, 1.5 } };
    for (int i = 0; i < 2; ++i)
    {
        const auto& c = cases[i];
        const auto zone = zones[i];
        SCOPED_TRACE (c.path);
        EXPECT_EQ (zone["path"].toString(), c.path);
        EXPECT_EQ ((int) zone["loNote"], c.loNote);
        EXPECT_EQ ((int) zone["hiNote"], c.hiNote);
        EXPECT_EQ ((int) zone["loVel"], c.loVel);
        EXPECT_EQ ((int) zone["hiVel"], c.hiVel);
        EXPECT_EQ ((int) zone["rootNote"], c.rootNote);
        EXPECT_EQ ((bool) zone["loopEnabled"], c.loopEnabled);
        // The loop points of a zone that does not loop are not compared, so the zeros in the first
        // row are only fillers.
        if (c.loopEnabled)
        {
            EXPECT_EQ ((int) zone["loopStart"], c.loopStart);
            EXPECT_EQ ((int) zone["loopEnd"], c.loopEnd);
        }
        const auto envelope = zone["envelope"];
        EXPECT_NEAR ((double) envelope["attack"], c.attack, 1.0e-6);
        EXPECT_NEAR ((double) envelope["decay"], c.decay, 1.0e-6);
        EXPECT_NEAR ((double) envelope["sustain"], c.sustain, 1.0e-6);
        EXPECT_NEAR ((double) envelope["release"], c.release, 1.0e-6);
    }
}

TEST_F (VQDumpCommandTest, listsTheParsedMidiAndPanelBindings)
{
    const auto preset = write ("b.vqpreset", R"(<Vantelmorrick>
        <ui><tab><label/><labeled-knob><binding level="group" type="amp" groupIndex="0" parameter="amp_volume"/>
          </labeled-knob></tab></ui>
        <midi>
          <cc number="74"><binding level="ui" type="control" position="1" parameter="VALUE"/></cc>
          <note note="C3-D3" eventType="note_on" swallowNotes="true"><binding level="midi" type="note"/></note>
          <velocity><binding level="instrument" type="amp" parameter="PAN"/></velocity>
        </midi>
      </Vantelmorrick>)");

    const auto run = runVqtool ({ "dump", preset.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto bindings = juce::JSON::parse (run.output)["bindings"];
    // Prints on one line, so the comparisons below cover property names, their order and the
    // absence of further properties.
    const auto text = [] (const juce::var& v) { return juce::JSON::toString (v, true); };

    // The label takes index 0 although it has no bindings, which puts the knob at 1. The parameter
    // comes out in upper case, and level and type as numbers: "group" is 2, "amp" is 1.
    EXPECT_EQ (text (bindings["panel"]), R"([{"index": 0, "bindings": []}, {"index": 1, "bindings": )"
                                         R"([{"level": 2, "type": 1, "parameter": "AMP_VOLUME"}]}])");
    EXPECT_EQ (text (bindings["controllers"]), R"([{"number": 74, "bindings": )"
                                               R"([{"level": 6, "type": 8, "parameter": "VALUE"}]}])");
    const auto note = bindings["notes"][0];
    // Note names count C3 as 60, so C3-D3 spans 60 to 62. The event type note_on leaves noteOff
    // false, and a binding without a parameter prints an empty string.
    EXPECT_EQ (text (note), R"({"loNote": 60, "hiNote": 62, "enabled": true, "swallowNotes": true, "noteOn": true, )"
                            R"("noteOff": false, "bindings": [{"level": 4, "type": 10, "parameter": ""}]})");
    EXPECT_EQ (bindings["velocity"][0]["parameter"].toString(), "PAN");
}
