/*
 * Keeps the rows for temporary folders, store products and the search index, and fills that index
 * by walking the library folder. Statements go through withStorage, which takes the storage lock,
 * turns a storage error into the method's empty result and does nothing when there is no database.
 * A rebuild reads which generation is live, clears the other one, fills it through the two scan
 * methods and then switches the "current_index" setting. The scans call each other and themselves
 * inside one ScopedWriteBatch, so that the outermost one owns the lock and the transaction.
 * Searches and preset stepping look up the live generation first.
 */
#include "library/VQDatabaseInternals.h"

#include "foundation/VQFolders.h"
#include "library/VQLibraryInfo.h"

#include <algorithm>

using VQDatabaseUrlText::urlText;

namespace
{
// The root's own children are scanned with depth 10 and each level down passes one less. A folder
// ten levels below the root is entered with depth 0: its children get entries, but folders among
// them are not entered.
constexpr int rebuildDepth = 10;

// Name of the settings row that holds the live generation's number as text.
const char* const currentIndexName = "current_index";

// The folder's direct children, hidden ones skipped, by full path with case ignored.
juce::Array<juce::File> sortedChildren (const juce::File& folder)
{
    juce::Array<juce::File> children;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        if (! entry.getFile().getFileName().startsWithChar ('.'))
            children.add (entry.getFile());

    // Directory iteration gives no dependable order, so sorting makes scans register and index
    // entries in the same sequence whatever the file system returns.
    std::sort (children.begin(), children.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
    return children;
}

// The existence test keeps out a folder whose name ends in the preset extension. Such a folder
// falls through to the library and folder tests of the scans.
bool isPresetFile (const juce::File& file)
{
    return file.hasFileExtension ("vqpreset") && file.existsAsFile();
}
} // namespace

//==============================================================================
// Holds the storage lock and one open transaction for a run of writes (an index rebuild or a
// folder scan). batchCheckpoint() commits and lets others in every few hundred writes.
class VQDatabase::ScopedWriteBatch
{
public:
    explicit ScopedWriteBatch (VQDatabase& d)
        : database (d)
    {
        // The lock has to be held before batchOwner is read, since other threads write that field
        // under the same lock.
        database.storageLock.enter();
        const auto self = juce::Thread::getCurrentThreadId();
        if (database.batchOwner == self)
        {
            // Inside this thread's own batch, whose hold on the lock stays until it ends.
            nested = true;
            // Leaving the lock at once undoes only the entry made above. The outer batch's hold
            // stays, so the number of holds does not grow with the depth of the recursion.
            ++database.batchDepth;
            database.storageLock.exit();
            return;
        }
        database.batchOwner = self;
        database.batchDepth = 1;
        database.beginBatch();
    }

    ~ScopedWriteBatch()
    {
        if (nested)
        {
            // Neither commits nor unlocks: a scan of a subfolder ends here while the outer batch
            // goes on writing in its transaction.
            --database.batchDepth;
            return;
        }
        // The commit and the resetting of the shared batch fields must come before the lock is
        // released, or another thread could find a batch that still looks open. The key cache is
        // dropped because it is valid only while the batch runs.
        database.commitBatch();
        database.presetKeysLoaded = false;
        database.presetKeys.clear();
        database.batchOwner = {};
        database.batchDepth = 0;
        database.storageLock.exit();
    }

private:
    VQDatabase& database;
    // True when this object joined a batch its thread already had open; the destructor then leaves
    // the transaction and the lock to the outer object.
    bool nested = false;
    JUCE_DECLARE_NON_COPYABLE (ScopedWriteBatch)
};

//==============================================================================
// Temporary folders

bool VQDatabase::addOrUpdateTempDirectory (const juce::String& path)
{
    // Held across the lookup and the write so that no other thread can add or remove the row in
    // between. The calls below take the same lock again, which is fine because it is re-entrant.
    const juce::ScopedLock sl (storageLock);
    auto row = getTempDirectoryByPath (path);
    row.createdAt = juce::Time::currentTimeMillis();
    return withStorage (false,
                        [&] (VQLibraryStorage& s)
                        {
                            // The lookup returns an empty record with a negative key when the path
                            // has no row, which is what selects the insert. An existing row keeps
                            // its key and path and gets only the new time.
                            if (row.tempDirectoryId < 0)
                            {
                                row.path = path;
                                s.insert (row);
                            }
                            else
                            {
                                s.update (row);
                            }
                            return true;
                        });
}

VQDatabaseTempDirectory VQDatabase::getTempDirectoryByPath (const juce::String& path)
{
    return withStorage (VQDatabaseTempDirectory(), [&] (VQLibraryStorage& s)
                        { return s.selectFirst<VQDatabaseTempDirectory> ("WHERE \"path\" = ?1", path); });
}

std::vector<VQDatabaseTempDirectory> VQDatabase::getTempDirectories()
{
    return withStorage (std::vector<VQDatabaseTempDirectory>(), [] (VQLibraryStorage& s)
                        { return s.select<VQDatabaseTempDirectory> ("ORDER BY \"created_at\" ASC"); });
}

bool VQDatabase::removeTempDirectory (int key)
{
    return withStorage (false,
                        [&] (VQLibraryStorage& s)
                        {
                            // The result says that the statement ran, not that a row was deleted:
                            // a key without a row also gives true.
                            s.execute ("DELETE FROM \"temp_directories\" WHERE \"temp_directory_id\" = ?1", key);
                            return true;
                        });
}

//==============================================================================
// Products

std::vector<VQDatabaseProduct> VQDatabase::getAllProducts()
{
    return withStorage (std::vector<VQDatabaseProduct>(), [] (VQLibraryStorage& s)
                        { return s.select<VQDatabaseProduct> ("ORDER BY \"name\" COLLATE NOCASE ASC"); });
}

VQDatabaseProduct VQDatabase::getProductByProductId (int productId)
{
    return withStorage (VQDatabaseProduct(), [&] (VQLibraryStorage& s)
                        { return s.selectFirst<VQDatabaseProduct> ("WHERE \"product_id\" = ?1", productId); });
}

int VQDatabase::addOrUpdateProduct (int productId, const juce::String& name, const juce::URL& coverArtUrl,
                                    const VersionNumber& latestVersion, const VersionNumber& downloadedVersion,
                                    const juce::String& shortDescription, const juce::String& longDescription,
                                    float price, const juce::String& publisherName, int publisherId,
                                    juce::int64 releaseDate, const juce::URL& onlineUrl)
{
    if (productId < 0)
        return -1;

    // Covers the read, the merge and the write as one step. Without it, two threads updating
    // different fields of one product could each write back a row lacking the other's change.
    const juce::ScopedLock sl (storageLock);
    if (storage == nullptr)
        return -1;

    // Starting from the stored row is what lets fields that were not given survive, since the
    // whole row is written back below. For a new product this is the empty record, and its
    // defaults stay wherever no argument is given.
    auto row = getProductByProductId (productId);
    row.productId = productId;
    if (name.isNotEmpty())
        row.name = name;
    if (urlText (coverArtUrl).isNotEmpty())
        row.coverArtUrl = coverArtUrl;
    if (shortDescription.isNotEmpty())
        row.shortDescription = shortDescription;
    if (longDescription.isNotEmpty())
        row.longDescription = longDescription;
    // Only exactly -1 counts as not given. A price of 0 is therefore stored: a row at 20 becomes 0
    // when called with 0 and stays 20 when called with -1.
    if (! juce::exactlyEqual (price, -1.0f))
        row.price = price;
    if (publisherName.isNotEmpty())
        row.publisherName = publisherName;
    if (publisherId != -1)
        row.publisherId = publisherId;
    if (releaseDate != 0)
        row.releaseDate = releaseDate;
    if (urlText (onlineUrl).isNotEmpty())
        row.onlineUrl = onlineUrl;
    if (! latestVersion.isZero())
        row.latestVersion = latestVersion;
    if (! downloadedVersion.isZero())
        row.downloadedVersion = downloadedVersion;

    return withStorage (-1,
                        [&] (VQLibraryStorage& s)
                        {
                            // The row's own key decides here, not the store's product number,
                            // which was filled in above for new rows too.
                            if (row.id >= 0)
                                s.update (row);
                            else
                                s.insert (row);
                            return productId;
                        });
}

bool VQDatabase::removeProduct (int productId)
{
    return withStorage (false,
                        [&] (VQLibraryStorage& s)
                        {
                            s.execute ("DELETE FROM \"products\" WHERE \"product_id\" = ?1", productId);
                            return true;
                        });
}

//==============================================================================
// Search index

int VQDatabase::getCurrentIndex()
{
    const juce::ScopedLock sl (storageLock);
    // Set only when the query ran and found no row. After a storage error it stays false, so the
    // method returns 1 without trying to write the setting.
    bool missing = false;
    const auto value = withStorage (
        1,
        [&] (VQLibraryStorage& s)
        {
            const auto rows =
                s.select<VQDatabaseSetting> ("WHERE \"name\" = ?1 LIMIT 1", juce::String (currentIndexName));
            missing = rows.empty();
            // Reads the leading digits only: "2" gives 2, while text that does not begin with a
            // digit gives 0. A rebuild treats such a 0 as not being 1 and fills generation 1.
            return missing ? 1 : rows.front().value.initialSectionContainingOnly ("0123456789").getIntValue();
        });
    if (missing)
        setCurrentIndex (1);
    return value;
}

bool VQDatabase::setCurrentIndex (int generation)
{
    return withStorage (false,
                        [&] (VQLibraryStorage& s)
                        {
                            // Updates first and inserts only when no row was changed, so repeated
                            // calls keep a single settings row for the name.
                            if (s.execute ("UPDATE \"settings\" SET \"value\" = ?1 WHERE \"name\" = ?2",
                                           juce::String (generation), juce::String (currentIndexName)) == 0)
                            {
                                VQDatabaseSetting row;
                                row.name = currentIndexName;
                                row.value = juce::String (generation);
                                s.insert (row);
                            }
                            return true;
                        });
}

std::vector<VQDatabaseSearchIndexFile> VQDatabase::searchIndex (const juce::String& text, int kind,
                                                                const juce::String& folderPath)
{
    // Keeps the generation number and the query together. Otherwise a rebuild could switch
    // generations after the number was read, and a following one could clear the rows being
    // searched.
    const juce::ScopedLock sl (storageLock);
    const auto generation = getCurrentIndex();
    return withStorage (
        std::vector<VQDatabaseSearchIndexFile>(),
        [&] (VQLibraryStorage& s)
        {
            // With the folder "/Lib" and the text "gr" the patterns are "/Lib%" and "%gr%", so a
            // preset "Big grand" under that folder is found. An empty text gives "%%", which
            // matches every name. The path settles the order of equal names.
            return s.select<VQDatabaseSearchIndexFile> (
                "WHERE \"search_index\" = ?1 AND \"is_preset\" = ?2 AND \"path\" LIKE ?3 AND \"name\" LIKE ?4 "
                "ORDER BY \"name\" COLLATE NOCASE ASC, \"path\" ASC",
                generation, kind, folderPath + "%", "%" + text + "%");
        });
}

int VQDatabase::addSearchIndexEntry (int generation, const juce::String& path, const juce::String& name, int kind)
{
    return withStorage (-1,
                        [&] (VQLibraryStorage& s)
                        {
                            VQDatabaseSearchIndexFile row;
                            row.searchIndex = generation;
                            row.path = path;
                            row.name = name;
                            row.isPreset = kind;
                            return s.insert (row);
                        });
}

bool VQDatabase::removeSearchIndexEntries (int generation, const juce::String& path)
{
    return withStorage (false,
                        [&] (VQLibraryStorage& s)
                        {
                            s.execute ("DELETE FROM \"search_index\" WHERE \"search_index\" = ?1 AND \"path\" = ?2",
                                       generation, path);
                            return true;
                        });
}

void VQDatabase::clearSearchIndex (int generation)
{
    withStorage (false,
                 [&] (VQLibraryStorage& s)
                 {
                     // Limited to one generation, so clearing the one to be filled leaves the live
                     // entries readable.
                     s.execute ("DELETE FROM \"search_index\" WHERE \"search_index\" = ?1", generation);
                     return true;
                 });
}

std::vector<VQDatabaseSearchIndexFile> VQDatabase::getSearchIndexEntries (int generation)
{
    return withStorage (std::vector<VQDatabaseSearchIndexFile>(),
                        [&] (VQLibraryStorage& s) {
                            return s.select<VQDatabaseSearchIndexFile> (
                                "WHERE \"search_index\" = ?1 ORDER BY \"path\" ASC", generation);
                        });
}

juce::String VQDatabase::displayNameOf (const juce::File& file)
{
    // Cuts at the last dot of the name, for folders as well: "Grand.vqpreset" becomes "Grand" and
    // a folder "Piano v1.2" becomes "Piano v1".
    return file.getFileNameWithoutExtension();
}

// The tests run in the order preset, library, folder. A library may itself be a directory, so
// testing for a plain folder first would index it as one and its presets would not be tied to it.
void VQDatabase::scanFolderIntoIndex (int generation, const juce::File& folder, int depth)
{
    const ScopedWriteBatch batch (*this);
    for (const auto& child : sortedChildren (folder))
    {
        // Checked once per entry so that destruction does not wait for the whole walk. What was
        // written so far is still committed when the outermost batch ends.
        if (stopRequested)
            return;
        // Sits between entries, so that this pause for other threads does not fall between a
        // preset's own row and its index entry.
        batchCheckpoint();

        const auto path = child.getFullPathName();
        if (isPresetFile (child))
        {
            const auto name = displayNameOf (child);
            juce::String libraryName, productId;
            // The key -1 and the empty product id make addOrUpdatePresetFile work out the library
            // from the file's folder. The values it writes back are not used here.
            int libraryKey = -1;
            addOrUpdatePresetFile (child, name, libraryName, libraryKey, productId);
            addSearchIndexEntry (generation, path, name, VQDatabaseSearchIndexFile::preset);
        }
        else if (isSampleLibrary (child))
        {
            // The description file's name, when it gives one, replaces the file name here.
            auto name = displayNameOf (child);
            juce::String productId;
            // Must run before the entry is added, because it may change name. The key it returns
            // is handed on so that presets inside the library are attached to it.
            const auto key = addOrUpdateSampleLibrary (child, name, productId, {});
            addSearchIndexEntry (generation, path, name, VQDatabaseSearchIndexFile::sampleLibrary);
            // A library that is not a directory has nothing to walk. At depth 0 the library still
            // gets its entry, but its contents are not scanned.
            if (child.isDirectory() && depth > 0)
                scanLibraryFolder (generation, child, depth - 1, key);
        }
        else if (child.isDirectory())
        {
            addSearchIndexEntry (generation, path, displayNameOf (child), VQDatabaseSearchIndexFile::folder);
            if (depth > 0)
                scanFolderIntoIndex (generation, child, depth - 1);
        }
    }
}

// Presets in subfolders at any scanned level get the key of the library the walk started from.
void VQDatabase::scanLibraryFolder (int generation, const juce::File& libraryFolder, int depth, int libraryKey)
{
    const ScopedWriteBatch batch (*this);
    for (const auto& child : sortedChildren (libraryFolder))
    {
        if (stopRequested)
            return;
        batchCheckpoint();

        if (isPresetFile (child))
        {
            const auto name = displayNameOf (child);
            juce::String libraryName, productId;
            // A copy for each preset, because addOrUpdatePresetFile may write to the argument.
            // Passing libraryKey itself along would let one preset's result carry over to the
            // next.
            auto key = libraryKey;
            addOrUpdatePresetFile (child, name, libraryName, key, productId);
            addSearchIndexEntry (generation, child.getFullPathName(), name, VQDatabaseSearchIndexFile::preset);
        }
        else if (child.isDirectory() && depth > 0)
        {
            scanLibraryFolder (generation, child, depth - 1, libraryKey);
        }
    }
}

void VQDatabase::rebuildSearchIndex (const juce::File& root)
{
    // Taken before the batch below takes the storage lock, as the lock order demands. It also
    // keeps two rebuilds from choosing the same target.
    const juce::ScopedLock indexLock (searchIndexLock);
    const auto live = getCurrentIndex();
    // Live 1 gives target 2, and live 2 or any other stored value gives target 1.
    const auto target = live == 1 ? 2 : 1;
    {
        // The inner block ends the batch, and so commits the last entries, before the switch below
        // makes them visible to searches.
        const ScopedWriteBatch batch (*this);
        // The target may still hold entries from when it was last live or from a rebuild that was
        // cut short.
        clearSearchIndex (target);
        scanFolderIntoIndex (target, root, rebuildDepth);
    }
    // A rebuild cut short by the database's destruction keeps the old index live.
    if (! stopRequested)
        setCurrentIndex (target);
}

void VQDatabase::rebuildSearchIndexAsync()
{
    // The folder is asked for on the calling thread and copied into the task, so a later change of
    // the root does not affect a rebuild already queued.
    const auto root = libraryRoot != nullptr ? libraryRoot() : getDefaultSampleLibraryFolder();
    jobThread.addTask ([this, root] { rebuildSearchIndex (root); });
}

bool VQDatabase::replaceSearchIndexEntry (const juce::String& oldPath, const juce::String& path,
                                          const juce::String& name, int kind)
{
    // Shuts out rebuilds until the end, so the generation read next is still the live one when the
    // new entry and a folder's contents are written.
    const juce::ScopedLock indexLock (searchIndexLock);
    const auto generation = getCurrentIndex();
    removeSearchIndexEntries (generation, oldPath);
    const auto key = addSearchIndexEntry (generation, path, name, kind);
    if (key < 0)
    {
        VQLog::getInstance().error ("The database class was unable to add preset to the search index.");
        return false;
    }

    // Only a plain folder brings its contents along. For a preset or a library, just the one entry
    // is written.
    if (kind == VQDatabaseSearchIndexFile::folder)
        scanFolderIntoIndex (generation, juce::File (path), rebuildDepth);
    return key != 0;
}

juce::String VQDatabase::getNextPresetPath (const juce::String& currentPath)
{
    // The fragment follows the column name in the query, and ?2 is the current path. From
    // "/A/1.vqpreset", with "/A/2.vqpreset" and "/B/1.vqpreset" also indexed, this gives
    // "/A/2.vqpreset".
    return neighbourPresetPath (currentPath, "> ?2 ORDER BY \"path\" ASC");
}

juce::String VQDatabase::getPreviousPresetPath (const juce::String& currentPath)
{
    return neighbourPresetPath (currentPath, "< ?2 ORDER BY \"path\" DESC");
}

// Paths compare byte by byte (the default collation), so the walk is the same on every system.
juce::String VQDatabase::neighbourPresetPath (const juce::String& currentPath, const char* comparisonAndOrder)
{
    // Holds off a switch of generations between reading the number and running the query.
    const juce::ScopedLock sl (storageLock);
    const auto generation = getCurrentIndex();
    return withStorage (juce::String(),
                        [&] (VQLibraryStorage& s)
                        {
                            // The current path is only compared, so it need not be in the index
                            // itself. With no neighbour, the empty record's path is returned. The
                            // fragment is joined into the SQL text, so callers must pass constant
                            // text only; the path itself is bound as a parameter.
                            return s
                                .selectFirst<VQDatabaseSearchIndexFile> (
                                    "WHERE \"search_index\" = ?1 AND \"is_preset\" = 2 AND \"path\" " +
                                        std::string (comparisonAndOrder),
                                    generation, currentPath)
                                .path;
                        });
}
