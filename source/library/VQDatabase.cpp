#include "library/VQDatabase.h"

#include "foundation/VQFolders.h"
#include "foundation/VQLog.h"
#include "library/VQLibraryInfo.h"
#include "library/VQLibraryStorage.h"

#include <algorithm>
#include <iostream>

namespace
{
constexpr int rebuildDepth = 10;
constexpr int batchMaxWrites = 400;     // a batch commits after this many entries ...
constexpr juce::uint32 batchMaxMs = 40; // ... or this long, so searches and other instances get in

const char* const currentIndexName = "current_index";

juce::String urlText (const juce::URL& url)
{
    return url.toString (false);
}

juce::String urlText (const juce::File& file)
{
    return juce::URL (file).toString (false);
}

// The folder's direct children, hidden ones skipped, by full path with case ignored.
juce::Array<juce::File> sortedChildren (const juce::File& folder)
{
    juce::Array<juce::File> children;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        if (! entry.getFile().getFileName().startsWithChar ('.'))
            children.add (entry.getFile());

    std::sort (children.begin(), children.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
    return children;
}

bool isPresetFile (const juce::File& file)
{
    return file.hasFileExtension ("vqpreset") && file.existsAsFile();
}

// The rows of a folder and of everything inside it, by its URL text: equal, or beginning with the
// text and "/". Case is significant and nothing in the text is a wildcard.
const char* const underFolderClause = "WHERE \"file_url\" = ?1 OR substr(\"file_url\", 1, length(?2)) = ?2";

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
        database.storageLock.enter();
        const auto self = juce::Thread::getCurrentThreadId();
        if (database.batchOwner == self)
        {
            // Inside this thread's own batch, whose hold on the lock stays until it ends.
            nested = true;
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
            --database.batchDepth;
            return;
        }
        database.commitBatch();
        database.presetKeysLoaded = false;
        database.presetKeys.clear();
        database.batchOwner = {};
        database.batchDepth = 0;
        database.storageLock.exit();
    }

private:
    VQDatabase& database;
    bool nested = false;
    JUCE_DECLARE_NON_COPYABLE (ScopedWriteBatch)
};

//==============================================================================
VQDatabase::VQDatabase (std::function<juce::File()> root, Options options)
    : libraryRoot (std::move (root))
    , databaseFile (options.databaseFile != juce::File() ? options.databaseFile
                                                         : getAppDataFolder().getChildFile (databaseFileName))
    , busyTimeoutMs (options.busyTimeoutMs)
{
    open();
}

VQDatabase::VQDatabase (std::function<juce::File()> root)
    : VQDatabase (std::move (root), Options{})
{
}

VQDatabase::VQDatabase (std::function<juce::File()> root, const juce::File& file)
    : VQDatabase (std::move (root), Options{ file })
{
}

VQDatabase::~VQDatabase()
{
    // A running rebuild stops at its next entry; the thread is never killed.
    stopRequested = true;
    jobThread.signalThreadShouldExit();
    jobThread.notify();
    jobThread.waitForThreadToExit (-1);
    jobThread.clearQueue();

    {
        const juce::ScopedLock waitForRebuild (searchIndexLock);
    }
    {
        const juce::ScopedLock sl (storageLock);
        storage.reset();
    }
    masterReference.clear();
}

bool VQDatabase::open()
{
    const juce::ScopedLock sl (storageLock);
    if (opened)
        return true;

    storage = makeSampleLibraryStorage (databaseFile);
    try
    {
        storage->open (busyTimeoutMs);
    }
    catch (const std::exception& e)
    {
        VQLog::getInstance().error ("Unable to open the library database " + databaseFile.getFullPathName().quoted() +
                                    ": " + juce::String (e.what()) + "; working without it");
        storage.reset();
    }
    catch (...)
    {
        VQLog::getInstance().error ("Unable to open the library database " + databaseFile.getFullPathName().quoted() +
                                    "; working without it");
        storage.reset();
    }
    opened = true;
    return true;
}

bool VQDatabase::isOpen() const
{
    const juce::ScopedLock sl (storageLock);
    return storage != nullptr;
}

void VQDatabase::logStorageError (const juce::String& text)
{
    VQLog::getInstance().log (VQLog::warningLevel, "SQLite error: " + (text.isNotEmpty() ? text : "Unknown exception"));
}

template <typename Result, typename Function> Result VQDatabase::withStorage (Result emptyResult, Function&& function)
{
    const juce::ScopedLock sl (storageLock);
    if (storage == nullptr)
        return emptyResult;

    try
    {
        return function (*storage);
    }
    catch (const SQLite::Exception& e)
    {
        logStorageError (juce::String::fromUTF8 (e.what()));
    }
    catch (...)
    {
        VQLog::getInstance().log (VQLog::warningLevel, "Unknown SQLite unknown error");
    }
    return emptyResult;
}

void VQDatabase::notifyOnMessageThread (std::function<void (Listener&)> call)
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
    {
        listeners.call (call);
        return;
    }

    juce::MessageManager::getInstance();
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<VQDatabase> (this), call]
        {
            if (auto* database = weak.get())
                database->listeners.call (call);
        });
}

//==============================================================================
// Batches: one transaction for many writes of one thread, committed in pieces.

void VQDatabase::beginBatch()
{
    presetKeysLoaded = false;
    batchWrites = 0;
    batchStartMs = juce::Time::getMillisecondCounter();
    batchInTransaction = false;
    if (storage == nullptr)
        return;

    try
    {
        storage->beginTransaction();
        batchInTransaction = true;
    }
    catch (const SQLite::Exception& e)
    {
        // Without a transaction every write commits by itself: slower, the same rows.
        logStorageError (juce::String::fromUTF8 (e.what()));
    }
}

void VQDatabase::commitBatch()
{
    if (! batchInTransaction || storage == nullptr)
        return;

    batchInTransaction = false;
    try
    {
        storage->commitTransaction();
    }
    catch (const SQLite::Exception& e)
    {
        logStorageError (juce::String::fromUTF8 (e.what()));
        storage->rollbackTransaction();
    }
}

void VQDatabase::batchCheckpoint()
{
    // Called by the batch's own thread between entries, holding the lock through its batch.
    if (batchOwner != juce::Thread::getCurrentThreadId())
        return;
    if (++batchWrites < batchMaxWrites && juce::Time::getMillisecondCounter() - batchStartMs < batchMaxMs)
        return;

    commitBatch();
    const auto depth = batchDepth;
    batchOwner = {};
    batchDepth = 0;
    // Lets waiting operations of other threads in (searches, other writers). A caller that wraps
    // the scan in the storage lock keeps it held, and then nothing waits here anyway.
    storageLock.exit();
    juce::Thread::sleep (1);
    storageLock.enter();
    batchOwner = juce::Thread::getCurrentThreadId();
    batchDepth = depth;
    beginBatch();
}

//==============================================================================
// Sample libraries

int VQDatabase::addOrUpdateSampleLibrary (const juce::File& folder, juce::String& name, juce::String& productId,
                                          VersionNumber version)
{
    const juce::ScopedLock sl (storageLock);
    if (storage == nullptr)
        return -1;

    juce::URL coverArtUrl;
    if (productId.isNotEmpty() && productId.getIntValue() > 0)
    {
        const auto product = getProductByProductId (productId.getIntValue());
        if (product.id >= 0)
        {
            if (version.isZero() && ! product.downloadedVersion.isZero())
                version = product.downloadedVersion;
            if (! product.coverArtUrl.isEmpty())
                coverArtUrl = product.coverArtUrl;
        }
    }

    readLibraryInfo (folder, name, productId, coverArtUrl, version);
    writeLibraryInfo (folder, name, productId, coverArtUrl, version);

    if (productId.isNotEmpty() && productId.getIntValue() > 0)
    {
        auto product = getProductByProductId (productId.getIntValue());
        if (product.id >= 0)
        {
            bool changed = false;
            if (! coverArtUrl.isEmpty() && urlText (coverArtUrl) != urlText (product.coverArtUrl))
            {
                product.coverArtUrl = coverArtUrl;
                changed = true;
            }
            if (! version.isZero() && version != product.downloadedVersion)
            {
                product.downloadedVersion = version;
                changed = true;
            }
            if (changed)
                withStorage (false,
                             [&] (VQLibraryStorage& s)
                             {
                                 s.update (product);
                                 return true;
                             });
        }
    }

    return addOrUpdateSampleLibraryRecord (name, juce::URL (folder), productId, {}, coverArtUrl, version);
}

int VQDatabase::addOrUpdateSampleLibraryRecord (const juce::String& name, const juce::URL& fileUrl,
                                                const juce::String& productId, const juce::MemoryBlock& bookmark,
                                                const juce::URL& coverArtUrl, const VersionNumber& version)
{
    const juce::ScopedLock sl (storageLock);
    if (storage == nullptr)
        return -1;

    const auto existing = getSampleLibraryByFileUrl (fileUrl);
    if (existing.sampleLibraryId < 0)
    {
        VQDatabaseSampleLibrary row;
        row.name = name;
        row.fileUrl = fileUrl;
        row.productId = productId;
        row.appleBookmark = bookmark;
        row.coverArtUrl = coverArtUrl;
        row.version = version;
        const auto key = withStorage (-1, [&] (VQLibraryStorage& s) { return s.insert (row); });
        if (key >= 0)
            notifyOnMessageThread ([key] (Listener& l) { l.databaseRowAdded (key); });
        return key;
    }

    if (bookmark.getSize() > 0)
        setSampleLibraryBookmark (existing.sampleLibraryId, bookmark);
    if (productId.isNotEmpty())
        setSampleLibraryProductId (existing.sampleLibraryId, productId);
    return existing.sampleLibraryId;
}

std::vector<VQDatabaseSampleLibrary> VQDatabase::getAllSampleLibraries()
{
    return withStorage (std::vector<VQDatabaseSampleLibrary>(), [] (VQLibraryStorage& s)
                        { return s.select<VQDatabaseSampleLibrary> ("ORDER BY \"name\" COLLATE NOCASE ASC"); });
}

VQDatabaseSampleLibrary VQDatabase::getSampleLibrary (int key)
{
    return withStorage (VQDatabaseSampleLibrary(),
                        [key] (VQLibraryStorage& s) { return s.get<VQDatabaseSampleLibrary> (key); });
}

VQDatabaseSampleLibrary VQDatabase::getSampleLibraryByFileUrl (const juce::URL& fileUrl)
{
    return withStorage (
        VQDatabaseSampleLibrary(), [&] (VQLibraryStorage& s)
        { return s.selectFirst<VQDatabaseSampleLibrary> ("WHERE \"file_url\" = ?1", urlText (fileUrl)); });
}

std::vector<VQDatabaseSampleLibrary> VQDatabase::getSampleLibrariesForProduct (const juce::String& productId)
{
    return withStorage (std::vector<VQDatabaseSampleLibrary>(), [&] (VQLibraryStorage& s)
                        { return s.select<VQDatabaseSampleLibrary> ("WHERE \"product_id\" = ?1", productId); });
}

std::vector<VQDatabaseSampleLibrary> VQDatabase::findSampleLibrariesContaining (const juce::String& text)
{
    return withStorage (std::vector<VQDatabaseSampleLibrary>(), [&] (VQLibraryStorage& s)
                        { return s.select<VQDatabaseSampleLibrary> ("WHERE \"file_url\" LIKE ?1", "%" + text + "%"); });
}

std::vector<VQDatabaseSampleLibrary> VQDatabase::getFavoriteSampleLibraries()
{
    return withStorage (std::vector<VQDatabaseSampleLibrary>(),
                        [] (VQLibraryStorage& s) {
                            return s.select<VQDatabaseSampleLibrary> (
                                "WHERE \"is_favorite\" <> 0 ORDER BY \"name\" COLLATE NOCASE ASC");
                        });
}

template <typename Row> Row VQDatabase::toggleFavorite (int key)
{
    return withStorage (Row(),
                        [&] (VQLibraryStorage& s)
                        {
                            auto row = s.find<Row> (key);
                            if (row.*(vqTableOf<Row>().key) < 0)
                                return row;
                            row.isFavorite = ! row.isFavorite;
                            s.update (row);
                            notifyOnMessageThread ([] (Listener& l) { l.favoritesChanged(); });
                            return row;
                        });
}

VQDatabaseSampleLibrary VQDatabase::toggleSampleLibraryFavorite (int key)
{
    return toggleFavorite<VQDatabaseSampleLibrary> (key);
}

namespace
{
template <typename Row, typename Change> bool changeRow (VQLibraryStorage& s, int key, Change&& change)
{
    auto row = s.get<Row> (key);
    change (row);
    s.update (row);
    return true;
}
} // namespace

bool VQDatabase::renameSampleLibrary (int key, const juce::String& name)
{
    return withStorage (false, [&] (VQLibraryStorage& s)
                        { return changeRow<VQDatabaseSampleLibrary> (s, key, [&] (auto& row) { row.name = name; }); });
}

bool VQDatabase::setSampleLibraryProductId (int key, const juce::String& productId)
{
    return withStorage (
        false, [&] (VQLibraryStorage& s)
        { return changeRow<VQDatabaseSampleLibrary> (s, key, [&] (auto& row) { row.productId = productId; }); });
}

bool VQDatabase::setSampleLibraryBookmark (int key, const juce::MemoryBlock& bookmark)
{
    return withStorage (
        false, [&] (VQLibraryStorage& s)
        { return changeRow<VQDatabaseSampleLibrary> (s, key, [&] (auto& row) { row.appleBookmark = bookmark; }); });
}

bool VQDatabase::setSampleLibraryFileUrl (int key, const juce::URL& fileUrl)
{
    return withStorage (
        false, [&] (VQLibraryStorage& s)
        { return changeRow<VQDatabaseSampleLibrary> (s, key, [&] (auto& row) { row.fileUrl = fileUrl; }); });
}

bool VQDatabase::relocateSampleLibraries (const juce::File& oldFolder, const juce::File& newFolder)
{
    const juce::ScopedLock sl (storageLock);
    const auto oldText = urlText (oldFolder);
    const auto newText = urlText (newFolder);
    const auto rows =
        withStorage (std::vector<VQDatabaseSampleLibrary>(), [&] (VQLibraryStorage& s)
                     { return s.select<VQDatabaseSampleLibrary> (underFolderClause, oldText, oldText + "/"); });

    std::cout << "Found sample libraries to update in the database: " << rows.size() << std::endl;
    for (const auto& row : rows)
    {
        const auto text = urlText (row.fileUrl);
        const auto changed = text.replaceFirstOccurrenceOf (oldText, newText);
        if (changed != text)
            setSampleLibraryFileUrl (row.sampleLibraryId, juce::URL (changed));
    }
    return true;
}

bool VQDatabase::removeSampleLibrariesUnder (const juce::File& folder)
{
    const juce::ScopedLock sl (storageLock);
    const auto text = urlText (folder);
    const auto rows = withStorage (std::vector<VQDatabaseSampleLibrary>(), [&] (VQLibraryStorage& s)
                                   { return s.select<VQDatabaseSampleLibrary> (underFolderClause, text, text + "/"); });

    std::cout << "Found sample libraries to delete from the database: " << rows.size() << std::endl;
    for (const auto& row : rows)
        removeSampleLibrary (row.sampleLibraryId);
    return true;
}

bool VQDatabase::removeSampleLibrary (int key)
{
    return withStorage (false,
                        [&] (VQLibraryStorage& s)
                        {
                            s.execute ("DELETE FROM \"sample_libraries\" WHERE \"sample_library_id\" = ?1", key);
                            listeners.call ([key] (Listener& l) { l.sampleLibraryRemoved (key); });
                            return true;
                        });
}

//==============================================================================
// Presets

int VQDatabase::addOrUpdatePreset (const juce::String& name, const juce::URL& fileUrl, int libraryKey,
                                   const juce::String& productId, const juce::MemoryBlock& bookmark)
{
    const juce::ScopedLock sl (storageLock);
    if (storage == nullptr)
        return -1;

    if (urlText (fileUrl).isEmpty())
    {
        VQLog::getInstance().log (VQLog::warningLevel,
                                  "Tried to call VQDatabase::addOrUpdatePreset with an empty `fileUrl`. Tsk tsk.");
        return -1;
    }

    auto row = findPresetToWrite (fileUrl);
    if (row.presetId < 0)
    {
        row.name = name;
        row.fileUrl = fileUrl;
        row.productId = productId;
        row.appleBookmark = bookmark;
        row.sampleLibraryId = libraryKey;
        const auto key = withStorage (-1, [&] (VQLibraryStorage& s) { return s.insert (row); });
        if (key >= 0 && presetKeysLoaded)
            presetKeys.emplace (urlText (fileUrl).toStdString(), key);
        if (key >= 0)
            notifyOnMessageThread ([key] (Listener& l) { l.databaseRowAdded (key); });
        return key;
    }

    if (bookmark.getSize() > 0)
        row.appleBookmark = bookmark;
    if (productId.isNotEmpty() && productId != row.productId)
        row.productId = productId;
    if (libraryKey >= 0)
        row.sampleLibraryId = libraryKey;
    return withStorage (-1,
                        [&] (VQLibraryStorage& s)
                        {
                            s.update (row);
                            return row.presetId;
                        });
}

VQDatabasePreset VQDatabase::findPresetToWrite (const juce::URL& fileUrl)
{
    // Nothing indexes presets by URL, so a rebuild registering thousands of them would scan the
    // table once per preset. Inside this thread's batch one pass fills a map of keys instead; it
    // is dropped whenever the batch lets other threads in, since they may change the table.
    if (batchOwner != juce::Thread::getCurrentThreadId())
        return getPresetByFileUrl (fileUrl);

    if (! presetKeysLoaded)
    {
        presetKeys.clear();
        presetKeysLoaded = withStorage (
            false,
            [&] (VQLibraryStorage& s)
            {
                SQLite::Statement query (s.getDatabase(),
                                         "SELECT \"preset_id\", \"file_url\" FROM \"presets\" ORDER BY \"preset_id\"");
                while (query.executeStep())
                    presetKeys.emplace (query.getColumn (1).getString(), query.getColumn (0).getInt());
                return true;
            });
        if (! presetKeysLoaded)
            return getPresetByFileUrl (fileUrl);
    }

    const auto found = presetKeys.find (urlText (fileUrl).toStdString());
    if (found == presetKeys.end())
        return {};
    return withStorage (VQDatabasePreset(),
                        [&] (VQLibraryStorage& s) { return s.find<VQDatabasePreset> (found->second); });
}

int VQDatabase::addOrUpdatePresetFile (const juce::File& presetFile, const juce::String& presetName,
                                       juce::String& libraryName, int& libraryKey, juce::String& productId)
{
    const juce::ScopedLock sl (storageLock);
    if (storage == nullptr)
        return -1;

    juce::URL coverArtUrl;
    VersionNumber version;
    if (productId.isEmpty() || libraryKey == -1)
    {
        const auto folder = presetFile.getParentDirectory();
        if (isSampleLibrary (folder))
            libraryKey = addOrUpdateSampleLibrary (folder, libraryName, productId, {});
        else
            readLibraryInfo (folder, libraryName, productId, coverArtUrl, version);
    }

    if (productId.isNotEmpty() && productId.getIntValue() > 0 && getProductByProductId (productId.getIntValue()).id < 0)
        addOrUpdateProduct (productId.getIntValue(), libraryName, coverArtUrl, {}, version);

    return addOrUpdatePreset (presetName, juce::URL (presetFile), libraryKey, productId, {});
}

VQDatabasePreset VQDatabase::getPreset (int key)
{
    return withStorage (VQDatabasePreset(), [key] (VQLibraryStorage& s) { return s.get<VQDatabasePreset> (key); });
}

std::vector<VQDatabasePreset> VQDatabase::getAllPresets()
{
    return withStorage (std::vector<VQDatabasePreset>(),
                        [] (VQLibraryStorage& s) { return s.select<VQDatabasePreset> ("ORDER BY \"preset_id\" ASC"); });
}

VQDatabasePreset VQDatabase::getPresetByFileUrl (const juce::URL& fileUrl)
{
    return withStorage (VQDatabasePreset(), [&] (VQLibraryStorage& s)
                        { return s.selectFirst<VQDatabasePreset> ("WHERE \"file_url\" = ?1", urlText (fileUrl)); });
}

std::vector<VQDatabasePreset> VQDatabase::getPresetsForSampleLibrary (int libraryKey)
{
    return withStorage (std::vector<VQDatabasePreset>(), [&] (VQLibraryStorage& s)
                        { return s.select<VQDatabasePreset> ("WHERE \"sample_library_id\" = ?1", libraryKey); });
}

std::vector<VQDatabasePreset> VQDatabase::getFavoritePresets()
{
    return withStorage (
        std::vector<VQDatabasePreset>(), [] (VQLibraryStorage& s)
        { return s.select<VQDatabasePreset> ("WHERE \"is_favorite\" <> 0 ORDER BY \"name\" COLLATE NOCASE ASC"); });
}

VQDatabasePreset VQDatabase::togglePresetFavorite (int key)
{
    return toggleFavorite<VQDatabasePreset> (key);
}

void VQDatabase::removePreset (int key)
{
    const juce::ScopedLock sl (storageLock);
    presetKeysLoaded = false;
    withStorage (false,
                 [&] (VQLibraryStorage& s)
                 {
                     s.execute ("DELETE FROM \"presets\" WHERE \"preset_id\" = ?1", key);
                     listeners.call ([key] (Listener& l) { l.presetRemoved (key); });
                     return true;
                 });
}

//==============================================================================
// Temporary folders

bool VQDatabase::addOrUpdateTempDirectory (const juce::String& path)
{
    const juce::ScopedLock sl (storageLock);
    auto row = getTempDirectoryByPath (path);
    row.createdAt = juce::Time::currentTimeMillis();
    return withStorage (false,
                        [&] (VQLibraryStorage& s)
                        {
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

    const juce::ScopedLock sl (storageLock);
    if (storage == nullptr)
        return -1;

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
    bool missing = false;
    const auto value = withStorage (
        1,
        [&] (VQLibraryStorage& s)
        {
            const auto rows =
                s.select<VQDatabaseSetting> ("WHERE \"name\" = ?1 LIMIT 1", juce::String (currentIndexName));
            missing = rows.empty();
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
    const juce::ScopedLock sl (storageLock);
    const auto generation = getCurrentIndex();
    return withStorage (
        std::vector<VQDatabaseSearchIndexFile>(),
        [&] (VQLibraryStorage& s)
        {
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
    return file.getFileNameWithoutExtension();
}

void VQDatabase::scanFolderIntoIndex (int generation, const juce::File& folder, int depth)
{
    const ScopedWriteBatch batch (*this);
    for (const auto& child : sortedChildren (folder))
    {
        if (stopRequested)
            return;
        batchCheckpoint();

        const auto path = child.getFullPathName();
        if (isPresetFile (child))
        {
            const auto name = displayNameOf (child);
            juce::String libraryName, productId;
            int libraryKey = -1;
            addOrUpdatePresetFile (child, name, libraryName, libraryKey, productId);
            addSearchIndexEntry (generation, path, name, VQDatabaseSearchIndexFile::preset);
        }
        else if (isSampleLibrary (child))
        {
            // The description file's name, when it gives one, replaces the file name here.
            auto name = displayNameOf (child);
            juce::String productId;
            const auto key = addOrUpdateSampleLibrary (child, name, productId, {});
            addSearchIndexEntry (generation, path, name, VQDatabaseSearchIndexFile::sampleLibrary);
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
    const juce::ScopedLock indexLock (searchIndexLock);
    const auto live = getCurrentIndex();
    const auto target = live == 1 ? 2 : 1;
    {
        const ScopedWriteBatch batch (*this);
        clearSearchIndex (target);
        scanFolderIntoIndex (target, root, rebuildDepth);
    }
    // A rebuild cut short by the database's destruction keeps the old index live.
    if (! stopRequested)
        setCurrentIndex (target);
}

void VQDatabase::rebuildSearchIndexAsync()
{
    const auto root = libraryRoot != nullptr ? libraryRoot() : getDefaultSampleLibraryFolder();
    jobThread.addTask ([this, root] { rebuildSearchIndex (root); });
}

bool VQDatabase::replaceSearchIndexEntry (const juce::String& oldPath, const juce::String& path,
                                          const juce::String& name, int kind)
{
    const juce::ScopedLock indexLock (searchIndexLock);
    const auto generation = getCurrentIndex();
    removeSearchIndexEntries (generation, oldPath);
    const auto key = addSearchIndexEntry (generation, path, name, kind);
    if (key < 0)
    {
        VQLog::getInstance().error ("The database class was unable to add preset to the search index.");
        return false;
    }

    if (kind == VQDatabaseSearchIndexFile::folder)
        scanFolderIntoIndex (generation, juce::File (path), rebuildDepth);
    return key != 0;
}

juce::String VQDatabase::getNextPresetPath (const juce::String& currentPath)
{
    return neighbourPresetPath (currentPath, "> ?2 ORDER BY \"path\" ASC");
}

juce::String VQDatabase::getPreviousPresetPath (const juce::String& currentPath)
{
    return neighbourPresetPath (currentPath, "< ?2 ORDER BY \"path\" DESC");
}

// Paths compare byte by byte (the default collation), so the walk is the same on every system.
juce::String VQDatabase::neighbourPresetPath (const juce::String& currentPath, const char* comparisonAndOrder)
{
    const juce::ScopedLock sl (storageLock);
    const auto generation = getCurrentIndex();
    return withStorage (juce::String(),
                        [&] (VQLibraryStorage& s)
                        {
                            return s
                                .selectFirst<VQDatabaseSearchIndexFile> (
                                    "WHERE \"search_index\" = ?1 AND \"is_preset\" = 2 AND \"path\" " +
                                        std::string (comparisonAndOrder),
                                    generation, currentPath)
                                .path;
                        });
}
