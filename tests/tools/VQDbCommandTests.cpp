#include <gtest/gtest.h>

#include "support/VQTestFolders.h"
#include "support/VQTestVqtool.h"

// vqtool db registers what it is given in the database of VQ_APPDATA_DIR and prints it back.
TEST (VQDbCommand, registersLibrariesAndPresetsAndPrintsTheLiveIndex)
{
    VQTestFolders folders; // vqtool inherits the redirected application-data folder
    const auto library = folders.root.getChildFile ("libs/Grand.vqbundle");
    VQTestFolders::write (library.getChildFile ("Soft.vqpreset"), "<Vantelmorrick/>");
    VQTestFolders::write (library.getChildFile ("Layers/Hard.vqpreset"), "<Vantelmorrick/>");
    const auto loose = VQTestFolders::write (folders.root.getChildFile ("libs/Loose/Pad.vqpreset"), "<Vantelmorrick/>");

    const auto run = VQTestVqtool::run ({ "db", library.getFullPathName(), loose.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto json = juce::JSON::parse (run.output);
    ASSERT_TRUE (json.isObject()) << run.output;
    EXPECT_TRUE (juce::File (json["database"].toString()).isAChildOf (folders.appDataRoot));

    ASSERT_EQ (json["libraries"].size(), 1);
    EXPECT_EQ (json["libraries"][0]["name"].toString(), "Grand");
    const int libraryId = json["libraries"][0]["id"];
    ASSERT_EQ (json["presets"].size(), 3);
    int inLibrary = 0;
    for (int i = 0; i < 3; ++i)
        inLibrary += (int) json["presets"][i]["sampleLibraryId"] == libraryId ? 1 : 0;
    EXPECT_EQ (inLibrary, 2);
    EXPECT_EQ (json["index"]["entries"].size(), 2) << "the library's presets are in the live index";

    // Running again changes nothing: the same rows, the same keys.
    const auto again = VQTestVqtool::run ({ "db", library.getFullPathName(), loose.getFullPathName() });
    EXPECT_EQ (again.output, run.output);

    // A rebuild over the folder indexes everything in it.
    const auto rebuilt = juce::JSON::parse (
        VQTestVqtool::run ({ "db", "--rebuild", folders.root.getChildFile ("libs").getFullPathName() }).output);
    EXPECT_EQ (rebuilt["index"]["entries"].size(), 5) << "Grand, Hard, Soft, Loose, Pad";

    EXPECT_EQ (VQTestVqtool::run ({ "db", folders.root.getChildFile ("nothing.txt").getFullPathName() }).exitCode, 1);
}
