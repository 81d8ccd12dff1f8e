// Installing a downloaded archive: unpacking it (and the archives inside it) beside itself,
// copying each library folder found into the sample-library folder as a ".vqbundle", registering
// it, and on an update removing the older versions. Message thread, with downloadLock held.
#include "library/VQOnlineManager.h"

#include "foundation/VQArchiveFiles.h"
#include "foundation/VQLog.h"
#include "library/VQDatabase.h"
#include "library/VQLibraryInfo.h"

#include <algorithm>
#include <filesystem>
#include <regex>

namespace
{
juce::String unzipFailure (const juce::File& folder)
{
    return "Unable to unzip downloaded file to " + folder.getFullPathName();
}

// Whether item lies inside folder once links and ".." steps are resolved.
bool isInside (const juce::File& item, const juce::File& folder)
{
    std::error_code error;
    // weakly_canonical also accepts a path whose last parts do not exist. When either path cannot
    // be resolved the answer is no, and removeOlderVersions then leaves the folder on disk.
    const auto resolvedItem = std::filesystem::weakly_canonical (item.getFullPathName().toStdString(), error);
    if (error)
        return false;
    const auto resolvedFolder = std::filesystem::weakly_canonical (folder.getFullPathName().toStdString(), error);
    if (error)
        return false;
    // isAChildOf is false for the folder itself, so a row that points at the whole library folder
    // does not lead to its deletion.
    return juce::File (resolvedItem.string()).isAChildOf (juce::File (resolvedFolder.string()));
}
} // namespace

void VQOnlineManager::installDownload (DownloadRecord& record)
{
    const auto product = getProductById (record.productId);
    if (product == nullptr)
    {
        notifyDownloadFinished (false, record.productId,
                                "Unable to install the download: the product is no longer in the store.");
        return;
    }

    // Passed by reference through the whole recursion, so one total covers libraries from nested
    // archives too. It also decides whether a library's name gets a suffix.
    int installedCount = 0;
    try
    {
        unzipDownload (record.downloadFile, product->title, record.productId, product->version, installedCount,
                       downloadNestingBudget);
    }
    catch (const DownloadHandlingError& error)
    {
        VQLog::getInstance().error (error.getMessage());
        notifyDownloadFinished (false, record.productId, error.getMessage());
        return;
    }

    // An archive that unpacks well but holds no library folder ends here as well.
    if (installedCount < 1)
    {
        notifyDownloadFinished (false, record.productId,
                                "Zip file was empty: " + record.libraryArchiveFile.getFullPathName());
        return;
    }

    if (record.isUpdate)
    {
        // The old rows and folders go first, because markLibraryDownloaded reads the libraries
        // from the database again. In the other order the product would go on listing libraries
        // that are gone.
        removeOlderVersions (*product);
        markLibraryDownloaded (record.productId.getIntValue());
    }
    notifyDownloadFinished (true, record.productId, {});
}

// Unpacks one archive into a fresh folder beside it and hands that to installDownloadedLibrary,
// which calls back here for the files it finds. Both calls take one off the budget: with 4, the
// outer archive opens at 4, one directly inside it at 2, and one inside that arrives at 0 and
// stays packed.
void VQOnlineManager::unzipDownload (const juce::File& archive, const juce::String& title,
                                     const juce::String& productId, const VersionNumber& version, int& installedCount,
                                     int budget)
{
    // Files of other types come here too, since the caller passes on whatever is not a folder;
    // they are skipped without an error.
    if (budget <= 0 || ! archive.hasFileExtension ("zip;vqlibrary"))
        return;

    const auto folder = archive.getParentDirectory().getNonexistentChildFile ("tmpDir", {}, true);
    if (folder.createDirectory().failed())
        throw DownloadHandlingError (unzipFailure (folder));
    bool extracted = false;
    {
        // The stream closes at the end of this block, before the archive is deleted: some systems
        // refuse to delete an open file.
        juce::FileInputStream stream (archive);
        extracted = stream.openedOk() && extractZipSafely (stream, folder);
    }
    if (! extracted)
    {
        // Half an archive is no use to anyone: it does not stay in the temporary folder.
        folder.deleteRecursively();
        throw DownloadHandlingError (unzipFailure (folder));
    }
    archive.deleteFile();

    installDownloadedLibrary (folder, title, productId, version, installedCount, budget - 1);

    // What is left are files beside the libraries, which were copied and removed already.
    folder.deleteRecursively();
}

// A folder is either a library itself or is searched for libraries, so nothing inside a library
// folder is unpacked. The budget is only counted down here; unzipDownload is where it is tested.
void VQOnlineManager::installDownloadedLibrary (const juce::File& folder, const juce::String& title,
                                                const juce::String& productId, const VersionNumber& version,
                                                int& installedCount, int budget)
{
    if (! folder.isDirectory())
        return;

    if (! isLibraryFolder (folder))
    {
        // By name, so that which library gets a suffix does not depend on the file system.
        auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false);
        std::sort (children.begin(), children.end(),
                   [] (const juce::File& a, const juce::File& b)
                   { return a.getFileName().compareIgnoreCase (b.getFileName()) < 0; });
        for (const auto& child : children)
        {
            try
            {
                if (child.isDirectory())
                    installDownloadedLibrary (child, title, productId, version, installedCount, budget - 1);
                else
                    unzipDownload (child, title, productId, version, installedCount, budget - 1);
            }
            catch (const DownloadHandlingError&)
            {
                // The throw passes by the clean-up at the end of unzipDownload, so each level of
                // the search deletes the folder it was going through. Libraries already copied
                // stay installed.
                folder.deleteRecursively();
                throw;
            }
        }
        return;
    }

    auto name = folder.getFileNameWithoutExtension();
    if (installedCount > 0)
        name << "_" << (installedCount + 2);
    // A taken name gets a number in brackets, "Piano" becoming "Piano(2).vqbundle", so an older
    // version still in place is not overwritten.
    const auto destination = sampleLibraryFolder().getNonexistentChildFile (name, ".vqbundle", true);
    if (! copyDirectory (folder, destination))
    {
        // The destination did not exist before: a half copy is no library to keep.
        destination.deleteRecursively();
        throw DownloadHandlingError ("Unable to move directory from " + folder.getFullPathName() + " to " +
                                     destination.getFullPathName());
    }
    // Were both the same folder, this would delete the library just installed.
    if (! destination.getFullPathName().equalsIgnoreCase (folder.getFullPathName()))
        folder.deleteRecursively();

    auto libraryName = title;
    auto libraryProductId = productId;
    const auto key = database.addOrUpdateSampleLibrary (destination, libraryName, libraryProductId, version);
    // The product is shared with the list, so the new library shows there at once. An update reads
    // the libraries again afterwards; a first install relies on this line.
    if (auto product = getProductById (productId))
        product->installedLibraries.push_back (database.getSampleLibrary (key));
    ++installedCount;
}

void VQOnlineManager::removeOlderVersions (const VQStoreProduct& product)
{
    const auto libraryRoot = sampleLibraryFolder();
    std::vector<int> removedRows;
    for (const auto& row : database.getSampleLibrariesForProduct (product.id))
    {
        // With the product at 1.2.0, a row at 1.1.0 goes on and the one just installed at 1.2.0 is
        // left alone.
        if (! (row.version < product.version) || ! row.fileUrl.isLocalFile())
            continue;
        // A row goes together with its folder: when a folder inside the library folder cannot be
        // deleted, its row stays and the library is still known.
        const auto folder = row.fileUrl.getLocalFile();
        if (folder.getFullPathName().isEmpty() || ! folder.exists())
            removedRows.push_back (row.sampleLibraryId);
        else if (! isInside (folder, libraryRoot))
            removedRows.push_back (row.sampleLibraryId); // not ours to delete: only the row goes
        else if (folder.deleteRecursively())
            removedRows.push_back (row.sampleLibraryId);
    }
    for (const auto key : removedRows)
        database.removeSampleLibrary (key);

    // The new version was installed under a bracketed name beside the old one: give it the old
    // name back.
    const std::regex bracketedNumber (R"(.+(\([0-9]+\)).+)", std::regex::ECMAScript);
    // Read again, so that the rows removed above are not renamed.
    for (const auto& row : database.getSampleLibrariesForProduct (product.id))
    {
        if (! row.fileUrl.isLocalFile())
            continue;
        const auto folder = row.fileUrl.getLocalFile();
        const auto name = folder.getFileName();
        const auto nameText = name.toStdString();
        std::smatch match;
        // The pattern needs text on both sides of the number and finds the last bracketed one:
        // "Piano(2).vqbundle" gives "(2)", and the new name is "Piano.vqbundle".
        if (! std::regex_search (nameText, match, bracketedNumber))
            continue;

        const auto renamed = folder.getSiblingFile (name.replace (juce::String (match[1].str()), {}));
        // An old folder that could not be deleted still holds the name; the new one then keeps its
        // number.
        if (renamed.exists())
            continue;
        if (renamed.getFullPathName() == folder.getFullPathName())
            database.setSampleLibraryFileUrl (row.sampleLibraryId, juce::URL (renamed));
        else if (folder.exists() && folder.moveFileTo (renamed))
            database.setSampleLibraryFileUrl (row.sampleLibraryId, juce::URL (renamed));
    }
}
