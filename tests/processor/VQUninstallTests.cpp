/*
 * Checks what removing a product or library does to folders, cover images and database rows.
 * Libraries are created on disk and registered under a product id, and a test desktop takes the
 * place of the system trash, so the tests can see what was trashed or make the trash refuse. The
 * first test follows a complete uninstall; the second covers a refused trash and product ids that
 * are not positive whole numbers.
 */
#include <gtest/gtest.h>

#include "foundation/VQFolders.h"
#include "library/VQDatabase.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestFileDialogs.h"
#include "support/VQTestFolders.h"

namespace
{
// Puts a minimal preset into the folder, which also creates the folder, and records the library
// under its name without the extension: First.vqbundle becomes First. The tests take a result of 0
// or more as success.
int registerLibrary (VQDatabase& database, const juce::File& folder, const juce::String& productId,
                     const juce::File& cover)
{
    VQTestFolders::write (folder.getChildFile ("P.vqpreset"), "<Vantelmorrick/>");
    return database.addOrUpdateSampleLibraryRecord (folder.getFileNameWithoutExtension(), juce::URL (folder), productId,
                                                    {}, juce::URL (cover), {});
}
} // namespace

TEST (VQUninstall, aProductsLibrariesGoToTheTrashAndCoverArtIsDeletedOnlyInPlacesOfOurs)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    auto& trash = VQUseTestDesktop (rig.files, scratch.root.getChildFile ("Trash"));
    auto& database = rig.processor.getDatabase();
    const auto libraries = rig.files.getSampleLibraryFolder();

    // Three libraries of one product differ in where their cover lies: inside the library, in the
    // thumbnail folder, and in a folder that belongs to the user. The first two covers may be
    // deleted, the third may not.
    const auto first = libraries.getChildFile ("First.vqbundle");
    const auto second = libraries.getChildFile ("Second.vqbundle");
    const auto third = libraries.getChildFile ("Third.vqbundle");
    const auto coverInside = VQTestFolders::write (first.getChildFile ("cover.png"));
    const auto thumbnail = VQTestFolders::write (getThumbnailFolder().getChildFile ("42.png"));
    const auto elsewhere = VQTestFolders::write (scratch.root.getChildFile ("Documents/precious.png"));
    ASSERT_GE (registerLibrary (database, first, "42", coverInside), 0);
    ASSERT_GE (registerLibrary (database, second, "42", thumbnail), 0);
    ASSERT_GE (registerLibrary (database, third, "42", elsewhere), 0);
    ASSERT_EQ (database.addOrUpdateProduct (42, "Strings"), 42);

    // Opens one of the three, so the uninstall also runs while a library of the product is in use.
    ASSERT_TRUE (rig.open (second.getChildFile ("P.vqpreset")));
    EXPECT_TRUE (rig.files.isProductLibraryOpen ("42"));
    EXPECT_FALSE (rig.files.isProductLibraryOpen ("43"));

    EXPECT_TRUE (rig.files.uninstallProduct ("42"));
    EXPECT_TRUE (database.getSampleLibrariesForProduct ("42").empty());
    // An id of -1 means that no product row was found.
    EXPECT_EQ (database.getProductByProductId (42).id, -1);
    EXPECT_EQ (trash.trashed.size(), 3);
    for (const auto& folder : { first, second, third })
        EXPECT_FALSE (folder.exists()) << folder.getFileName();
    EXPECT_FALSE (thumbnail.exists());
    EXPECT_TRUE (elsewhere.existsAsFile()) << "a description or catalogue cannot aim the deletion elsewhere";
    // The cover inside the library is deleted in its own right and does not turn up in the trash
    // along with its folder.
    EXPECT_FALSE (scratch.root.getChildFile ("Trash/First.vqbundle/cover.png").exists());
}

TEST (VQUninstall, aLibraryThatCannotBeTrashedKeepsItsRowAndOddProductIdsRemoveNoProduct)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    auto& trash = VQUseTestDesktop (rig.files, scratch.root.getChildFile ("Trash"));
    auto& database = rig.processor.getDatabase();
    const auto folder = rig.files.getSampleLibraryFolder().getChildFile ("Kept.vqbundle");
    ASSERT_GE (registerLibrary (database, folder, "7", {}), 0);

    // While the trash refuses, the removal must report failure and leave both the row and the
    // folder. Dropping the row first would leave files on disk that the database no longer knows.
    trash.refuseTrash = true;
    EXPECT_FALSE (rig.files.removeLibraryFiles (folder, database.getSampleLibrariesForProduct ("7").front()));
    EXPECT_EQ (database.getSampleLibrariesForProduct ("7").size(), 1u);
    EXPECT_TRUE (folder.isDirectory());

    trash.refuseTrash = false;
    // The ids are text, a zero, a negative number and a number with a trailing letter. A lenient
    // parse would read "7x" as 7, the id under which the library above is registered.
    for (const auto* productId : { "abc", "0", "-3", "7x" })
    {
        SCOPED_TRACE (productId);
        EXPECT_FALSE (rig.files.uninstallProduct (productId));
    }
    EXPECT_TRUE (folder.isDirectory());
}
