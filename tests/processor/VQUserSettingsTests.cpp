/*
 * Checks how user settings are limited, stored and applied to the sampler, both when read from the
 * settings file and when changed through the processor's setters. Tests that depend on stored
 * values write the file before they create the rig, because the processor reads it at its start.
 * Setter tests reopen the file to see what was saved. Others load a small preset with one zone and
 * check the audio or the pitch bend range it leads to.
 */
#include <gtest/gtest.h>

#include "engine/voices/VQMPESampler.h"
#include "engine/zones/VQVelocitySettings.h"
#include "foundation/VQApplicationProperties.h"
#include "instrument/VQInstrument.h"
#include "support/VQMessageLoop.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

namespace
{
// Writes keys into the shared settings file before a processor reads it.
void writeSettings (std::initializer_list<std::pair<const char*, juce::var>> values)
{
    // This object is local, so it is gone before the caller goes on to create a processor that
    // reads the same file.
    VQApplicationProperties settings ("Vantelmorrick.xml");
    for (const auto& [key, value] : values)
        settings.getUserSettings()->setValue (key, value);
    ASSERT_TRUE (settings.saveIfNeeded());
}

// Reads through a settings object of its own, so a setter that changed a value just in the
// processor's memory and did not save it would fail the test.
juce::var stored (const char* key)
{
    VQApplicationProperties settings ("Vantelmorrick.xml");
    return settings.getUserSettings()->getValue (key);
}

// The zone's root is note 69, the note played below, so the sample sounds at its own pitch. The
// attributes go into the groups element, which lets a test set a pitch bend range there.
juce::File writeOneZonePreset (const VQTestFolders& scratch, const juce::String& groupsAttributes = {})
{
    VQTestAudio::writeWav (scratch.root.getChildFile ("a.wav"), VQTestAudio::sine (440.0, 48000.0, 48000), 48000.0);
    return VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"),
                                 "<Vantelmorrick><groups " + groupsAttributes +
                                     R"(><group><sample path="a.wav" rootNote="69" attack="0" decay="0"
                                     release="0.01"/></group></groups></Vantelmorrick>)");
}

float levelOfNoteOnChannel (VQProcessorRig& rig, int channel)
{
    const auto audio = rig.render ({ { 0.0, juce::MidiMessage::noteOn (channel, 69, (juce::uint8) 100) },
                                     { 0.1, juce::MidiMessage::noteOff (channel, 69) } },
                                   0.1);
    // The result is the peak of the first channel, so exactly 0 means that not one sample sounded.
    return audio.getMagnitude (0, 0, audio.getNumSamples());
}
} // namespace

TEST (VQUserSettings, valuesInTheFileAreLimitedWhenRead)
{
    const VQTestFolders scratch;
    // Nearly every value lies outside its range: 10000 voices become 500, a random amount of 100
    // becomes 64, a drive of -3 becomes -1, and an engine mode of 7 falls back to streaming.
    writeSettings ({ { "sampleEngineMode", 7 },
                     { "maxVoices", 10000 },
                     { "velocityPreprocessorRandom", 100 },
                     { "velocityPreprocessorDrive", -3 },
                     { "mpeTimbreMax", 4 },
                     { "mpeEnabled", true },
                     { "numMPEChannels", 20 },
                     { "notePitchBendRange", 200 },
                     { "selectSamplesBasedOnAdjustedTuning", 1 } });
    VQProcessorRig rig;
    auto& p = rig.processor;
    EXPECT_EQ (p.getSampler().getEngineMode(), VQMPESampler::streamingMode);
    EXPECT_EQ (p.getMaxVoices(), 500);
    EXPECT_EQ (p.getVelocitySettings().random.load(), 64);
    EXPECT_EQ (p.getVelocitySettings().drive.load(), -1.0f);
    EXPECT_EQ (p.getMpeTimbreMax(), 1.0f);
    EXPECT_TRUE (p.getSampler().selectsSamplesByAdjustedTuning());

    const auto zone = p.getSampler().getZoneLayout().getLowerZone();
    EXPECT_FALSE (p.getSampler().isLegacyModeEnabled());
    // An MPE lower zone keeps channel 1 as its master, so at most 15 of the 16 MIDI channels can
    // be members.
    EXPECT_EQ (zone.numMemberChannels, 15);
    EXPECT_EQ (zone.perNotePitchbendRange, 96);
    EXPECT_EQ (zone.masterPitchbendRange, 2) << "the preset's range without a choice of the user's";
    EXPECT_FALSE (p.getSampler().getZoneLayout().getUpperZone().isActive());
}

TEST (VQUserSettings, settersLimitStoreAndApply)
{
    const VQTestFolders scratch;
    VQProcessorRig rig;
    auto& p = rig.processor;

    p.setNumMPEChannels (20);
    EXPECT_EQ ((int) stored ("numMPEChannels"), 15);
    p.setMidiInputChannel (-3);
    // Channel 0 stands for all channels, so a negative number ends up as no filter at all.
    EXPECT_EQ ((int) stored ("midiInputChannel"), 0);
    p.setMasterPitchBendRange (12);
    EXPECT_EQ (p.getSampler().getLegacyModePitchbendRange(), 12);
    p.setShouldQueryForUpdate (false);
    // The stored key has the opposite sense of the setter: turning the query off stores true.
    EXPECT_TRUE ((bool) p.getSettings().getUserSettings()->getBoolValue ("dontQueryForUpdate"));
    EXPECT_FALSE (p.shouldQueryForUpdate());
    p.setSelectSamplesBasedOnAdjustedTuning (true);
    EXPECT_TRUE (p.getSampler().selectsSamplesByAdjustedTuning());
    p.setDisableEffectsWhenNotInUse (true);
    EXPECT_TRUE (p.getSampler().getDisableEffectsWhenNotInUse());
    EXPECT_TRUE ((bool) stored ("disableEffectsWhenNotInUse"));

    // The limits work at the low end too: 0 voices become 1. With automatic mode off, the engine
    // mode passed in is the one that is used.
    p.setEnginePreferences (0, false, VQMPESampler::memoryMode, 1000, 2000);
    EXPECT_EQ ((int) stored ("maxVoices"), 1);
    EXPECT_EQ (p.getSampler().getMaxVoices(), 1);
    EXPECT_EQ (p.getSampler().getEngineMode(), VQMPESampler::memoryMode);
    EXPECT_EQ ((int) stored ("sampleEngineMode"), VQMPESampler::memoryMode);
    EXPECT_NEAR (p.estimateMemoryUsageMb(), 10.0f, 1.0e-4f) << "nothing loaded";

    // With automatic mode on, the mode and buffer sizes passed in are overruled, and the stored
    // sizes are those the sampler really uses, not the 1000 and 2000 given here.
    p.setEnginePreferences (10000, true, VQMPESampler::memoryMode, 1000, 2000);
    EXPECT_EQ ((int) stored ("maxVoices"), 500);
    EXPECT_EQ (p.getSampler().getEngineMode(), VQMPESampler::streamingMode) << "automatic mode chooses";
    EXPECT_EQ ((int) stored ("diskStreamingReadBufferSize"), p.getSampler().getReadSize());
    EXPECT_EQ ((int) stored ("diskStreamingPreloadBufferSize"), p.getSampler().getPreloadSize());
    EXPECT_NE (p.getSampler().getReadSize(), 1000);

    // Each voice streams through two two-channel float buffers of the read size.
    const auto expected = 10.0 + 500.0 * p.getSampler().getReadSize() * 16.0 / 1048576.0;
    EXPECT_NEAR (p.estimateMemoryUsageMb(), expected, 1.0e-3);
}

TEST (VQUserSettings, theMidiInputChannelSelectsWhatPlays)
{
    const VQTestFolders scratch;
    writeSettings ({ { "midiInputChannel", 5 } });
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writeOneZonePreset (scratch)));
    EXPECT_GT (levelOfNoteOnChannel (rig, 5), 0.1f);
    EXPECT_EQ (levelOfNoteOnChannel (rig, 6), 0.0f);
    EXPECT_EQ (levelOfNoteOnChannel (rig, 16), 0.0f);

    // The change takes effect on the running processor without loading the preset again: channel
    // 16, silent a moment ago, now plays.
    rig.processor.setMidiInputChannel (0);
    EXPECT_GT (levelOfNoteOnChannel (rig, 16), 0.1f);
}

TEST (VQUserSettings, theMasterPitchBendRangeFollowsThePresetUnlessChosen)
{
    const VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writeOneZonePreset (scratch, R"(pitchBendRange="12")")));
    EXPECT_EQ (rig.processor.getSampler().getLegacyModePitchbendRange(), 12);
    // A juce::ValueTree refers to shared data, so setting the property here changes the loaded
    // instrument itself.
    auto groups = rig.processor.getInstrument().getGroupsTree();
    groups.setProperty ("pitchBendRange", 7, nullptr);
    EXPECT_EQ (rig.processor.getSampler().getLegacyModePitchbendRange(), 7);

    // From here on the user's choice wins: the later change of the preset to 5 must leave the
    // range at 24.
    rig.processor.setMasterPitchBendRange (24);
    groups.setProperty ("pitchBendRange", 5, nullptr);
    EXPECT_EQ (rig.processor.getSampler().getLegacyModePitchbendRange(), 24);
}
