/*
 * Checks how VQApplication::fileForArgument turns a command-line argument and a folder into the
 * file to open, or into an empty juce::File when the argument does not qualify.
 */
#include <gtest/gtest.h>

#include "processor/VQApplication.h"
#include "support/VQTestFolders.h"

// Which command-line arguments the standalone program opens: the test only, not the opening.
TEST (VQApplication, takesArgumentsThatNameAnExistingLibraryPresetOrArchive)
{
    VQTestFolders scratch;
    const auto folder = scratch.root;
    const auto preset = VQTestFolders::write (folder.getChildFile ("Song.vqpreset"));
    const auto capitals = VQTestFolders::write (folder.getChildFile ("LOUD.VQPRESET"));
    const auto archive = VQTestFolders::write (folder.getChildFile ("Strings.zip"));
    const auto bundle = folder.getChildFile ("Piano.vqbundle");
    ASSERT_TRUE (bundle.createDirectory());
    VQTestFolders::write (folder.getChildFile ("notes.txt"));

    struct Case
    {
        juce::String argument;
        juce::File expected;
    };
    // Quotes are stripped even when they are unbalanced or nested, and a full path is taken as it
    // stands. An accepted extension is not enough without an existing file (Missing.vqpreset), nor
    // an existing file without an accepted extension (notes.txt), and no extension is added to
    // Song.
    const Case cases[]{
        { "Song.vqpreset", preset },
        { "\"Song.vqpreset\"", preset },
        { "Song.vqpreset'", preset },
        { "'\"Song.vqpreset\"'", preset },
        { preset.getFullPathName(), preset },
        { "LOUD.VQPRESET", capitals }, // passes here; the file manager then refuses it
        { "Strings.zip", archive },
        { "Piano.vqbundle", bundle },
        { "notes.txt", {} },
        { "Missing.vqpreset", {} },
        { "Song", {} },
        { "", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.argument);
        EXPECT_EQ (VQApplication::fileForArgument (c.argument, folder), c.expected);
    }
}
