/*
 * Writes small EXS instruments with sine samples beside them, imports them through the file
 * manager and judges the import by its sound: the pitch of the rendered audio tells which zone a
 * key reached and how far it was transposed. The two samples differ in frequency, so a wrong zone
 * shows up as a wrong pitch. A second test imports a file with a foreign marker and then a path
 * with no file, and checks what stays loaded.
 */
#include <gtest/gtest.h>

#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestExsFiles.h"
#include "support/VQTestFolders.h"

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int sampleFrames = 96000; // two seconds: whole cycles of 220 and 500 Hz

juce::File writeSine (const juce::File& file, double frequencyHz)
{
    file.getParentDirectory().createDirectory();
    return VQTestAudio::writeWav (file, VQTestAudio::sine (frequencyHz, rate, sampleFrames), rate);
}

// loopEnd is the full 96000 frames, which hold 440 cycles of 220 Hz or 1000 of 500 Hz, so the wave
// has the same phase there as at frame 0.
ExsZone loopedZone (int keyLow, int keyHigh, int rootKey, int sampleIndex)
{
    ExsZone z;
    z.name = "zone " + juce::String (sampleIndex);
    z.keyLow = (int16_t) keyLow;
    z.keyHigh = (int16_t) keyHigh;
    z.rootKey = (int16_t) rootKey;
    z.velocityHigh = 127;
    z.loopOn = true;
    z.loopEnd = sampleFrames;
    z.groupIndex = 0;
    z.sampleIndex = sampleIndex;
    return z;
}

double pitchAt (const juce::AudioBuffer<float>& audio, double from, double to)
{
    return VQTestAudio::frequencyOf (audio.getReadPointer (0, (int) (from * rate)), (int) ((to - from) * rate), rate);
}

// Two semitones over 220 Hz gives about 246.9 Hz, and over 500 Hz about 561.2 Hz.
double noteHz (double rootHz, int semitones)
{
    return rootHz * std::exp2 (semitones / 12.0);
}
} // namespace

// Two zones split at middle C, each with its own sample in the instrument's "Samples" folder: each
// key plays its own zone's sample at the pitch its root key gives.
TEST (VQExsImport, anImportedInstrumentPlaysTheRightZoneOnEachKey)
{
    VQTestFolders scratch;
    const auto lib = scratch.root.getChildFile ("Lib");
    writeSine (lib.getChildFile ("Samples/low.wav"), 220.0);
    writeSine (lib.getChildFile ("Samples/high.wav"), 500.0);

    for (const auto bigEndian : { true, false })
    {
        SCOPED_TRACE (bigEndian ? "big-endian" : "little-endian");
        VQTestExsFile exs (bigEndian);
        exs.group ("Keys");
        // The last argument picks the sample by the order of the sample calls below: 0 is low.wav,
        // 1 is high.wav.
        exs.zone (loopedZone (0, 59, 57, 0));
        exs.zone (loopedZone (60, 127, 60, 1));
        exs.sample ("low.wav");
        exs.sample ("high.wav");
        const auto file = exs.write (lib.getChildFile ("Split.exs"));

        VQProcessorRig rig;
        const auto result = rig.files.importExs (juce::URL (file));
        ASSERT_TRUE (result.loaded);
        ASSERT_TRUE (rig.waitForLoad());
        EXPECT_EQ (rig.files.presetName.toString(), "Split");
        EXPECT_TRUE (rig.files.isExsImport());
        ASSERT_EQ (rig.status.loadedSamples.load(), 2);

        const auto audio = rig.render ({ { 0.0, juce::MidiMessage::noteOn (1, 59, (juce::uint8) 100) },
                                         { 0.5, juce::MidiMessage::noteOff (1, 59) },
                                         { 1.0, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100) },
                                         { 1.5, juce::MidiMessage::noteOff (1, 62) } },
                                       1.6, rate);
        // A pitch read from silence would mean nothing, so the level is checked first. Windows
        // start 0.1 s into a note and end 0.1 s before its release.
        ASSERT_GT (VQTestAudio::rms (audio.getReadPointer (0, (int) (0.1 * rate)), (int) (0.3 * rate)), 0.05);
        EXPECT_NEAR (VQTestAudio::cents (pitchAt (audio, 0.1, 0.4), noteHz (220.0, 2)), 0.0, 2.0)
            << "59 lies in the low zone, two semitones over its root";
        EXPECT_NEAR (VQTestAudio::cents (pitchAt (audio, 1.1, 1.4), noteHz (500.0, 2)), 0.0, 2.0)
            << "62 lies in the high zone, two semitones over its root";
    }
}

TEST (VQExsImport, aFileThatIsNotExsLoadsAnEmptyInstrumentAndAMissingOneNothing)
{
    VQTestFolders scratch;
    VQTestExsFile wrong (false, "XXXX");
    // Gives the file some content, so the empty groups element below shows that none of it was
    // taken over.
    wrong.group ("g");
    const auto file = wrong.write (scratch.root.getChildFile ("Wrong.exs"));

    VQProcessorRig rig;
    ASSERT_TRUE (rig.files.importExs (juce::URL (file)).loaded);
    ASSERT_TRUE (rig.waitForLoad());
    const auto& tree = rig.processor.getPresetTree();
    EXPECT_EQ (tree.getChild (0).getType().toString(), "effects");
    EXPECT_EQ (tree.getChild (1).getType().toString(), "ui");
    EXPECT_EQ (tree.getChild (2).getType().toString(), "groups");
    EXPECT_EQ (tree.getChild (2).getNumChildren(), 0);

    const auto missing = rig.files.importExs (juce::URL (scratch.root.getChildFile ("Missing.exs")));
    EXPECT_FALSE (missing.loaded);
    EXPECT_EQ (rig.files.presetName.toString(), "Wrong") << "nothing was unloaded";
}
