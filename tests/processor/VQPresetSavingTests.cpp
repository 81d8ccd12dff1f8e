/*
 * Checks what reaches the disk and what the file manager regards as the current preset when
 * presets are saved, exported, created and opened. Each test opens a preset through a processor
 * rig, performs one of these steps and compares the name, URLs and folder afterwards. Saving under
 * a new name switches to the new file, while an export or a failed save must leave the current
 * preset alone. The last test also follows an opened file into the database, including the record
 * that marks a temporary extraction as in use.
 */
#include <gtest/gtest.h>

#include "foundation/VQFolders.h"
#include "library/VQDatabase.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestFolders.h"

namespace
{
// Reads the raw bytes so that line endings can be checked as written. A failed read is reported
// with EXPECT, since ASSERT would need a function returning void.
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
    // After the XML header comes a blank line and then the root; the export checked at the end is
    // held only to the header and one line end.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Vantelmorrick")) << text;
    // Taking out each CR LF pair leaves a line feed only where one stood without its carriage
    // return.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";
    // Attributes are preceded by a space, so this finds an underscore name on the root as well as
    // on a nested group.
    EXPECT_FALSE (text.contains (" _")) << text;
    EXPECT_TRUE (text.contains ("name=\"g\""));
    // Saving drops only the last extension, giving "A.b". Opening a file of the same name shortens
    // it to "A", as the last test here expects.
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
    // A plain file standing where a folder would have to be, so paths below it cannot be written
    // whatever the user's permissions are.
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
    // Making a new preset starts a load of its own, which has to finish before the names are
    // compared.
    rig.files.newPreset();
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_EQ (rig.files.presetName.toString(), "Untitled Preset");
    // Strings.vqpreset is taken, so the number goes up to the first free name, here (2). The
    // displayed name does not follow the file: it stays "Untitled Preset".
    EXPECT_EQ (rig.files.getLibraryUrl().getLocalFile(), scratch.root.getChildFile ("Strings(2).vqpreset"));
    EXPECT_FALSE (rig.files.getLibraryUrl().getLocalFile().exists()) << "a new preset is not written";
}

TEST (VQPresetSaving, anOpenedFileNamesThePresetUpToItsFirstPointAndKeepsItsExtractionAlive)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    auto& database = rig.processor.getDatabase();

    // The two names differ only when the file name has more than one point: A.b.vqpreset is shown
    // as "A" but stored in the database row as "A.b".
    struct Case
    {
        juce::File file;
        juce::String presetName, rowName;
    };
    const Case cases[]{
        { scratch.root.getChildFile ("Grand.vqpreset"), "Grand", "Grand" },
        { scratch.root.getChildFile ("My Piano.vqpreset"), "My Piano", "My Piano" }, // its URL reads My%20Piano
        { scratch.root.getChildFile ("Saved/A.b.vqpreset"), "A", "A.b" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        VQTestFolders::write (c.file, "<Vantelmorrick/>");
        const juce::URL url (c.file);
        const auto result = rig.files.loadPresetFromUrl (url, url, {}, false, 3);
        ASSERT_TRUE (rig.waitForLoad());
        EXPECT_TRUE (result.loaded);
        EXPECT_FALSE (result.temporary);
        EXPECT_EQ (rig.files.presetName.toString(), c.presetName);
        EXPECT_EQ (rig.files.getPresetFolder(), c.file.getParentDirectory());
        EXPECT_EQ (rig.files.getLibraryUrl(), url);
        EXPECT_EQ (rig.files.getLibraryCanonicalUrl(), url);
        EXPECT_EQ (database.getPresetByFileUrl (url).name, c.rowName);
        // The current id has to be that of the row found through the URL, which ties the open
        // preset to its database entry.
        EXPECT_EQ (rig.files.getCurrentPresetId(), database.getPresetByFileUrl (url).presetId);
    }

    // A preset three folders down an extraction marks the whole extraction as in use.
    const auto extraction = getTempFolder().getChildFile ("temp_0badf00d");
    const auto deep = VQTestFolders::write (extraction.getChildFile ("Lib/Sub/Deep/P.vqpreset"), "<Vantelmorrick/>");
    const auto result = rig.files.loadPresetFromUrl (juce::URL (deep), juce::URL (deep), {}, false, 3);
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_TRUE (result.temporary);
    // The lookup uses the top of the extraction, not Lib/Sub/Deep where the preset lies, because
    // the libraries and samples around it are needed too.
    const auto row = database.getTempDirectoryByPath (extraction.getFullPathName());
    EXPECT_GE (row.tempDirectoryId, 0);
    EXPECT_EQ (database.getTempDirectories().size(), 1u) << "only the folder directly in the temporary folder";

    // An empty file is no preset: its message names the file.
    const auto empty = VQTestFolders::write (scratch.root.getChildFile ("Empty.vqpreset"), "");
    EXPECT_FALSE (rig.files.loadPresetFromUrl (juce::URL (empty), juce::URL (empty), {}, false, 3).loaded);
    EXPECT_EQ (rig.status.state.load(), LoadStatus::loadFailed);
    // The first line taken is already the failure, so nothing from the earlier loads is still
    // queued ahead of it.
    EXPECT_EQ (rig.status.takeNextMessage().text,
               "Unable to open the Vantelmorrick preset file: " + empty.getFullPathName());
}
