/*
 * Checks that the file-based credential store reads back what it wrote, replaces and removes
 * entries, and keeps each file private to its owner, and that the store made for the user writes
 * below the application data folder of the test.
 */
#include "library/VQCredentialStore.h"
#include "support/VQTestFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST (VQFileCredentialStore, keepsSecretsReadableByTheUserOnly)
{
    VQTestFolders folders;
    const auto folder = folders.root.getChildFile ("appData");
    VQFileCredentialStore store (folder);
    EXPECT_EQ (store.read ("loginJwtToken"), "");

    ASSERT_TRUE (store.write ("loginJwtToken", "first"));
    ASSERT_TRUE (store.write ("loginJwtToken", juce::String::fromUTF8 ("second \xc3\xa9")));
    EXPECT_EQ (store.read ("loginJwtToken"), juce::String::fromUTF8 ("second \xc3\xa9"));

    // The struct keyword is needed because stat also names the function called below. The empty
    // braces zero every field.
    struct stat info
    {
    };
    ASSERT_EQ (::stat (store.fileFor ("loginJwtToken").getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1); // no temporary left behind

    // An entry name cannot point outside the folder.
    EXPECT_EQ (store.fileFor ("../../x").getParentDirectory(), folder);

    store.remove ("loginJwtToken");
    EXPECT_EQ (store.read ("loginJwtToken"), "");
    EXPECT_FALSE (store.fileFor ("loginJwtToken").exists());
}

TEST (VQCredentialStore, isolatedRunsUseTheFileInTheirOwnFolder)
{
    // Must be created before createForUser, so that the store lands in this folder and not in the
    // real user's.
    VQTestFolders folders; // sets VQ_APPDATA_DIR
    auto store = VQCredentialStore::createForUser();
    ASSERT_TRUE (store->write ("loginJwtToken", "t"));
    // The search is recursive, so the test does not depend on the subfolder in which the file ends
    // up.
    EXPECT_TRUE (folders.appDataRoot.findChildFiles (juce::File::findFiles, true, "loginJwtToken.credential").size() ==
                 1);
}
