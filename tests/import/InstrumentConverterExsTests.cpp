#include <gtest/gtest.h>

#include "import/InstrumentConverter.h"

namespace
{
juce::String attributesOf (const juce::ValueTree& element)
{
    juce::StringArray pairs;
    for (int i = 0; i < element.getNumProperties(); ++i)
        pairs.add (element.getPropertyName (i).toString() + "=" + element[element.getPropertyName (i)].toString());
    return pairs.joinIntoString (";");
}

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

juce::ValueTree convert (const ExsRecords& records)
{
    InstrumentConverter converter;
    converter.convertExs (records);
    return converter.getResult();
}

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
              z.fineTune = 50;
              z.coarseTune = -1;
              z.pan = -10;
              z.volume = -3.5f;
              z.sampleStart = 5;
              z.sampleEnd = 1000;
          },
          "path=a.wav;name=z;rootNote=60;loNote=48;hiNote=72;loVel=0;hiVel=127;tuning=-0.5;pan=-10;volume=-3.5dB;"
          "start=5;end=999" },
        { "a loop with a crossfade",
          [] (ExsZone& z)
          {
              z.loopOn = true;
              z.loopStart = 100;
              z.loopEnd = 0;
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
