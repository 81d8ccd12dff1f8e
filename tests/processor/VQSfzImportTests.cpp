/*
 * Drives the import of SFZ files through a whole processor and checks the preset tree, the loaded
 * sounds and the rendered audio. The tests write an SFZ file, and the sines it plays, into a
 * scratch folder, import it through the rig's file manager and wait for the load before they look
 * at sounds or status. One follows a good import with failing ones to show that the first
 * instrument survives. Another renders notes and measures their pitch, which covers the way from
 * key names in the text to the sound.
 */
#include <gtest/gtest.h>

#include "engine/voices/VQMPESampler.h"
#include "foundation/VQIdentifiers.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

namespace
{
// Rate of both the written samples and the rendered audio, so times in seconds turn into sample
// positions with one factor.
constexpr double rate = 48000.0;

// Two seconds of a sine: a whole number of cycles for the frequencies used here, so it loops
// without a seam.
juce::File writeSine (const juce::File& file, double frequencyHz)
{
    // 2.0 * 48000 gives 96000 samples, which is why a loop over the whole file ends at sample
    // 95999.
    return VQTestAudio::writeWav (file, VQTestAudio::sine (frequencyHz, rate, (int) (2.0 * rate)), rate);
}

// Counts the failure callbacks, so a test can tell that each failed import was announced once and
// not just returned.
struct FailureCounter : VQFileManager::Listener
{
    void presetLoadingFailed() override { ++failures; }
    int failures = 0;
};

// Measures the first channel between two times in seconds. From 0.1 to 0.5 it starts at sample
// 4800 and reads 19200 samples; the window should lie inside one held note, clear of its start and
// its release.
double pitchAt (const juce::AudioBuffer<float>& audio, double from, double to)
{
    return VQTestAudio::frequencyOf (audio.getReadPointer (0, (int) (from * rate)), (int) ((to - from) * rate), rate);
}
} // namespace

TEST (VQSfzImport, loadsTheConvertedInstrumentWithSamplesFromItsFolder)
{
    VQTestFolders scratch;
    const auto folder = scratch.root.getChildFile ("Lib");
    writeSine (folder.getChildFile ("samples/a.wav"), 440.0);
    // In the file the path holds a single backslash, while the sample was written under
    // samples/a.wav, so the import has to accept the Windows separator. The second region names a
    // file that is never created.
    const auto sfz = VQTestFolders::write (folder.getChildFile ("Grand.Piano.sfz"),
                                           "<region> sample=samples\\a.wav key=60\n<region> sample=gone.wav key=61\n");
    VQProcessorRig rig;
    const auto result = rig.files.importSfz (juce::URL (sfz));
    // The sample counts below mean something only after the load has ended, and going on without
    // it would make the later checks pointless, hence ASSERT.
    ASSERT_TRUE (rig.waitForLoad());

    EXPECT_TRUE (result.loaded);
    EXPECT_FALSE (result.temporary);
    EXPECT_EQ (result.url, juce::URL (sfz));
    EXPECT_TRUE (result.canonicalUrl.isEmpty());
    EXPECT_EQ (rig.files.presetName.toString(), "Grand") << "the name ends at the first point";
    EXPECT_TRUE (rig.files.isSfzImport());
    EXPECT_EQ (rig.files.getLibraryUrl(), juce::URL (sfz));
    EXPECT_EQ (rig.files.getSampleBaseFolder(), folder);

    // The model adds its own empty elements after the converted ones.
    const auto& tree = rig.processor.getPresetTree();
    // The order of the first three children is checked by index, so a converter that emits them in
    // another order fails here even if the content is the same.
    EXPECT_EQ (tree.getChild (0).getType().toString(), "effects");
    EXPECT_EQ (tree.getChild (1).getType().toString(), "ui");
    EXPECT_EQ (tree.getChild (2).getType().toString(), "groups");
    // Both regions become children of the first group, including the one whose sample is missing.
    EXPECT_EQ (tree.getChild (2).getChild (0).getNumChildren(), 2);
    // A missing sample does not stop the import; the preset check reports it.
    EXPECT_EQ (rig.status.loadedSamples.load(), 1);
    EXPECT_EQ (rig.processor.getZoneContext().getNumPendingZones(), 1);
}

// Loads a good instrument first, then tries two imports that must fail, and compares sounds, name,
// library URL and groups with the state before them.
TEST (VQSfzImport, anUnreadableFileFailsBeforeTheCurrentPresetIsUnloaded)
{
    VQTestFolders scratch;
    writeSine (scratch.root.getChildFile ("a.wav"), 440.0);
    const auto good = VQTestFolders::write (scratch.root.getChildFile ("Good.sfz"), "<region> sample=a.wav key=60");
    VQProcessorRig rig;
    ASSERT_TRUE (rig.files.importSfz (juce::URL (good)).loaded);
    ASSERT_TRUE (rig.waitForLoad());
    ASSERT_EQ (rig.processor.getSampler().getNumSounds(), 1);

    // The counter is added after the good import, so it sees just the failures. It is declared
    // after the rig and so destroyed before it, which is why it must be removed as a listener by
    // hand.
    FailureCounter counter;
    rig.files.addListener (&counter);
    // One path does not exist; the other exists but is a folder, so a check for mere existence
    // would let it through.
    for (const auto& unreadable : { scratch.root.getChildFile ("missing.sfz"), scratch.root })
    {
        SCOPED_TRACE (unreadable.getFullPathName());
        const auto result = rig.files.importSfz (juce::URL (unreadable));
        EXPECT_FALSE (result.loaded);
        // A failed result still carries the URL that was asked for.
        EXPECT_EQ (result.url, juce::URL (unreadable));
    }
    rig.files.removeListener (&counter);

    EXPECT_EQ (counter.failures, 2);
    EXPECT_EQ (rig.processor.getSampler().getNumSounds(), 1) << "the loaded instrument still plays";
    EXPECT_EQ (rig.files.presetName.toString(), "Good");
    EXPECT_EQ (rig.files.getLibraryUrl(), juce::URL (good));
    EXPECT_EQ (rig.processor.getPresetTree().getChildWithName ("groups").getNumChildren(), 1);

    juce::StringArray messages;
    // Takes messages until one comes back with empty text, which marks the end of the queue.
    for (auto m = rig.status.takeNextMessage(); m.text.isNotEmpty(); m = rig.status.takeNextMessage())
        messages.add (m.text);
    EXPECT_TRUE (messages.joinIntoString ("\n").contains ("missing.sfz")) << messages.joinIntoString ("\n");
}

// The SFZ file names its keys as SFZ does (middle C is c4): the converted preset plays the sample
// at its own pitch on the key named as its centre, and an octave up an octave higher.
TEST (VQSfzImport, aConvertedInstrumentPlaysAtThePitchOfTheKeysItNames)
{
    VQTestFolders scratch;
    writeSine (scratch.root.getChildFile ("tone.wav"), 220.0);
    // The region spans c3 to c5, MIDI notes 48 to 72, around a3, note 57. Attack and decay of 0
    // give a steady level from the start, and the loop over samples 0 to 95999 covers the whole
    // file.
    const auto sfz = VQTestFolders::write (scratch.root.getChildFile ("Tone.sfz"),
                                           "<group>\n"
                                           "\tampeg_attack=0 ampeg_decay=0 ampeg_sustain=100 ampeg_release=0.01\n"
                                           "\tloop_mode=loop_continuous loop_start=0 loop_end=95999\n"
                                           "<region> sample=tone.wav lokey=c3 hikey=c5 pitch_keycenter=a3\n");
    VQProcessorRig rig;
    ASSERT_TRUE (rig.files.importSfz (juce::URL (sfz)).loaded);
    ASSERT_TRUE (rig.waitForLoad());
    ASSERT_EQ (rig.processor.getSampler().getNumSounds(), 1);
    // The converted preset's chorus and reverb would blur the pitch and leave a tail where silence
    // is measured: only the zone mapping is under test here.
    for (auto effect : rig.processor.getPresetTree().getChildWithName ("effects"))
        effect.setProperty ("enabled", false, nullptr);

    // Three notes of 0.6 seconds start a second apart: 57 at the centre, 69 twelve keys above it,
    // and 47 one key below the region. The 0.4 seconds between them let the 0.01 second release
    // die away, so no measurement picks up the note before it.
    const auto audio = rig.render ({ { 0.0, juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100) },
                                     { 0.6, juce::MidiMessage::noteOff (1, 57) },
                                     { 1.0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) },
                                     { 1.6, juce::MidiMessage::noteOff (1, 69) },
                                     { 2.0, juce::MidiMessage::noteOn (1, 47, (juce::uint8) 100) },
                                     { 2.6, juce::MidiMessage::noteOff (1, 47) } },
                                   2.8, rate);

    // Checked with ASSERT because a pitch measured on silence would say nothing.
    ASSERT_GT (VQTestAudio::rms (audio.getReadPointer (0, (int) (0.1 * rate)), (int) (0.4 * rate)), 0.05);
    EXPECT_NEAR (VQTestAudio::cents (pitchAt (audio, 0.1, 0.5), 220.0), 0.0, 2.0) << "a3 is MIDI note 57";
    // Note 69 is 12 semitones above 57, so the 220 Hz sample plays twice as fast and gives 440 Hz.
    // The tolerance is 2 cents either way.
    EXPECT_NEAR (VQTestAudio::cents (pitchAt (audio, 1.1, 1.5), 440.0), 0.0, 2.0);
    EXPECT_LT (VQTestAudio::rms (audio.getReadPointer (0, (int) (2.1 * rate)), (int) (0.4 * rate)), 0.01)
        << "b2 lies below the region's c3";
}
