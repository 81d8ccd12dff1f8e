/*
 * Writes settings through one VQApplicationProperties object and reads them back through a second
 * one on the same file, then covers the fallback location and a save that fails. Values live in
 * memory until saveIfNeeded or the destructor writes them, so the inner scopes matter: closing one
 * is what triggers the final save. VQTestFolders supplies the application data root in which the
 * settings file is expected.
 */
#include <gtest/gtest.h>

#include "foundation/VQApplicationProperties.h"
#include "support/VQTestFolders.h"

namespace
{
// The bytes are UTF-8 and need CharPointer_UTF8, since a juce::String built from a plain char
// pointer expects ASCII. It checks that such text survives the file.
const juce::String folderWithUmlaut (juce::CharPointer_UTF8 ("/Bibliothek/Kl\xc3\xa4nge"));
} // namespace

TEST (VQApplicationProperties, settingsRoundTripWithKeysInAnyCase)
{
    // Declared before the settings so that it is destroyed after them; their destructor may still
    // write below appDataRoot.
    VQTestFolders folders;
    const auto file = folders.appDataRoot.getChildFile ("Quorvanty/Vantelmorrick/Vantelmorrick.xml");
    {
        VQApplicationProperties settings ("Vantelmorrick.xml");
        EXPECT_EQ (settings.getSettingsFile(), file);
        auto& user = *settings.getUserSettings();
        user.setValue ("detailedLoggingEnabled", true);
        user.setValue ("maxVoices", 64);
        user.setValue ("sampleLibraryDirectory", folderWithUmlaut);
        EXPECT_TRUE (settings.saveIfNeeded());
        EXPECT_TRUE (file.existsAsFile());

        user.setValue ("MAXVOICES", 80); // the same key; left to the save on destruction
    }
    {
        VQApplicationProperties settings ("Vantelmorrick.xml");
        auto& user = *settings.getUserSettings();
        EXPECT_TRUE (user.getBoolValue ("DetailedLoggingEnabled"));
        EXPECT_EQ (user.getIntValue ("maxvoices"), 80);
        EXPECT_EQ (user.getValue ("SAMPLELIBRARYDIRECTORY"), folderWithUmlaut);
        // Three, not four: MAXVOICES replaced the value of maxVoices instead of adding a key of
        // its own.
        EXPECT_EQ (user.getAllProperties().size(), 3);
        EXPECT_EQ (user.getIntValue ("missing", 7), 7);

        // Removed from the user settings in memory, the file's value still answers through the common settings.
        user.removeValue ("maxVoices");
        EXPECT_EQ (user.getIntValue ("maxVoices"), 80);
    }
}

TEST (VQApplicationProperties, settingsFileFollowsTheFallBackFolder)
{
    VQTestFolders folders;
    // A regular file with the company folder's name prevents that folder from being created, which
    // forces the fallback.
    VQTestFolders::write (folders.appDataRoot.getChildFile ("Quorvanty"));

    VQApplicationProperties settings ("VantelmorrickStandalone.xml");
    EXPECT_EQ (settings.getSettingsFile(),
               folders.appDataRoot.getChildFile ("Vantelmorrick/VantelmorrickStandalone.xml"));
    settings.getUserSettings()->setValue ("filterState", "abc");
    EXPECT_TRUE (settings.saveIfNeeded());
    EXPECT_TRUE (settings.getSettingsFile().existsAsFile());
}

TEST (VQApplicationProperties, aFailedSaveIsLoggedAndReported)
{
    VQTestFolders folders;
    // Outlives the settings object, because the path is needed again for the message logged by its
    // destructor.
    juce::File file;
    {
        VQApplicationProperties settings ("Vantelmorrick.xml");
        file = settings.getSettingsFile();
        // A folder where the file belongs: nothing can be written there, even as root.
        VQTestFolders::write (file.getChildFile ("occupied"));

        settings.getUserSettings()->setValue ("maxVoices", 64);
        EXPECT_FALSE (settings.saveIfNeeded());
        EXPECT_EQ (settings.getUserSettings()->getIntValue ("maxVoices"), 64) << "kept in memory";
        EXPECT_EQ (VQLogLinesContaining ("Cannot save the settings file " + file.getFullPathName().quoted() +
                                         "; the changes stay in memory")
                       .size(),
                   1);
    }
    // Leaving the scope made the destructor try once more. That failure has its own wording, since
    // the values are now gone and no longer kept in memory.
    EXPECT_EQ (VQLogLinesContaining ("Cannot save the settings file " + file.getFullPathName().quoted() +
                                     "; its unsaved changes are lost")
                   .size(),
               1);
}
