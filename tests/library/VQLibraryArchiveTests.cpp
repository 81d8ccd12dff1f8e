/*
 * Runs archive unpacking, folder copying and the choice of install names against real files, and
 * judges them by what is on disk and in the log afterwards. A test first makes a VQTestFolders
 * scratch area, builds its input below scratch.root, calls the function and then looks at the
 * result. Trees are compared through relativePaths, which turns a folder into a sorted list. The
 * unpacking tests also look into getTempFolder(), so leftovers there count as failures as well as
 * wrong results.
 */
#include <gtest/gtest.h>

#include "foundation/VQFolders.h"
#include "library/VQLibraryArchive.h"
#include "support/VQTestFolders.h"
#include "support/VQTestZip.h"

namespace
{
// Walks the folder recursively and lists folders as well as files, so an empty folder shows up
// too. Hidden files are included because the search flags do not exclude them.
juce::StringArray relativePaths (const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
        paths.add (f.getRelativePathFrom (folder));
    // The order in which a directory is walked is not fixed, so without sorting two equal trees
    // could compare as different.
    paths.sort (false);
    return paths;
}
} // namespace

TEST (VQLibraryArchive, theTopLevelDecidesWhichFolderIsTheLibrary)
{
    struct Case
    {
        const char* name;
        std::vector<VQTestZip::Entry> entries;
        juce::StringArray expected;
    };
    // A single top-level folder becomes the library itself, so "Piano/a.vqpreset" ends up as
    // "a.vqpreset"; "__MACOSX" and ".DS_Store" do not count beside it. With readme.txt next to
    // Piano, or with two folders, the unpacked root is the library and the folders keep their
    // names. An archive without entries still gives an existing, empty folder.
    const std::vector<Case> cases{
        { "one folder with mac leftovers",
          { { "Piano/" },
            { "Piano/a.vqpreset", "<Vantelmorrick/>" },
            { "__MACOSX/" },
            { "__MACOSX/._a", "x" },
            { ".DS_Store", "x" } },
          { "a.vqpreset" } },
        { "one folder and a loose file",
          { { "Piano/a.vqpreset", "p" }, { "readme.txt", "r" } },
          { "Piano", "Piano/a.vqpreset", "readme.txt" } },
        { "two folders",
          { { "A/a.vqpreset", "p" }, { "B/b.vqpreset", "p" } },
          { "A", "A/a.vqpreset", "B", "B/b.vqpreset" } },
        { "empty", {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Made inside the loop because the last check of a round expects exactly one entry in the
        // temporary folder.
        VQTestFolders scratch;
        const auto archive = VQTestZip::write (scratch.root.getChildFile ("Piano.vqlibrary"), c.entries);
        const auto folder = unzipLibraryToTempDir (juce::URL (archive));
        ASSERT_TRUE (folder.isDirectory());
        EXPECT_EQ (folder.getParentDirectory(), getTempFolder());
        EXPECT_EQ (relativePaths (folder).joinIntoString ("|"), c.expected.joinIntoString ("|"));
        EXPECT_TRUE (folder.getFileName().startsWith ("temp_"));
        // The copy replaces the extraction: nothing else is left in the temporary folder.
        EXPECT_EQ (getTempFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
}

TEST (VQLibraryArchive, entriesThatLeadOutsideTheExtractionFailItAndWriteNothingOutside)
{
    struct Case
    {
        const char* name;
        std::vector<VQTestZip::Entry> entries;
    };
    VQTestFolders scratch;
    const auto outside = scratch.root.getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    // The cases climb out from the root, climb out through a folder, name a full path, and go
    // through a link. In the last one the first entry is a link whose content is its target, so
    // writing "Lib/link/evil.txt" through it would land in the outside folder.
    const std::vector<Case> cases{
        { "parent steps", { { "Lib/a.vqpreset", "p" }, { "../../evil.txt", "evil" } } },
        { "parent steps inside a folder", { { "Lib/../../../outside/evil.txt", "evil" } } },
        { "absolute", { { outside.getChildFile ("evil.txt").getFullPathName(), "evil" } } },
        { "link, then a file beneath it",
          { { "Lib/link", outside.getFullPathName(), true }, { "Lib/link/evil.txt", "evil" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The log keeps lines from earlier rounds, so the count is taken first and must then grow
        // by exactly one.
        const auto before = VQLogLinesContaining ("unzipLibraryToTempDir: Could not decompress file.").size();
        const auto archive = VQTestZip::write (scratch.root.getChildFile ("hostile.zip"), c.entries);
        EXPECT_EQ (unzipLibraryToTempDir (juce::URL (archive)), juce::File());
        EXPECT_EQ (VQLogLinesContaining ("unzipLibraryToTempDir: Could not decompress file.").size(), before + 1);
        EXPECT_EQ (relativePaths (outside).size(), 0);
        // Where two parent steps land depends on how deep the extraction folder lies, so both
        // scratch.root and its parent are searched.
        EXPECT_FALSE (scratch.root.getChildFile ("evil.txt").exists());
        EXPECT_FALSE (scratch.root.getParentDirectory().getChildFile ("evil.txt").exists());
        for (const auto& f : getTempFolder().findChildFiles (juce::File::findFilesAndDirectories, true))
            EXPECT_FALSE (f.isSymbolicLink()) << f.getFullPathName();
    }
}

TEST (VQLibraryArchive, aMissingArchiveIsLoggedAndGivesNoFolder)
{
    VQTestFolders scratch;
    const auto missing = scratch.root.getChildFile ("gone.vqlibrary");
    EXPECT_EQ (unzipLibraryToTempDir (juce::URL (missing)), juce::File());
    EXPECT_EQ (
        VQLogLinesContaining ("unzipLibraryToTempDir could not find file: " + juce::URL (missing).toString (false))
            .size(),
        1);
}

TEST (VQLibraryArchive, copyDirectoryCopiesTheTreeAndReportsWhatFailed)
{
    VQTestFolders scratch;
    const auto source = scratch.root.getChildFile ("src");
    VQTestFolders::write (source.getChildFile ("a.vqpreset"));
    VQTestFolders::write (source.getChildFile (".hidden"));
    VQTestFolders::write (source.getChildFile ("Samples/deep/s.wav"));

    // "dst" does not exist yet, so the copy has to create missing parents as well.
    const auto target = scratch.root.getChildFile ("dst/Lib");
    ASSERT_TRUE (copyDirectory (source, target));
    EXPECT_EQ (relativePaths (target), relativePaths (source));

    // A file where a folder must go: the rest is copied, and the failure is reported.
    const auto blocked = scratch.root.getChildFile ("blocked");
    // Here "Samples" is a file while the source has a folder of that name, so that branch cannot
    // be copied.
    VQTestFolders::write (blocked.getChildFile ("Samples"));
    EXPECT_FALSE (copyDirectory (source, blocked));
    EXPECT_TRUE (blocked.getChildFile ("a.vqpreset").existsAsFile());

    EXPECT_FALSE (copyDirectory (scratch.root.getChildFile ("nothing"), scratch.root.getChildFile ("x")));
}

TEST (VQLibraryArchive, installNamesNeverReplaceAnExistingLibrary)
{
    VQTestFolders scratch;
    const auto libraries = scratch.root.getChildFile ("Libraries");
    // The Libraries folder does not exist yet, and the wished name comes back unchanged. Bundles
    // then count from " (0)" with a space before the bracket.
    EXPECT_EQ (getBundleInstallTarget (libraries, "Piano.vqbundle").getFileName(), "Piano.vqbundle");
    ASSERT_TRUE (libraries.getChildFile ("Piano.vqbundle").createDirectory());
    EXPECT_EQ (getBundleInstallTarget (libraries, "Piano.vqbundle").getFileName(), "Piano.vqbundle (0)");
    ASSERT_TRUE (libraries.getChildFile ("Piano.vqbundle (0)").createDirectory());
    EXPECT_EQ (getBundleInstallTarget (libraries, "Piano.vqbundle").getFileName(), "Piano.vqbundle (1)");

    // Archives use another scheme: no space, and counting starts at 2, as the existing folder is
    // the first.
    EXPECT_EQ (getArchiveInstallTarget (libraries, "Piano").getFileName(), "Piano");
    ASSERT_TRUE (libraries.getChildFile ("Piano").createDirectory());
    EXPECT_EQ (getArchiveInstallTarget (libraries, "Piano").getFileName(), "Piano(2)");
    ASSERT_TRUE (libraries.getChildFile ("Piano(2)").createDirectory());
    EXPECT_EQ (getArchiveInstallTarget (libraries, "Piano").getFileName(), "Piano(3)");
}
