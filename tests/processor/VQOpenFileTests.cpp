/*
 * Opening is checked from both sides, with files that must be refused and with kinds that must
 * load. For the refusals one rig keeps a sounding preset open through the whole list, and after
 * each attempt the tests check its URL and play a note to hear that it survived. For the kinds
 * that load, the resulting preset name shows which preset was opened.
 */
#include <gtest/gtest.h>

#include "support/VQMessageLoop.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

namespace
{
// Only the first channel is measured, over 0.2 seconds from the start of the note.
float peakOfNote (VQProcessorRig& rig)
{
    const auto out = rig.render ({ { 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } }, 0.2);
    return out.getMagnitude (0, 0, out.getNumSamples());
}
} // namespace

TEST (VQOpenFile, aFileThatCannotBeOpenedLeavesTheCurrentPresetPlaying)
{
    VQTestFolders scratch;
    // One second of sound outlasts the 0.2 second render, and note 60 is the sample's root note,
    // so it plays at its own pitch.
    VQTestAudio::writeWav (scratch.root.getChildFile ("a.wav"), VQTestAudio::sine (440.0, 44100.0, 44100), 44100.0);
    const auto playing = VQTestFolders::write (
        scratch.root.getChildFile ("Sine.vqpreset"),
        "<Vantelmorrick><groups><group><sample path=\"a.wav\" loNote=\"0\" hiNote=\"127\" rootNote=\"60\"/>"
        "</group></groups></Vantelmorrick>");
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (playing));
    ASSERT_GT (peakOfNote (rig), 0.1f) << "comparing silence would prove nothing";

    const auto preset = "<Vantelmorrick/>";
    // The list runs from an unknown ending and one in capitals, through unclosed XML, a wrong root
    // element and an empty file, to two missing files and a bundle folder without presets.
    const juce::File cases[]{
        VQTestFolders::write (scratch.root.getChildFile ("notes.txt"), "hello"),
        VQTestFolders::write (scratch.root.getChildFile ("Capitals.VQPRESET"), preset),
        VQTestFolders::write (scratch.root.getChildFile ("broken.vqpreset"), "<Vantelmorrick><groups>"),
        VQTestFolders::write (scratch.root.getChildFile ("other.vqpreset"), "<Something/>"),
        VQTestFolders::write (scratch.root.getChildFile ("empty.vqpreset"), ""),
        scratch.root.getChildFile ("missing.vqpreset"),
        scratch.root.getChildFile ("missing.vqlibrary"),
        scratch.root.getChildFile ("EmptyLibrary.vqbundle"),
    };
    // A juce::File is just a path, so the bundle folder has to be created for this case to differ
    // from the missing ones.
    ASSERT_TRUE (scratch.root.getChildFile ("EmptyLibrary.vqbundle").createDirectory());
    for (const auto& file : cases)
    {
        SCOPED_TRACE (file.getFileName());
        EXPECT_FALSE (rig.files.openFile (juce::URL (file), false, false, 3).loaded);
        // The wait follows a refusal too, so a load that had been started after all would be
        // finished before the checks.
        ASSERT_TRUE (rig.waitForLoad());
        EXPECT_EQ (rig.files.getLibraryUrl().getLocalFile(), playing);
        EXPECT_GT (peakOfNote (rig), 0.1f);
    }
    // The ending is matched with its case, so VQPRESET counts as unknown and is logged like
    // notes.txt.
    EXPECT_EQ (VQLogLinesContaining ("Unable to determine file type for file: notes.txt").size(), 1);
    EXPECT_EQ (VQLogLinesContaining ("Unable to determine file type for file: Capitals.VQPRESET").size(), 1);
}

TEST (VQOpenFile, eachTypeGoesToItsOpener)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    const auto preset = VQTestFolders::write (scratch.root.getChildFile ("Grand.vqpreset"), "<Vantelmorrick/>");
    const auto folder = scratch.root.getChildFile ("Plain Folder");
    VQTestFolders::write (folder.getChildFile ("Inside.vqpreset"), "<Vantelmorrick/>");
    VQTestAudio::writeWav (scratch.root.getChildFile ("s.wav"), VQTestAudio::sine (440.0, 44100.0, 4410), 44100.0);
    const auto sfz = VQTestFolders::write (scratch.root.getChildFile ("i.sfz"), "<region> sample=s.wav\n");

    struct Case
    {
        juce::File file;
        juce::String loadedName;
    };
    // The folder case expects the name of the preset inside it, not that of the folder. One rig
    // serves the three cases, so each must replace the name left by the one before.
    for (const auto& c : { Case{ preset, "Grand" }, Case{ folder, "Inside" }, Case{ sfz, "i" } })
    {
        SCOPED_TRACE (c.file.getFileName());
        EXPECT_TRUE (rig.files.openFile (juce::URL (c.file), false, false, 3).loaded);
        ASSERT_TRUE (rig.waitForLoad());
        EXPECT_TRUE (rig.files.presetName.toString().startsWith (c.loadedName)) << rig.files.presetName.toString();
    }
}
