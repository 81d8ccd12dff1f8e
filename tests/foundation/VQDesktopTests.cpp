/*
 * Moves folders to the trash and checks the layout the desktop reads when restoring them: the item
 * below files and a matching .trashinfo record below info. XDG_DATA_HOME is pointed at a scratch
 * folder for the duration, then put back.
 */
#include <gtest/gtest.h>

#include "foundation/VQDesktop.h"
#include "support/VQTestFolders.h"

#include <cstdlib>

TEST (VQDesktop, movingToTheTrashKeepsWhatTheDesktopNeedsToRestoreIt)
{
    VQTestFolders scratch;
    const auto dataHome = scratch.root.getChildFile ("data");
    const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    ::setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);

    // Created after the variable is set, so the trash under test is the one in dataHome and not
    // the user's own.
    VQDesktop desktop;
    const auto folder = scratch.root.getChildFile ("My Library.vqbundle");
    VQTestFolders::write (folder.getChildFile ("a.vqpreset"));
    const auto sameName = scratch.root.getChildFile ("again/My Library.vqbundle");
    VQTestFolders::write (sameName.getChildFile ("b.vqpreset"));

    EXPECT_TRUE (desktop.moveToTrash (folder));
    EXPECT_TRUE (desktop.moveToTrash (sameName));
    // Something that is already gone counts as success.
    EXPECT_TRUE (desktop.moveToTrash (scratch.root.getChildFile ("never existed")));

    const auto trash = dataHome.getChildFile ("Trash");
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (trash.getChildFile ("files/My Library.vqbundle/a.vqpreset").existsAsFile());
    EXPECT_EQ (trash.getChildFile ("files").getNumberOfChildFiles (juce::File::findDirectories), 2)
        << "a second item of the same name does not replace the first";
    // The first item keeps its plain name, so its record is found under that name; the second had
    // to take another.
    const auto info = trash.getChildFile ("info/My Library.vqbundle.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.startsWith ("[Trash Info]\nPath=")) << info;
    // The path is stored percent-encoded, hence %20 for the space, while the slashes stay as they
    // are.
    EXPECT_TRUE (info.contains ("/" + juce::URL::addEscapeChars (folder.getParentDirectory().getFileName(), true) +
                                "/My%20Library.vqbundle\n"))
        << info;
    EXPECT_TRUE (info.contains ("\nDeletionDate=")) << info;

    // An empty previous value is treated as unset, so the variable is removed and not left behind
    // as an empty string.
    if (previous.isEmpty())
        ::unsetenv ("XDG_DATA_HOME");
    else
        ::setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
}
