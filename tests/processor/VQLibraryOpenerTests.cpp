/*
 * Opens archives and bundles through the real library opener, with and without installing them,
 * and checks what ends up in the library folder, the temporary folder and the file manager. An
 * archive is extracted first, then installed under a free name or played from its extraction; a
 * bundle is used where it lies or copied. The result tells whether a preset loaded, whether it is
 * temporary and where the library is. Loading runs in the background, so tests wait for it before
 * reading the file manager's state.
 */
#include <gtest/gtest.h>

#include "foundation/VQFolders.h"
#include "library/VQDatabase.h"
#include "processor/VQLibraryOpener.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestFileDialogs.h"
#include "support/VQTestFolders.h"
#include "support/VQTestZip.h"

namespace
{
const juce::String emptyPreset = "<Vantelmorrick/>";

VQLibraryOpener& openerOf (VQProcessorRig& rig)
{
    auto* opener = dynamic_cast<VQLibraryOpener*> (&rig.files.getLibraryAccess());
    EXPECT_NE (opener, nullptr) << "the file manager must open libraries with the real opener";
    return *opener;
}

// A relative path of the given length, in folder names the file system accepts.
juce::String deepPath (int length)
{
    juce::String path;
    // Each pass adds 201 characters and leaves at least 10 for the file name, which stays at 210
    // or fewer, below the usual limit of 255. For a length of 500, two passes give 402, and 94
    // letters plus ".wav" fill the rest. Below 5 the result is still "f.wav".
    while (path.length() + 210 < length)
        path << juce::String::repeatedString ("d", 200) << "/";
    return path + juce::String::repeatedString ("f", juce::jmax (1, length - path.length() - 4)) + ".wav";
}
} // namespace

TEST (VQLibraryOpener, anInstalledArchiveTakesAFreeNameAndItsPresetLoads)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    auto& opener = openerOf (rig);
    const auto libraries = rig.files.getSampleLibraryFolder();
    // Takes the name the archive would get, which forces the installer to find another one.
    ASSERT_TRUE (libraries.getChildFile ("Piano").createDirectory());
    const auto archive = VQTestZip::write (scratch.root.getChildFile ("Piano.vqlibrary"),
                                           { { "Piano/" }, { "Piano/Grand.vqpreset", emptyPreset } });

    const auto result = opener.openFile (rig.files, juce::URL (archive), true, false, 3);
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_TRUE (result.loaded);
    EXPECT_FALSE (result.temporary);
    const auto installed = libraries.getChildFile ("Piano(2)");
    EXPECT_TRUE (installed.getChildFile ("Grand.vqpreset").existsAsFile());
    // The canonical URL names the installed folder, while the file manager's library URL names the
    // preset file in it.
    EXPECT_EQ (result.canonicalUrl.getLocalFile(), installed);
    EXPECT_EQ (rig.files.getLibraryUrl().getLocalFile(), installed.getChildFile ("Grand.vqpreset"));
    EXPECT_EQ (getTempFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
        << "an installed archive leaves no extraction behind";
}

TEST (VQLibraryOpener, anArchiveOpenedWithoutInstallingPlaysFromTheTemporaryFolder)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    auto& opener = openerOf (rig);
    const auto archive =
        VQTestZip::write (scratch.root.getChildFile ("Keys.zip"), { { "Keys/Soft.vqpreset", emptyPreset } });

    const auto result = opener.openFile (rig.files, juce::URL (archive), false, false, 3);
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_TRUE (result.loaded);
    EXPECT_TRUE (result.temporary);
    // Without an install the extraction is what plays, so it must outlive openFile().
    EXPECT_TRUE (rig.files.getLibraryUrl().getLocalFile().isAChildOf (getTempFolder()));
    EXPECT_EQ (rig.files.getSampleLibraryFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (VQLibraryOpener, anEmptyOrHostileArchiveLoadsNothing)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    auto& opener = openerOf (rig);
    const auto empty = VQTestZip::write (scratch.root.getChildFile ("Empty.vqlibrary"), {});
    EXPECT_FALSE (opener.openFile (rig.files, juce::URL (empty), false, false, 3).loaded);
    EXPECT_EQ (VQLogLinesContaining (" was found to be empty!").size(), 1);

    // The second entry climbs two levels out of the extraction folder. One such entry fails the
    // whole archive, although the preset before it is usable.
    const auto hostile = VQTestZip::write (scratch.root.getChildFile ("Evil.zip"),
                                           { { "Lib/a.vqpreset", emptyPreset }, { "../../evil.txt", "x" } });
    const auto result = opener.openFile (rig.files, juce::URL (hostile), true, false, 3);
    EXPECT_FALSE (result.loaded);
    EXPECT_EQ (rig.files.getSampleLibraryFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
        << "a failed extraction installs nothing";
}

TEST (VQLibraryOpener, anInstalledBundleNeverReplacesOneOfTheSameName)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    auto& opener = openerOf (rig);
    const auto libraries = rig.files.getSampleLibraryFolder();
    const auto bundle = scratch.root.getChildFile ("Piano.vqbundle");
    VQTestFolders::write (bundle.getChildFile ("Grand.vqpreset"), emptyPreset);
    VQTestFolders::write (libraries.getChildFile ("Piano.vqbundle/Old.vqpreset"), emptyPreset);

    // Copies of a bundle are numbered from " (0)", unlike the "(2)" of an archive. Opening the
    // same source twice shows that the second copy also steps around the first.
    for (const auto* expected : { "Piano.vqbundle (0)", "Piano.vqbundle (1)" })
    {
        SCOPED_TRACE (expected);
        const auto result = opener.openFile (rig.files, juce::URL (bundle), true, false, 3);
        ASSERT_TRUE (rig.waitForLoad());
        EXPECT_TRUE (result.loaded);
        EXPECT_EQ (result.canonicalUrl.getLocalFile(), libraries.getChildFile (expected));
        EXPECT_TRUE (libraries.getChildFile (expected).getChildFile ("Grand.vqpreset").existsAsFile());
    }
    EXPECT_TRUE (libraries.getChildFile ("Piano.vqbundle/Old.vqpreset").existsAsFile());
}

TEST (VQLibraryOpener, aLibraryWithSeveralPresetsAsksTheChooserAndFailsWithoutOne)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    auto& opener = openerOf (rig);
    const auto library = scratch.root.getChildFile ("Strings.vqbundle");
    VQTestFolders::write (library.getChildFile ("Long.vqpreset"), emptyPreset);
    VQTestFolders::write (library.getChildFile ("Short/Short.vqpreset"), emptyPreset);
    VQTestFolders::write (library.getChildFile ("Samples/a/b/Deep.vqpreset"), emptyPreset);

    EXPECT_FALSE (opener.openFile (rig.files, juce::URL (library), false, false, 3).loaded)
        << "with nobody to choose, nothing is loaded";

    VQRecordingDialogs dialogs;
    rig.files.setDialogs (&dialogs);
    EXPECT_TRUE (opener.openFile (rig.files, juce::URL (library), false, false, 3).loaded);
    // The dialogs object is destroyed before the rig, so the file manager must let go of it first.
    rig.files.setDialogs (nullptr);
    juce::StringArray names;
    for (const auto& url : dialogs.offeredPresets)
        names.add (url.getLocalFile().getFileName());
    names.sort (false);
    EXPECT_EQ (names.joinIntoString ("|"), "Long.vqpreset|Short.vqpreset") << "presets two folders deep at most";

    // The listed presets are in the search index, where the arrows find neighbours; the deep one is not.
    auto& database = rig.processor.getDatabase();
    const auto longPath = library.getChildFile ("Long.vqpreset").getFullPathName();
    // The library's own path is a prefix of its presets' paths and sorts before them, so its
    // successor is the first preset.
    EXPECT_EQ (database.getNextPresetPath (library.getFullPathName()), longPath);
    // "Samples/a/b/Deep.vqpreset" sorts between these two, so it would be the answer here if it
    // had been indexed.
    EXPECT_EQ (database.getNextPresetPath (longPath), library.getChildFile ("Short/Short.vqpreset").getFullPathName());
}

// The installed copy lies deeper than its source: a path that fits the source is too long for the
// target, so the copy fails half way, after the first files.
TEST (VQLibraryOpener, anInstallWhoseCopyFailsLeavesNoHalfLibraryAndNeverDeletesTheUsersFiles)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    auto& opener = openerOf (rig);
    // Six names of 200 characters, each with a separator, put the library folder 1206 characters
    // below the scratch folder.
    auto libraries = scratch.root;
    for (int i = 0; i < 6; ++i)
        libraries = libraries.getChildFile (juce::String::repeatedString ("l", 200));
    ASSERT_TRUE (libraries.createDirectory());
    rig.files.setSampleLibraryLocation (libraries.getFullPathName(), {});
    // Directly under the scratch folder this path makes 4001 characters, inside Linux's limit of
    // 4096 bytes. Under the library folder it would make 5207.
    const auto tooDeep = deepPath (4000 - scratch.root.getFullPathName().length());

    // A bundle: nothing of it is left in the library folder, and nothing is loaded.
    const auto bundle = scratch.root.getChildFile ("B.vqbundle");
    VQTestFolders::write (bundle.getChildFile ("Grand.vqpreset"), emptyPreset);
    // Dropping 20 characters more than makes up for the 11 of "B.vqbundle/". The source path is
    // 3992 long and the installed one would be 5198, so the first can be written and the second
    // cannot.
    VQTestFolders::write (bundle.getChildFile (tooDeep.substring (20)));
    EXPECT_FALSE (opener.openFile (rig.files, juce::URL (bundle), true, false, 3).loaded);
    EXPECT_EQ (VQLogLinesContaining ("Unable to copy directory " + juce::URL (bundle).toString (false)).size(), 1);
    // Grand.vqpreset would fit the target on its own, so an empty folder shows that no partial
    // copy stays behind.
    EXPECT_EQ (libraries.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // An archive: its extraction is still whole and plays from the temporary folder.
    const auto archive = VQTestZip::write (scratch.root.getChildFile ("Piano.vqlibrary"),
                                           { { "Piano/Grand.vqpreset", emptyPreset }, { "Piano/" + tooDeep, "x" } });
    const auto result = opener.openFile (rig.files, juce::URL (archive), true, false, 3);
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_TRUE (result.loaded);
    // The install was asked for but failed, so the result falls back to temporary and still counts
    // as loaded. This works only if the extraction is kept until the copy has succeeded.
    EXPECT_TRUE (result.temporary);
    EXPECT_TRUE (rig.files.getLibraryUrl().getLocalFile().isAChildOf (getTempFolder()));
    EXPECT_EQ (libraries.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // A file where the bundle would go is the user's: the failed install leaves it alone.
    const auto usersFile = VQTestFolders::write (libraries.getChildFile ("Grand.vqbundle"), "mine");
    const auto grand = scratch.root.getChildFile ("Grand.vqbundle");
    VQTestFolders::write (grand.getChildFile ("Grand.vqpreset"), emptyPreset);
    EXPECT_FALSE (opener.openFile (rig.files, juce::URL (grand), true, false, 3).loaded);
    EXPECT_EQ (usersFile.loadFileAsString(), "mine");
}
