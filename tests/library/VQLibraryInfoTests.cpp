// The library description file "VQLibraryInfo.xml" and the tests of what makes a library.
#include <gtest/gtest.h>

#include "library/VQLibraryInfo.h"
#include "support/VQTestFolders.h"

namespace
{
// The members are initialised in the order written, so folders must stay above library and library
// above info. Both files are only paths at that point; info does not exist until a test writes it.
struct VQLibraryInfoTest : ::testing::Test
{
    VQTestFolders folders;
    juce::File library = folders.root.getChildFile ("Keys");
    juce::File info = library.getChildFile ("VQLibraryInfo.xml");
    // A failed assertion here is fatal, so the test body is skipped instead of running without its
    // folder.
    void SetUp() override { ASSERT_TRUE (library.createDirectory()); }
};
} // namespace

TEST_F (VQLibraryInfoTest, writesTheDescriptionAndReadsItBack)
{
    // The cover lies in a subfolder to show that the file stores its path relative to the library,
    // "art/cover.png", and that reading turns it back into the full location.
    const auto cover = VQTestFolders::write (library.getChildFile ("art/cover.png"));
    ASSERT_TRUE (writeLibraryInfo (library, "Vintage Keys", "12", juce::URL (cover), VersionNumber ("1.4")));

    const auto text = info.loadFileAsString();
    // The header's line ending is pinned too: carriage return and line feed on whichever platform
    // writes it.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    const auto xml = juce::parseXML (info);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VantelmorrickLibraryInfo");
    EXPECT_EQ (xml->getStringAttribute ("coverArt"), "art/cover.png");
    // A version given in two parts is stored in three, so "1.4" becomes "1.4.0".
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.4.0");

    juce::String name, productId;
    juce::URL coverArt;
    VersionNumber version;
    readLibraryInfo (library, name, productId, coverArt, version);
    EXPECT_EQ (name, "Vintage Keys");
    EXPECT_EQ (productId, "12");
    EXPECT_EQ (coverArt.getLocalFile(), cover);
    EXPECT_EQ (version, VersionNumber (1, 4, 0));
}

TEST_F (VQLibraryInfoTest, emptyValuesKeepWhatTheFileHoldsAndForeignContentStays)
{
    ASSERT_TRUE (info.replaceWithText ("<VantelmorrickLibraryInfo name=\"Old\" productId=\"7\" version=\"2.0.0\" "
                                       "extra=\"kept\"><child/></VantelmorrickLibraryInfo>"));
    // An empty argument means "leave as it is", not "clear": only the name changes, from "Old" to
    // "New".
    ASSERT_TRUE (writeLibraryInfo (library, "New", {}, {}, {}));
    const auto xml = juce::parseXML (info);
    EXPECT_EQ (xml->getStringAttribute ("name"), "New");
    EXPECT_EQ (xml->getStringAttribute ("productId"), "7");
    EXPECT_EQ (xml->getStringAttribute ("version"), "2.0.0");
    EXPECT_EQ (xml->getStringAttribute ("extra"), "kept");
    EXPECT_NE (xml->getChildByName ("child"), nullptr);

    // Rewriting the same values leaves the file untouched.
    const auto written = info.getLastModificationTime();
    // Setting the time far back makes a rewrite visible, since two writes in quick succession
    // could share a timestamp. Months count from 0 in juce::Time, so this is 1 January 2001.
    info.setLastModificationTime (juce::Time (2001, 0, 1, 0, 0));
    ASSERT_TRUE (writeLibraryInfo (library, "New", {}, {}, {}));
    EXPECT_EQ (info.getLastModificationTime(), juce::Time (2001, 0, 1, 0, 0)) << written.toString (true, true);
}

TEST_F (VQLibraryInfoTest, aForeignFileIsReadAsAbsentAndReplacedOnWriting)
{
    ASSERT_TRUE (info.replaceWithText ("<Other name=\"x\" productId=\"3\"/>"));
    // The outputs start with recognisable values, because a file with another root tag must leave
    // them as the caller set them.
    juce::String name = "unchanged", productId;
    juce::URL cover;
    VersionNumber version (1, 0, 0);
    readLibraryInfo (library, name, productId, cover, version);
    EXPECT_EQ (name, "unchanged");
    EXPECT_EQ (version, VersionNumber (1, 0, 0));

    ASSERT_TRUE (writeLibraryInfo (library, "Mine", {}, {}, {}));
    const auto xml = juce::parseXML (info);
    EXPECT_EQ (xml->getTagName(), "VantelmorrickLibraryInfo");
    // The product number 3 belonged to the foreign root, so it is not carried over even though the
    // caller passed none.
    EXPECT_FALSE (xml->hasAttribute ("productId"));
}

TEST_F (VQLibraryInfoTest, aCoverOutsideTheLibraryIsNotTaken)
{
    // The relative path climbs out of the library folder. Only the cover is dropped for that; the
    // name from the same file is still read.
    ASSERT_TRUE (info.replaceWithText ("<VantelmorrickLibraryInfo name=\"x\" coverArt=\"../../etc/passwd\"/>"));
    juce::String name, productId;
    juce::URL cover;
    VersionNumber version;
    readLibraryInfo (library, name, productId, cover, version);
    EXPECT_TRUE (cover.isEmpty());
    EXPECT_EQ (name, "x");
}

TEST_F (VQLibraryInfoTest, whatMakesASampleLibrary)
{
    const auto folderNamedLikeTheFile = folders.root.getChildFile ("Brass");
    ASSERT_TRUE (folderNamedLikeTheFile.getChildFile ("VQLibraryInfo.xml").createDirectory());
    // An empty file is enough, since its presence counts and not its content.
    ASSERT_TRUE (info.create());
    const auto plain = folders.root.getChildFile ("Plain");
    VQTestFolders::write (plain.getChildFile ("a.vqpreset"));

    struct Case
    {
        juce::File file;
        bool sampleLibrary;
        bool libraryFolder;
    };
    // The description must be a real file, so Brass, which has only a folder of that name, is
    // neither kind. Missing.VQBUNDLE and a.vqlibrary do not exist but pass as sample libraries by
    // extension, whatever its case, and fail as library folders. Plain is the reverse: its preset
    // makes it a library folder, but it has no description.
    for (const auto& c : { Case{ library, true, true }, Case{ folderNamedLikeTheFile, false, false },
                           Case{ folders.root.getChildFile ("Missing.VQBUNDLE"), true, false },
                           Case{ folders.root.getChildFile ("a.vqlibrary"), true, false }, Case{ plain, false, true } })
    {
        SCOPED_TRACE (c.file.getFullPathName());
        EXPECT_EQ (isSampleLibrary (c.file), c.sampleLibrary);
        EXPECT_EQ (isLibraryFolder (c.file), c.libraryFolder);
    }

    // Writing does not create the library folder; a missing one makes the call return false.
    EXPECT_FALSE (writeLibraryInfo (folders.root.getChildFile ("NotThere"), "x", {}, {}, {}));
}
