/*
 * Checks how the sample library folder is chosen, stored, announced, shown and removed. The tests
 * change the folder through a rig's user settings or file manager, then look at the resolved path,
 * the issue in the load status, the listener calls, the recorded desktop actions and the database
 * rows. A setting may hold a placeholder for the home folder, which is expanded when the path is
 * used but saved as written.
 */
#include <gtest/gtest.h>

#include "foundation/VQApplicationProperties.h"
#include "foundation/VQFolders.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestFileDialogs.h"
#include "support/VQTestFolders.h"

namespace
{
struct LocationListener final : VQFileManager::Listener
{
    void sampleLibraryLocationChanged (const juce::String& folder) override { folders.add (folder); }
    juce::StringArray folders;
};
} // namespace

TEST (VQLibraryFolder, theConfiguredFolderDecidesTheIssueAndOnlyTheDefaultIsCreated)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    auto& user = *rig.processor.getSettings().getUserSettings();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto existing = scratch.root.getChildFile ("Mine");
    ASSERT_TRUE (existing.createDirectory());

    struct Case
    {
        juce::String setting;
        juce::File expected;
        int issue;
    };
    // An empty or relative setting falls back to the default folder and is reported as not
    // configured. An absolute path is used as it stands even if nothing is there, and is then
    // reported as missing. The last row leaves the expected file empty, which tells the loop to
    // check just that the folder lies below home.
    const Case cases[]{
        { {}, getDefaultSampleLibraryFolder(), LoadStatus::noLibraryFolderConfigured },
        { "relative/folder", getDefaultSampleLibraryFolder(), LoadStatus::noLibraryFolderConfigured },
        { existing.getFullPathName(), existing, LoadStatus::noIssue },
        { "%USERPROFILE%", home, LoadStatus::noIssue },
        { scratch.root.getChildFile ("Gone").getFullPathName(), scratch.root.getChildFile ("Gone"),
          LoadStatus::libraryFolderMissing },
        { "%USERPROFILE%/vq-no-such-folder-" + juce::Uuid().toString(), {}, LoadStatus::libraryFolderMissing },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        // Each row starts with no default folder and no issue, so whatever is found afterwards was
        // left by initSampleLibraryFolder() for this row.
        getDefaultSampleLibraryFolder().deleteRecursively();
        user.setValue ("sampleLibraryDirectory", c.setting);
        rig.files.loadStatus.libraryFolderIssue = LoadStatus::noIssue;
        rig.files.initSampleLibraryFolder();

        const auto folder = rig.files.getSampleLibraryFolder();
        if (c.expected != juce::File())
            EXPECT_EQ (folder, c.expected);
        else
            EXPECT_TRUE (folder.isAChildOf (home)) << folder.getFullPathName();
        EXPECT_EQ (rig.files.loadStatus.libraryFolderIssue.load(), c.issue);
        // The default folder exists exactly when it is the one in use: for "relative/folder" it
        // was just created, for "Mine" it must still be absent.
        EXPECT_EQ (getDefaultSampleLibraryFolder().isDirectory(), folder == getDefaultSampleLibraryFolder());
        EXPECT_EQ (rig.files.loadStatus.libraryFolderIssue != LoadStatus::libraryFolderMissing, folder.isDirectory())
            << "a configured folder that is missing is never created";
        EXPECT_EQ (rig.files.getStarterLibrary(), folder.getChildFile ("Basic Piano.vqbundle"));
    }
}

TEST (VQLibraryFolder, aNewLocationIsStoredAsGivenAndAnnounced)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    LocationListener listener;
    rig.files.addListener (&listener);
    // Starts from a stale issue, so noIssue below proves that setting a new location clears it.
    rig.files.loadStatus.libraryFolderIssue = LoadStatus::libraryFolderMissing;

    rig.files.setSampleLibraryLocation ("%USERPROFILE%/Libraries", {});
    // The listener is destroyed before the rig, so it has to be unregistered first.
    rig.files.removeListener (&listener);

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto expected = home.getChildFile ("Libraries");
    EXPECT_EQ (rig.files.getSampleLibraryFolder(), expected);
    EXPECT_EQ (listener.folders, juce::StringArray (expected.getFullPathName()));
    EXPECT_EQ (rig.files.loadStatus.libraryFolderIssue.load(), LoadStatus::noIssue);

    // What another instance (or the next start) reads back.
    VQApplicationProperties reread ("Vantelmorrick.xml");
    // The placeholder is saved unexpanded, while the URL stored beside it holds the expanded
    // folder.
    EXPECT_EQ (reread.getUserSettings()->getValue ("sampleLibraryDirectory"), "%USERPROFILE%/Libraries");
    EXPECT_EQ (reread.getUserSettings()->getValue ("sampleLibraryUrl"), juce::URL (expected).toString (false));
}

TEST (VQLibraryFolder, showingTheFolderOpensItOrRevealsWhereItWouldBe)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    auto& desktop = VQUseTestDesktop (rig.files, scratch.root.getChildFile ("Trash"));
    const auto existing = scratch.root.getChildFile ("Libraries");
    ASSERT_TRUE (existing.createDirectory());

    rig.files.setSampleLibraryLocation (existing.getFullPathName(), {});
    rig.files.showSampleLibraryFolder();
    rig.files.setSampleLibraryLocation (scratch.root.getChildFile ("Gone").getFullPathName(), {});
    rig.files.showSampleLibraryFolder();

    // Each list holds exactly one entry, so the existing folder was not also revealed, nor the
    // absent one opened.
    EXPECT_EQ (desktop.opened, juce::StringArray (existing.getFullPathName()));
    EXPECT_EQ (desktop.revealed, juce::StringArray (scratch.root.getChildFile ("Gone").getFullPathName()));
    EXPECT_FALSE (scratch.root.getChildFile ("Gone").exists()) << "nothing is created";
}

TEST (VQLibraryFolder, removingAFolderTrashesItAndDropsTheLibrariesInside)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    auto& desktop = VQUseTestDesktop (rig.files, scratch.root.getChildFile ("Trash"));
    auto& database = rig.processor.getDatabase();
    const auto folder = scratch.root.getChildFile ("Strings");
    const auto inside = VQTestFolders::write (folder.getChildFile ("Solo.vqbundle/a.vqpreset")).getParentDirectory();
    // "Strings 2.vqbundle" begins with the name of the removed folder but lies beside it. Matching
    // rows by a bare text prefix would drop it too.
    const auto beside =
        VQTestFolders::write (scratch.root.getChildFile ("Strings 2.vqbundle/a.vqpreset")).getParentDirectory();
    for (const auto& library : { inside, beside })
    {
        juce::String name, productId;
        ASSERT_GE (database.addOrUpdateSampleLibrary (library, name, productId, {}), 0);
    }

    // Moving to the trash can fail, and the rows may go only once the folder has moved. Otherwise
    // a library still on disk would vanish from the database.
    desktop.refuseTrash = true;
    EXPECT_FALSE (rig.files.removeLibraryFolder (folder));
    EXPECT_GE (database.getSampleLibraryByFileUrl (juce::URL (inside)).sampleLibraryId, 0)
        << "a folder that stays keeps its rows";

    desktop.refuseTrash = false;
    EXPECT_TRUE (rig.files.removeLibraryFolder (folder));
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (scratch.root.getChildFile ("Trash/Strings/Solo.vqbundle/a.vqpreset").existsAsFile());
    // An id of -1 means that no row was found.
    EXPECT_EQ (database.getSampleLibraryByFileUrl (juce::URL (inside)).sampleLibraryId, -1);
    EXPECT_GE (database.getSampleLibraryByFileUrl (juce::URL (beside)).sampleLibraryId, 0);
}
