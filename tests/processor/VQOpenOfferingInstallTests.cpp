/*
 * These tests follow the open that may first ask whether to install. A recording dialog object
 * stores the questions and the answer callbacks, so a test can look at the state while a question
 * is pending and then reply with yes or no. Without such an object nobody can be asked, and the
 * tests check that nothing is opened. The last test applies the same idea to a product, where the
 * number of installed libraries decides between opening and choosing.
 */
#include <gtest/gtest.h>

#include "library/VQStoreProduct.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestFileDialogs.h"
#include "support/VQTestFolders.h"
#include "support/VQTestZip.h"

namespace
{
const juce::String emptyPreset = "<Vantelmorrick/>";
// The recorded question is the message followed by its two button labels, joined by bars.
const juce::String installQuestion = "Would you like to install this preset\ninto your instrument library?|Yes|No";
} // namespace

TEST (VQOpenOfferingInstall, archivesAndOutsideBundlesAskFirstAndTheAnswerDecides)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    VQRecordingDialogs dialogs;
    rig.files.setDialogs (&dialogs);
    const auto libraries = rig.files.getSampleLibraryFolder();
    const auto inside = libraries.getChildFile ("Inside.vqbundle");
    VQTestFolders::write (inside.getChildFile ("A.vqpreset"), emptyPreset);
    const auto outside = scratch.root.getChildFile ("Outside.vqbundle");
    VQTestFolders::write (outside.getChildFile ("B.vqpreset"), emptyPreset);
    // This archive already lies in the library folder and must still ask, since that location
    // spares a bundle the question but not an archive.
    const auto archiveInside =
        VQTestZip::write (libraries.getChildFile ("Pack.vqlibrary"), { { "Pack/C.vqpreset", emptyPreset } });

    // A bundle already in the library folder opens at once.
    auto result = rig.files.openFileOfferingInstall (juce::URL (inside), true, false, 3);
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_TRUE (result.loaded);
    EXPECT_TRUE (dialogs.questions.isEmpty());
    EXPECT_EQ (rig.files.presetName.toString(), "A");

    // Outside bundles and archives anywhere ask; nothing is opened before the answer.
    for (const auto& file : { outside, archiveInside })
    {
        SCOPED_TRACE (file.getFileName());
        result = rig.files.openFileOfferingInstall (juce::URL (file), true, false, 3);
        EXPECT_TRUE (result.loaded) << "the open is under way";
        EXPECT_TRUE (result.url.isEmpty());
        EXPECT_EQ (dialogs.questions.size(), 1);
        EXPECT_EQ (dialogs.questions[0], installQuestion);
        EXPECT_EQ (rig.files.presetName.toString(), "A");
        // Clearing the questions lets the next pass expect exactly one again. The answer callbacks
        // are kept, because both are still pending after the loop.
        dialogs.questions.clear();
    }

    // Callbacks are stored in the order of asking: 0 belongs to the outside bundle, 1 to the
    // archive.
    dialogs.answers[0](true);
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_EQ (rig.files.presetName.toString(), "B");
    EXPECT_TRUE (libraries.getChildFile ("Outside.vqbundle/B.vqpreset").existsAsFile()) << "yes installs";

    dialogs.answers[1](false);
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_EQ (rig.files.presetName.toString(), "C");
    // The preset inside the archive is playing, yet no Pack folder has appeared among the
    // libraries.
    EXPECT_FALSE (libraries.getChildFile ("Pack").exists()) << "no opens the archive in place";
    rig.files.setDialogs (nullptr);
}

TEST (VQOpenOfferingInstall, withoutAWindowToAskNothingIsOpenedAndTheCurrentPresetStays)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    const auto current = VQTestFolders::write (scratch.root.getChildFile ("Current.vqpreset"), emptyPreset);
    ASSERT_TRUE (rig.open (current));
    const auto archive =
        VQTestZip::write (scratch.root.getChildFile ("Pack.zip"), { { "Pack/C.vqpreset", emptyPreset } });

    // No dialogs are set on this rig, so the question cannot be put. The current preset stays, and
    // the empty library folder shows that nothing was installed either.
    const auto result = rig.files.openFileOfferingInstall (juce::URL (archive), true, false, 3);
    EXPECT_FALSE (result.loaded);
    EXPECT_EQ (rig.files.getLibraryUrl().getLocalFile(), current);
    EXPECT_EQ (rig.files.getSampleLibraryFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (VQOpenOfferingInstall, aProductOpensItsOnlyLibraryOrLetsTheUserChoose)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    VQStoreProduct product;
    EXPECT_FALSE (rig.files.openProductLibraries (product).loaded) << "nothing installed";

    for (const auto* name : { "One.vqbundle", "Two.vqbundle" })
    {
        const auto folder = scratch.root.getChildFile (name);
        VQTestFolders::write (folder.getChildFile ("P.vqpreset"), emptyPreset);
        VQDatabaseSampleLibrary row;
        row.fileUrl = juce::URL (folder);
        product.installedLibraries.push_back (row);
    }

    // Two libraries need a choice, and with no dialogs set the call fails and logs one line.
    EXPECT_FALSE (rig.files.openProductLibraries (product).loaded);
    EXPECT_EQ (VQLogLinesContaining ("Unfortunately, the editor is not open, so we can't.").size(), 1);

    VQRecordingDialogs dialogs;
    rig.files.setDialogs (&dialogs);
    // With dialogs set, offering the two libraries already counts as loaded, before anything is
    // chosen.
    EXPECT_TRUE (rig.files.openProductLibraries (product).loaded);
    EXPECT_EQ (dialogs.offeredLibraries.size(), 2u);
    rig.files.setDialogs (nullptr);

    // Taking out Two.vqbundle leaves one library, which opens without a question; the dialogs have
    // been cleared by now.
    product.installedLibraries.pop_back();
    EXPECT_TRUE (rig.files.openProductLibraries (product).loaded);
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_EQ (rig.files.getLibraryCanonicalUrl().getLocalFile(), scratch.root.getChildFile ("One.vqbundle"));
}
