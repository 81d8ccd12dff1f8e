/*
 * Writes a small XML tree and checks the exact text on disk, then checks that a failing write
 * returns false and does no damage.
 */
#include <gtest/gtest.h>

#include "foundation/VQPresetFile.h"
#include "support/VQTestFolders.h"

TEST (VQPresetFile, writesTheDeclarationCrLfLinesAndLongLinesWhole)
{
    VQTestFolders scratch;
    juce::XmlElement root ("Vantelmorrick");
    auto* group = root.createNewChildElement ("group");
    for (int i = 0; i < 200; ++i) // far past the framework's default wrap of 60 characters
        group->setAttribute ("attribute" + juce::String (i), "value");

    const auto file = scratch.root.getChildFile ("p.vqpreset");
    ASSERT_TRUE (VQPresetFile::write (root, file));
    juce::StringArray lines;
    // The \r stays on each token, so the line ends can be checked. If the 200 attributes were
    // wrapped, there would be more than six tokens.
    lines.addTokens (file.loadFileAsString(), "\n", "");
    ASSERT_EQ (lines.size(), 6) << "declaration, blank line, root, group, end of root, nothing after the last line end";
    EXPECT_EQ (lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r");
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (lines[i].endsWith ("\r")) << i;
    EXPECT_TRUE (lines[3].trim().startsWith ("<group attribute0=\"value\""));
    EXPECT_TRUE (lines[3].contains ("attribute199=\"value\"/>"));
    EXPECT_TRUE (lines[5].isEmpty());

    // A file that cannot be written reports it and leaves what was there.
    const auto blocker = VQTestFolders::write (scratch.root.getChildFile ("blocker"), "kept");
    // The parent of this path is a regular file, so no file can be created beneath it, whatever
    // the user's permissions.
    EXPECT_FALSE (VQPresetFile::write (root, blocker.getChildFile ("p.vqpreset")));
    EXPECT_EQ (blocker.loadFileAsString(), "kept");
}
