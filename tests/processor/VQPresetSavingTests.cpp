#include <gtest/gtest.h>

#include "support/VQProcessorRig.h"
#include "support/VQTestFolders.h"

namespace
{
juce::String readBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return bytes.toString();
}

// A preset whose tree carries per-instance attributes on the root and deep below it.
const juce::String presetWithInstanceAttributes =
    "<Vantelmorrick _instanceMark=\"1\" mainGain=\"0.5\"><groups><group _groupMark=\"2\" name=\"g\"/></groups>"
    "</Vantelmorrick>";
} // namespace

TEST (VQPresetSaving, saveAsWritesThePresetFileFormatWithoutInstanceAttributesAndSwitchesToIt)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (
        rig.open (VQTestFolders::write (scratch.root.getChildFile ("Grand.vqpreset"), presetWithInstanceAttributes)));
    const auto exported = scratch.root.getChildFile ("export.sfz");
    ASSERT_TRUE (rig.files.savePreset (exported.getFullPathName()));
    EXPECT_EQ (rig.files.getLibraryUrl().getLocalFile().getFileName(), "Grand.vqpreset") << "an export is no switch";
    const auto target = scratch.root.getChildFile ("Saved/A.b.vqpreset");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    ASSERT_TRUE (rig.files.savePresetAs (target.getFullPathName()));

    const auto text = readBytes (target);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Vantelmorrick")) << text;
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";
    EXPECT_FALSE (text.contains (" _")) << text;
    EXPECT_TRUE (text.contains ("name=\"g\""));
    EXPECT_EQ (rig.files.presetName.toString(), "A.b");
    EXPECT_EQ (rig.files.getLibraryUrl().getLocalFile(), target);
    EXPECT_EQ (rig.files.getLibraryCanonicalUrl().getLocalFile(), target);
    EXPECT_EQ (rig.files.getPresetFolder(), target.getParentDirectory());

    // The export keeps every attribute of the tree and is not the current preset.
    const auto exportedText = readBytes (exported);
    EXPECT_TRUE (exportedText.contains ("_groupMark=\"2\"")) << exportedText;
    EXPECT_TRUE (exportedText.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
}

TEST (VQPresetSaving, aFailedSaveLeavesTheCurrentPresetAsItWas)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    const auto original =
        VQTestFolders::write (scratch.root.getChildFile ("Grand.vqpreset"), presetWithInstanceAttributes);
    ASSERT_TRUE (rig.open (original));
    const auto blocker = VQTestFolders::write (scratch.root.getChildFile ("file"));

    EXPECT_FALSE (rig.files.savePresetAs (blocker.getChildFile ("New.vqpreset").getFullPathName()));
    EXPECT_FALSE (rig.files.savePreset (blocker.getChildFile ("New.sfz").getFullPathName()));
    EXPECT_EQ (rig.files.presetName.toString(), "Grand");
    EXPECT_EQ (rig.files.getLibraryUrl().getLocalFile(), original);
    EXPECT_EQ (rig.files.getPresetFolder(), scratch.root);
}

TEST (VQPresetSaving, aNewPresetOffersTheNextFreeNameBesideThePreviousOne)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    const auto strings = VQTestFolders::write (scratch.root.getChildFile ("Strings.vqpreset"), "<Vantelmorrick/>");
    ASSERT_TRUE (rig.open (strings));
    rig.files.newPreset();
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_EQ (rig.files.presetName.toString(), "Untitled Preset");
    EXPECT_EQ (rig.files.getLibraryUrl().getLocalFile(), scratch.root.getChildFile ("Strings(2).vqpreset"));
    EXPECT_FALSE (rig.files.getLibraryUrl().getLocalFile().exists()) << "a new preset is not written";
}
