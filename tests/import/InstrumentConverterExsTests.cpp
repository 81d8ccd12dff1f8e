/*
 * Checks how EXS records become a preset tree, and the steps that then tie the tree to sample
 * files on disk. The plain tests build ExsRecords with small helpers, run convertExs and compare
 * attributes as text. The ExsSamplePaths tests keep one converter and call resolveExsSamplePaths,
 * convertLoopCrossfades and relativizeSamplePaths in that order: the first finds the files, the
 * second replaces estimated crossfades using the files' sample rates, and the third shortens the
 * paths.
 */
#include <gtest/gtest.h>

#include "import/InstrumentConverter.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

namespace
{
// Joins the properties as name=value pairs in their stored order, so one string comparison also
// catches a missing, extra or reordered attribute. Child elements are not included.
juce::String attributesOf (const juce::ValueTree& element)
{
    juce::StringArray pairs;
    for (int i = 0; i < element.getNumProperties(); ++i)
        pairs.add (element.getPropertyName (i).toString() + "=" + element[element.getPropertyName (i)].toString());
    return pairs.joinIntoString (";");
}

// Leaves the velocity range off, so the limits 10 and 20 reach the result only when a test turns
// the range on; otherwise 0 to 127 is written.
ExsZone zoneIn (int groupIndex, int sampleIndex = 0, const juce::String& name = "z")
{
    ExsZone z;
    z.name = name;
    z.rootKey = 60;
    z.keyLow = 48;
    z.keyHigh = 72;
    z.velocityLow = 10;
    z.velocityHigh = 20;
    z.groupIndex = groupIndex;
    z.sampleIndex = sampleIndex;
    return z;
}

ExsGroup group (const juce::String& name, int sequencePosition = 0)
{
    ExsGroup g;
    g.name = name;
    g.sequencePosition = sequencePosition;
    return g;
}

ExsSample sample (const juce::String& fileName)
{
    ExsSample s;
    s.fileName = fileName;
    return s;
}

// The returned tree outlives the local converter, since a ValueTree shares its reference-counted
// data.
juce::ValueTree convert (const ExsRecords& records)
{
    InstrumentConverter converter;
    converter.convertExs (records);
    return converter.getResult();
}

// Restores the working folder when it goes out of scope.
struct ScopedWorkingFolder
{
    explicit ScopedWorkingFolder (const juce::File& folder) { folder.setAsCurrentWorkingDirectory(); }
    ~ScopedWorkingFolder() { previous.setAsCurrentWorkingDirectory(); }
    // Members are initialised before the constructor's body runs, so this holds the old folder
    // before the body changes it.
    juce::File previous = juce::File::getCurrentWorkingDirectory();
};
} // namespace

TEST (InstrumentConverterExs, mapsZonesOntoSampleAttributes)
{
    struct Case
    {
        const char* what;
        std::function<void (ExsZone&)> change;
        const char* attributes;
    };
    const Case cases[]{
        { "plain zone, velocity range off", [] (ExsZone&) {},
          "path=a.wav;name=z;rootNote=60;loNote=48;hiNote=72;loVel=0;hiVel=127" },
        { "velocity range on, no pitch tracking, empty name",
          [] (ExsZone& z)
          {
              z.velocityRangeOn = true;
              z.pitchTracking = false;
              z.name = {};
          },
          "path=a.wav;name=;pitchKeyTrack=0;rootNote=60;loNote=48;hiNote=72;loVel=10;hiVel=20" },
        { "tuning, pan, volume, start and end",
          [] (ExsZone& z)
          {
              // Both tunings merge into one value in semitones: -1 + 50 / 100 = -0.5.
              z.fineTune = 50;
              z.coarseTune = -1;
              z.pan = -10;
              z.volume = -3.5f;
              z.sampleStart = 5;
              // The zone's end lies one past the last frame, the preset's end is the last frame
              // itself, so 1000 becomes 999.
              z.sampleEnd = 1000;
          },
          "path=a.wav;name=z;rootNote=60;loNote=48;hiNote=72;loVel=0;hiVel=127;tuning=-0.5;pan=-10;volume=-3.5dB;"
          "start=5;end=999" },
        { "a loop with a crossfade",
          [] (ExsZone& z)
          {
              z.loopOn = true;
              z.loopStart = 100;
              // An end of 0 stays 0 and does not become -1.
              z.loopEnd = 0;
              // No file has been read yet, so the estimate assumes 48000 Hz and 10 ms become 480
              // frames; the milliseconds are kept beside it for the exact conversion later.
              z.loopCrossfade = 10;
              z.loopEqualPower = true;
          },
          "path=a.wav;name=z;rootNote=60;loNote=48;hiNote=72;loVel=0;hiVel=127;loopEnabled=1;loopStart=100;"
          "loopEnd=0;loopCrossfadeMilliseconds=10;loopCrossfade=480;loopCrossfadeMode=equal_power" },
        { "a loop without a crossfade",
          [] (ExsZone& z)
          {
              z.loopOn = true;
              z.loopEnd = 2000;
          },
          "path=a.wav;name=z;rootNote=60;loNote=48;hiNote=72;loVel=0;hiVel=127;loopEnabled=1;loopStart=0;"
          "loopEnd=1999;loopCrossfadeMode=linear" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ExsRecords records;
        records.samples.push_back (sample ("a.wav"));
        // Index -1 means no group, so the zone lands in the implicit group, which carries nothing
        // but the attack.
        auto zone = zoneIn (-1);
        c.change (zone);
        records.zones.push_back (zone);
        const auto groups = convert (records).getChildWithName ("groups");
        ASSERT_EQ (groups.getNumChildren(), 1);
        EXPECT_EQ (attributesOf (groups.getChild (0)), "attack=0.001");
        EXPECT_EQ (attributesOf (groups.getChild (0).getChild (0)), c.attributes);
    }
}

TEST (InstrumentConverterExs, writesOnlyGroupsThatHoldSamplesWithPlaceholdersForMissingOnes)
{
    ExsRecords records;
    records.groups = { group ("Pads"), group ("Empty") };
    records.groups[0].volume = -6;
    records.groups[0].pan = 5;
    records.samples = { sample ("a.wav") };
    // Index 0 goes to Pads, -1 to the implicit group, and 3, past the two groups there are, to a
    // placeholder. No group is made for 150, which prints the message, or for -2. The zone with
    // sample index 1 is left out because there is just one sample, at index 0.
    records.zones = { zoneIn (3, 0, "in 3"),      zoneIn (0, 0, "in Pads"),   zoneIn (-1, 0, "no group"),
                      zoneIn (150, 0, "too far"), zoneIn (0, 1, "no sample"), zoneIn (-2, 0, "below") };

    testing::internal::CaptureStdout();
    const auto preset = convert (records);
    const auto output = testing::internal::GetCapturedStdout();
    EXPECT_EQ (output, "This zone's group index is greater than 100. This converter may not support this file.");

    ASSERT_EQ (preset.getNumChildren(), 3);
    EXPECT_EQ (preset.getChild (0).getType().toString(), "effects");
    EXPECT_EQ (preset.getChild (1).getType().toString(), "ui");
    const auto groups = preset.getChild (2);
    ASSERT_EQ (groups.getNumChildren(), 3);
    EXPECT_EQ (attributesOf (groups.getChild (0)), "attack=0.001") << "the implicit group comes first";
    EXPECT_EQ (groups.getChild (0).getChild (0)["name"].toString(), "no group");
    EXPECT_EQ (attributesOf (groups.getChild (1)), "attack=0.001;name=Pads;pan=5;volume=-6dB");
    ASSERT_EQ (groups.getChild (1).getNumChildren(), 1) << "a zone naming no sample is left out";
    EXPECT_EQ (groups.getChild (1).getChild (0)["name"].toString(), "in Pads");
    EXPECT_EQ (attributesOf (groups.getChild (2)), "attack=0.001;name=Couldn't find group index 3");
    EXPECT_EQ (groups.getChild (2).getChild (0)["name"].toString(), "in 3");
}

TEST (InstrumentConverterExs, groupsInASequenceShareTheLongestLength)
{
    ExsRecords records;
    // The length is the highest position found, here 5 from "silent", which has no zone and so is
    // not written itself. Group "d" has position 0 and gets no sequence attributes.
    records.groups = { group ("a", 1), group ("b", 2), group ("c", 3), group ("d"), group ("silent", 5) };
    records.samples = { sample ("a.wav") };
    for (int i = 0; i < 4; ++i)
        records.zones.push_back (zoneIn (i));

    const auto groups = convert (records).getChildWithName ("groups");
    ASSERT_EQ (groups.getNumChildren(), 4);
    EXPECT_EQ (attributesOf (groups.getChild (0)), "attack=0.001;name=a;seqPosition=1;seqLength=5;seqMode=round_robin")
        << "a group without samples still counts for the length";
    EXPECT_EQ (attributesOf (groups.getChild (2)), "attack=0.001;name=c;seqPosition=3;seqLength=5;seqMode=round_robin");
    EXPECT_EQ (attributesOf (groups.getChild (3)), "attack=0.001;name=d");
}

// Keeps a scratch folder with a Lib folder inside and one converter for the whole test. The member
// scratch must stay declared before lib, which is built from it.
struct ExsSamplePaths : ::testing::Test
{
    ExsSamplePaths() { lib.createDirectory(); }

    // One looped zone with a 10 ms crossfade per file name, converted into the fixture's converter.
    void convertZones (const juce::StringArray& fileNames)
    {
        ExsRecords records;
        for (int i = 0; i < fileNames.size(); ++i)
        {
            records.samples.push_back (sample (fileNames[i]));
            auto zone = zoneIn (-1, i, fileNames[i]);
            zone.loopOn = true;
            // The first zone gets 3 ms and the rest 10, so a value taken from the wrong zone
            // shows: at 44100 Hz they become 132 and 441 frames.
            zone.loopCrossfade = i == 0 ? 3 : 10;
            records.zones.push_back (zone);
        }
        converter.convertExs (records);
    }

    juce::ValueTree sampleAt (int i)
    {
        // The zones were all given group index -1, so they sit in the first group in the order of
        // the file names.
        return converter.getResult().getChildWithName ("groups").getChild (0).getChild (i);
    }

    juce::File writeSine (const juce::File& file, double rate)
    {
        file.getParentDirectory().createDirectory();
        return VQTestAudio::writeWav (file, VQTestAudio::sine (440.0, rate, 1000, 1), rate);
    }

    VQTestFolders scratch;
    juce::File lib = scratch.root.getChildFile ("Lib");
    InstrumentConverter converter;
};

TEST_F (ExsSamplePaths, findsSamplesInTheInstrumentsFoldersAndMakesThemRelative)
{
    writeSine (lib.getChildFile ("Piano/C4.wav"), 44100.0);
    writeSine (lib.getChildFile ("Samples/C4.wav"), 44100.0); // the instrument's own folder wins
    writeSine (lib.getChildFile ("Samples/D4.wav"), 44100.0);
    // A stranger of the same name in the working folder loses to the instrument's own file.
    writeSine (scratch.root.getChildFile ("D4.wav"), 22050.0);
    const ScopedWorkingFolder cwd (scratch.root);

    convertZones ({ "C4.wav", "D4.wav" });
    testing::internal::CaptureStdout();
    EXPECT_TRUE (converter.resolveExsSamplePaths (lib, "Piano"));
    EXPECT_EQ (sampleAt (0)["path"].toString(), lib.getChildFile ("Piano/C4.wav").getFullPathName());
    EXPECT_EQ (sampleAt (1)["path"].toString(), lib.getChildFile ("Samples/D4.wav").getFullPathName());

    EXPECT_TRUE (converter.convertLoopCrossfades());
    // The estimate of 3 * 48 = 144 frames gives way to the file's real rate: 3 * 44.1 = 132.3,
    // stored as 132.
    EXPECT_EQ ((int) sampleAt (0)["loopCrossfade"], 132) << "3 ms at 44100 Hz";
    // This also proves which D4.wav was read: the 22050 Hz one in the working folder would give
    // about 220 frames.
    EXPECT_EQ ((int) sampleAt (1)["loopCrossfade"], 441) << "10 ms at 44100 Hz";
    EXPECT_FALSE (sampleAt (0).hasProperty ("loopCrossfadeMilliseconds"));

    EXPECT_TRUE (converter.relativizeSamplePaths (lib));
    const auto output = testing::internal::GetCapturedStdout();
    EXPECT_EQ (sampleAt (0)["path"].toString(), "Piano/C4.wav");
    EXPECT_EQ (sampleAt (1)["path"].toString(), "Samples/D4.wav");
    EXPECT_TRUE (output.find ("Sample file path changed to \"Piano/C4.wav\".\n") != std::string::npos) << output;
}

TEST_F (ExsSamplePaths, aMissingSampleIsPassedOverAndTheOthersGoOn)
{
    writeSine (lib.getChildFile ("Samples/one.wav"), 44100.0);
    writeSine (lib.getChildFile ("Samples/three.wav"), 44100.0);
    const ScopedWorkingFolder cwd (scratch.root);
    convertZones ({ "one.wav", "two.wav", "three.wav" });

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // One missing file makes each step return false, yet the other samples are still handled, as
    // the checks below show.
    EXPECT_FALSE (converter.resolveExsSamplePaths (lib, "Piano"));
    EXPECT_FALSE (converter.convertLoopCrossfades());
    EXPECT_FALSE (converter.relativizeSamplePaths (lib));
    (void) testing::internal::GetCapturedStdout();
    const auto errors = testing::internal::GetCapturedStderr();

    // Compares from loopEnabled on; the exact crossfade has replaced the milliseconds, which are
    // gone from the list.
    EXPECT_EQ (attributesOf (sampleAt (0)).fromFirstOccurrenceOf ("loopEnabled", true, false),
               "loopEnabled=1;loopStart=0;loopEnd=0;loopCrossfade=132;loopCrossfadeMode=linear");
    EXPECT_EQ (sampleAt (0)["path"].toString(), "Samples/one.wav");
    EXPECT_EQ (sampleAt (1)["path"].toString(), "two.wav") << "the loader still looks in the instrument's folder";
    // Without a file there is no rate to use, so the milliseconds stay along with the 48000 Hz
    // estimate.
    EXPECT_EQ ((int) sampleAt (1)["loopCrossfadeMilliseconds"], 10);
    EXPECT_EQ ((int) sampleAt (1)["loopCrossfade"], 480) << "the estimate stays";
    EXPECT_EQ (sampleAt (2)["path"].toString(), "Samples/three.wav") << "samples after a missing one are found";
    EXPECT_EQ ((int) sampleAt (2)["loopCrossfade"], 441);
    EXPECT_EQ (juce::StringArray::fromLines (errors).indexOf ("Sample file \"two.wav\" not found."), 0) << errors;
}

TEST_F (ExsSamplePaths, aDocumentWithoutGroupsPassesUnchanged)
{
    // convertExs has not been called, so there is nothing to go through: the three steps succeed
    // and the result stays an invalid tree.
    EXPECT_TRUE (converter.resolveExsSamplePaths (lib, "Piano"));
    EXPECT_TRUE (converter.convertLoopCrossfades());
    EXPECT_TRUE (converter.relativizeSamplePaths (lib));
    EXPECT_FALSE (converter.getResult().isValid());
}
