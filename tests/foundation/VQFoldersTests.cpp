/*
 * Checks where the program puts its data, temporary files and thumbnails, and how it searches
 * folders for presets and libraries. VQTestFolders provides separate roots for each case, and
 * regular files placed where a folder should go force the fallbacks. The folder getters do more
 * than build a path: several create the folder they return, and the later ones build on the
 * earlier, so a blocked parent changes their results too. The searches are compared as sets of
 * relative paths, except where order is part of the result.
 */
#include <gtest/gtest.h>

#include "foundation/VQFolders.h"
#include "foundation/VQPlatformFolders.h"
#include "support/VQTestFolders.h"

#include <cstdlib>
#include <set>
#include <thread>

namespace
{
// Paths relative to root, sorted: the file system's listing order is not defined.
std::set<juce::String> relative (const juce::Array<juce::File>& files, const juce::File& root)
{
    // A set also hides duplicates, so a test that cares about them has to check the original array
    // as well.
    std::set<juce::String> paths;
    for (const auto& f : files)
        paths.insert (f.getRelativePathFrom (root));
    return paths;
}
} // namespace

TEST (VQFolders, appDataFolderIsCreatedAndProvedWritable)
{
    VQTestFolders folders;
    const auto expected = folders.appDataRoot.getChildFile ("Quorvanty/Vantelmorrick");

    EXPECT_EQ (getAppDataFolder(), expected);
    EXPECT_TRUE (expected.isDirectory());
    // Writability is proved by creating a file in the folder, and that file must be gone again
    // when the call returns.
    EXPECT_EQ (expected.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "probe file left behind";
    EXPECT_EQ (getDefaultSampleLibraryFolder(), expected.getChildFile ("Sample Libraries"));
    // This path has no company level; it is the same folder that getAppDataFolder falls back to.
    EXPECT_EQ (getProductAppDataFolder(), folders.appDataRoot.getChildFile ("Vantelmorrick"));
}

TEST (VQFolders, appDataFolderFallsBackWhenTheCompanyFolderCannotBeUsed)
{
    // Tests run as root, where permissions do not stop writing: regular files in the way do.
    for (const juce::String blocker : { "Quorvanty", "Quorvanty/Vantelmorrick" })
    {
        SCOPED_TRACE (blocker);
        VQTestFolders folders;
        // The first blocker stops the company folder itself. The second leaves the company folder
        // usable, since writing the file creates it, and blocks only the program's folder inside.
        VQTestFolders::write (folders.appDataRoot.getChildFile (blocker));

        const auto fallBack = folders.appDataRoot.getChildFile ("Vantelmorrick");
        EXPECT_EQ (getAppDataFolder(), fallBack);
        EXPECT_TRUE (fallBack.isDirectory());
        EXPECT_EQ (getDefaultSampleLibraryFolder(), fallBack.getChildFile ("Sample Libraries"));
    }
}

TEST (VQFolders, tempFolderAndThumbnailFolder)
{
    {
        VQTestFolders folders;
        const auto ours = folders.tempRoot.getChildFile ("Vantelmorrick");
        EXPECT_EQ (getTempFolder(), ours);
        EXPECT_TRUE (ours.isDirectory());
        EXPECT_EQ (getThumbnailFolder(), ours.getChildFile ("Images"));
        EXPECT_TRUE (ours.getChildFile ("Images").isDirectory());
    }
    {
        SCOPED_TRACE ("a file named like the program's folder");
        VQTestFolders folders;
        VQTestFolders::write (folders.tempRoot.getChildFile ("Vantelmorrick"));
        // With the program's own folder blocked, the temporary root is used directly, and Images
        // then moves up beside the blocker.
        EXPECT_EQ (getTempFolder(), folders.tempRoot);
        EXPECT_EQ (getThumbnailFolder(), folders.tempRoot.getChildFile ("Images"));
    }
    {
        SCOPED_TRACE ("a file named like the thumbnail folder");
        VQTestFolders folders;
        const auto blocker = VQTestFolders::write (folders.tempRoot.getChildFile ("Vantelmorrick/Images"));
        // Thumbnails have no second choice: the caller gets an empty File and must check for it,
        // and the reason goes to the log.
        EXPECT_EQ (getThumbnailFolder(), juce::File());
        const auto expectedLine = "Unable to create a thumbnail directory at " + blocker.getFullPathName();
        EXPECT_EQ (VQLogLinesContaining (expectedLine).size(), 1);
    }
}

TEST (VQFolders, freshTempFoldersAreNewAndDistinctAcrossThreads)
{
    VQTestFolders folders;
    const auto parent = getTempFolder();

    const auto name = getUniqueTempSubfolder();
    EXPECT_EQ (name.getParentDirectory(), parent);
    EXPECT_TRUE (name.getFileName().matchesWildcard ("temp_*", false));
    // Position 5 is the first character after "temp_"; the rest must be lower-case hexadecimal
    // digits.
    EXPECT_TRUE (name.getFileName().substring (5).containsOnly ("0123456789abcdef"));
    EXPECT_FALSE (name.exists()) << "a name is only a name";

    constexpr int threadCount = 4, foldersPerThread = 25;
    // Sized before the threads start, and each thread appends only to its own list, so no lock is
    // needed.
    std::vector<std::vector<juce::File>> made (threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back (
            [&made, t]
            {
                // A failed creation is not recorded here; it shows up below as a total under 100.
                for (int i = 0; i < foldersPerThread; ++i)
                    if (auto folder = createTempExtractionFolder())
                        made[(size_t) t].push_back (*folder);
            });
    for (auto& t : threads)
        t.join();

    std::set<juce::String> distinct;
    for (const auto& list : made)
        for (const auto& folder : list)
        {
            EXPECT_TRUE (folder.isDirectory());
            EXPECT_EQ (folder.getParentDirectory(), parent);
            distinct.insert (folder.getFullPathName());
        }
    // 4 * 25 = 100 different paths: two threads given the same folder would make the set smaller.
    EXPECT_EQ (distinct.size(), (size_t) (threadCount * foldersPerThread));
}

TEST (VQFolders, extractionFolderThatCannotBeCreatedIsReported)
{
    VQTestFolders folders;
    // The temporary root itself is a file: neither the program's folder nor a fresh one can be made.
    VQTestFolders::write (folders.tempRoot);

    const auto folder = createTempExtractionFolder();
    ASSERT_FALSE (folder.ok());
    // Only the beginning is compared, because the message goes on with a path that is not known in
    // advance.
    const auto expected = "Cannot create the temporary folder \"" + folders.tempRoot.getFullPathName();
    EXPECT_TRUE (folder.errorMessage().startsWith (expected)) << folder.errorMessage();
}

TEST (VQFolders, findFilesRecursivelyHonoursDepthPatternsAndHiddenNames)
{
    VQTestFolders folders;
    const auto root = folders.root.getChildFile ("tree");
    // Covers four levels, an upper-case extension, and hidden names both as files and as folders
    // holding matching presets.
    for (const auto* path : { "a.vqpreset", "B.VQPRESET", ".hidden.vqpreset", "notes.txt", "my file.wav",
                              "one/b.vqpreset", "one/.hidden.vqpreset", "one/two/c.vqpreset",
                              "one/two/three/d.vqpreset", ".git/e.vqpreset", "one/.cache/f.vqpreset" })
        VQTestFolders::write (root.getChildFile (path));

    struct Case
    {
        int depth;
        std::set<juce::String> expected;
    };
    // Depth counts the levels below root that are entered: 0 lists direct children only, 2 reaches
    // one/two but not one/two/three. A negative depth behaves like 0. The pattern ignores case,
    // and nothing hidden is listed or entered.
    const Case cases[] = {
        { 0, { "a.vqpreset", "B.VQPRESET" } },
        { 1, { "a.vqpreset", "B.VQPRESET", "one/b.vqpreset" } },
        { 2, { "a.vqpreset", "B.VQPRESET", "one/b.vqpreset", "one/two/c.vqpreset" } },
        { -1, { "a.vqpreset", "B.VQPRESET" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.depth);
        const auto found = findFilesRecursively (root, c.depth, juce::File::findFiles, "*.vqpreset");
        EXPECT_EQ (relative (found, root), c.expected);
    }

    // Results go pattern by pattern; separators may be mixed and a quoted part holds a space.
    const auto mixed = findFilesRecursively (root, 0, juce::File::findFiles, "*.txt| \"my file.*\" ;x*,");
    // The third pattern, x*, matches nothing, and the trailing comma adds no pattern that would
    // match everything.
    ASSERT_EQ (mixed.size(), 2);
    // Alphabetical order would put "my file.wav" first, so this shows that the patterns decide the
    // order.
    EXPECT_EQ (mixed[0].getFileName(), "notes.txt");
    EXPECT_EQ (mixed[1].getFileName(), "my file.wav");

    // Depth 5 goes past the deepest folder, which is harmless; .git and one/.cache stay out
    // because they are hidden.
    EXPECT_EQ (relative (findFilesRecursively (root, 5, juce::File::findDirectories, "*"), root),
               (std::set<juce::String>{ "one", "one/two", "one/two/three" }));
    EXPECT_TRUE (findFilesRecursively (root.getChildFile ("missing"), 2, juce::File::findFiles, "*").isEmpty());
}

TEST (VQFolders, libraryFoldersStandInForTheirContents)
{
    VQTestFolders folders;
    const auto root = folders.root.getChildFile ("libraries");
    // A folder counts as a library through its .vqbundle extension, in any case, or through a
    // VQLibraryInfo.xml file directly inside. It is then listed itself and its contents are not:
    // Strings appears, Strings/sub/b.vqpreset does not. Deep is an ordinary folder, so the search
    // goes on into it and finds Deep/Piano, provided the depth allows.
    for (const auto* path : { "x.vqpreset", "y.vqproduct", "z.vqlibrary", "w.zip", "file.vqbundle", "notes.txt",
                              "Strings.VQBUNDLE/a.vqpreset", "Strings/VQLibraryInfo.xml", "Strings/sub/b.vqpreset",
                              "Brass/VQLibraryInfo.xml/placeholder", "Brass/c.vqpreset", "Deep/Piano/VQLibraryInfo.xml",
                              "Deep/Piano/p.vqpreset", ".hidden/VQLibraryInfo.xml", ".hidden/d.vqpreset" })
        VQTestFolders::write (root.getChildFile (path));

    // Brass only holds a folder of the information file's name, so it is no library.
    EXPECT_EQ (relative (findPresetsAndLibraries (root, 2), root),
               (std::set<juce::String>{ "x.vqpreset", "y.vqproduct", "z.vqlibrary", "w.zip", "file.vqbundle",
                                        "Strings.VQBUNDLE", "Strings", "Brass/c.vqpreset", "Deep/Piano" }));

    // At depth 0 a library folder among the direct children is still recognised.
    EXPECT_EQ (relative (findPresetsAndLibraries (root, 0), root),
               (std::set<juce::String>{ "x.vqpreset", "y.vqproduct", "z.vqlibrary", "w.zip", "file.vqbundle",
                                        "Strings.VQBUNDLE", "Strings" }));

    const auto results = findPresetsAndLibraries (root, 2);
    // Compares against the raw array size, since relative would have merged repeated entries.
    EXPECT_EQ (std::set<juce::File> (results.begin(), results.end()).size(), (size_t) results.size())
        << "nothing listed twice";
}

// Users move their settings with XDG_CONFIG_HOME; the test run's own redirection still wins.
TEST (VQFolders, appDataRootFollowsXdgConfigHome)
{
    VQTestFolders folders;
    // Read after VQTestFolders is set up, so it holds this test's own redirection, which must be
    // back in place before the test ends.
    const auto previousRedirect = juce::SystemStats::getEnvironmentVariable (VQPlatformFolders::appDataVariable, {});
    const auto previousXdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto xdg = folders.root.getChildFile ("xdg");

    ::setenv ("XDG_CONFIG_HOME", xdg.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (VQPlatformFolders::getAppDataRoot(), folders.appDataRoot) << "VQ_APPDATA_DIR first";
    ::unsetenv (VQPlatformFolders::appDataVariable);
    EXPECT_EQ (VQPlatformFolders::getAppDataRoot(), xdg);
    ::setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    // A relative path in XDG_CONFIG_HOME is ignored and the platform's default location is used.
    EXPECT_EQ (VQPlatformFolders::getAppDataRoot(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));

    ::setenv (VQPlatformFolders::appDataVariable, previousRedirect.toRawUTF8(), 1);
    // Empty stands for not set, so the variable is removed again and later tests see the
    // environment they started with.
    if (previousXdg.isEmpty())
        ::unsetenv ("XDG_CONFIG_HOME");
    else
        ::setenv ("XDG_CONFIG_HOME", previousXdg.toRawUTF8(), 1);
}
