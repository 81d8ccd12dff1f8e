/*
 * Registers, finds, changes and removes the sample library and preset rows of the library
 * database. Queries go through withStorage, which is given a fallback result and a lambda working
 * on the storage; methods made of several steps also hold storageLock, which is re-entrant, so
 * they can call one another. addOrUpdatePresetFile leads the longest path: it registers the parent
 * library where needed, then the product, then the preset, and rows are matched by file URL.
 * Inside a batch, presetKeys replaces the URL query for presets, so inserts and removals must keep
 * it in step with the table.
 */
#include "library/VQDatabaseInternals.h"

#include "library/VQLibraryInfo.h"

#include <iostream>

using VQDatabaseUrlText::urlText;

namespace
{
// The rows of a folder and of everything inside it, by its URL text: equal, or beginning with the
// text and "/". Case is significant and nothing in the text is a wildcard.
const char* const underFolderClause = "WHERE \"file_url\" = ?1 OR substr(\"file_url\", 1, length(?2)) = ?2";
} // namespace

//==============================================================================
// Sample libraries

int VQDatabase::addOrUpdateSampleLibrary (const juce::File& folder, juce::String& name, juce::String& productId,
                                          VersionNumber version)
{
    // Held over the whole sequence, so that no other thread using this lock changes the rows
    // between the reads and the writes. The methods called below take it again on the same thread.
    const juce::ScopedLock sl (storageLock);
    if (storage == nullptr)
        return -1;

    juce::URL coverArtUrl;
    if (productId.isNotEmpty() && productId.getIntValue() > 0)
    {
        const auto product = getProductByProductId (productId.getIntValue());
        if (product.id >= 0)
        {
            // The product row only supplies defaults. A version passed by the caller wins over it,
            // and the description read next wins over both: with none passed, 1.2 in the product
            // row and 1.1 in the description, 1.1 is kept.
            if (version.isZero() && ! product.downloadedVersion.isZero())
                version = product.downloadedVersion;
            if (! product.coverArtUrl.isEmpty())
                coverArtUrl = product.coverArtUrl;
        }
    }

    // Reading comes first so that values already in the description survive and the arguments only
    // fill gaps. name and productId are references, so the caller receives what the folder says as
    // well.
    readLibraryInfo (folder, name, productId, coverArtUrl, version);
    writeLibraryInfo (folder, name, productId, coverArtUrl, version);

    if (productId.isNotEmpty() && productId.getIntValue() > 0)
    {
        // Looked up again because the description may have supplied or replaced productId: a call
        // with an empty id and a folder that says 42 skips the first block and updates product 42
        // here.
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

// Inserts a row when the file URL is unknown, else updates the one found. An existing row takes
// only a non-empty bookmark and product id; its name, cover art and version stay, so a name set
// through renameSampleLibrary survives registering the folder again.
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
        // Only a successful insert is announced, since -1 is the fallback result. The key is
        // captured by value because the lambda may run after this method has returned.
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

// Searches the stored URL text, not the name. LIKE ignores the case of ASCII letters, so "piano"
// also finds a folder called "Piano".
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

// Serves both row types: vqTableOf<Row>().key is a pointer to the key member, used here to test
// whether find returned a stored row. An unknown key gives back the default row, with nothing
// written and nobody notified; otherwise the returned row already has the new state.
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
// Reads the whole row, lets change alter it and writes it back, so the other columns keep their
// values. Both steps run inside the caller's single withStorage call.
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
    // The rows are copied out first, so the updates in the loop cannot disturb the query. The
    // added slash keeps siblings out: for a folder /Lib, the rows /Lib and /Lib/Piano match but
    // /Lib2 does not.
    const auto rows =
        withStorage (std::vector<VQDatabaseSampleLibrary>(), [&] (VQLibraryStorage& s)
                     { return s.select<VQDatabaseSampleLibrary> (underFolderClause, oldText, oldText + "/"); });

    std::cout << "Found sample libraries to update in the database: " << rows.size() << std::endl;
    for (const auto& row : rows)
    {
        const auto text = urlText (row.fileUrl);
        // Each selected text begins with oldText, so the first occurrence is the leading one and
        // later repeats stay: moving /A to /B turns /A/Lib/A into /B/Lib/A.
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
    // Rows are removed one by one rather than with a single DELETE, so that listeners are told the
    // key of each library.
    for (const auto& row : rows)
        removeSampleLibrary (row.sampleLibraryId);
    return true;
}

bool VQDatabase::removeSampleLibrary (int key)
{
    return withStorage (false,
                        [&] (VQLibraryStorage& s)
                        {
                            // Listeners are called directly once the DELETE has run, not through
                            // notifyOnMessageThread as for inserts. They are called, and true is
                            // returned, even if no row had this key.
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

    // The file URL is what identifies a preset, so an empty one is refused before the look-up;
    // otherwise presets without a URL would share one row.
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
        // Keeps a loaded map in step with the table, so that registering the same file again in
        // this batch finds the row instead of inserting a second one. A map not yet loaded needs
        // nothing: the pass that fills it reads this row from the table.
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
    // A negative key leaves an existing preset in its library, while a new row stores the key as
    // given. The name of an existing preset is not changed.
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
                // emplace keeps an entry that is already there, so with the rows in key order the
                // lowest key wins when two presets have the same URL.
                SQLite::Statement query (s.getDatabase(),
                                         "SELECT \"preset_id\", \"file_url\" FROM \"presets\" ORDER BY \"preset_id\"");
                while (query.executeStep())
                    presetKeys.emplace (query.getColumn (1).getString(), query.getColumn (0).getInt());
                return true;
            });
        // If the load failed, this look-up queries the table instead, and the next one clears the
        // map and tries to load it again.
        if (! presetKeysLoaded)
            return getPresetByFileUrl (fileUrl);
    }

    // A loaded map is taken as complete: a URL missing from it counts as a new preset, without a
    // query. Code that inserts or deletes presets during a batch must therefore update the map or
    // reset presetKeysLoaded.
    const auto found = presetKeys.find (urlText (fileUrl).toStdString());
    if (found == presetKeys.end())
        return {};
    // The map holds only keys, so the row is read fresh and includes changes made earlier in the
    // batch.
    return withStorage (VQDatabasePreset(),
                        [&] (VQLibraryStorage& s) { return s.find<VQDatabasePreset> (found->second); });
}

// Registers a preset file after the library and product it refers to. libraryName, libraryKey and
// productId are passed back, so a caller handling several presets of one folder can hand them in
// again; once the id and the key are both known, the library step is skipped.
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

    // Gives a positive product number that has no row yet a row named after the library. A product
    // already in the table is left alone.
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
    // The map may still hold the key about to be deleted. Resetting the flag makes the next
    // look-up in a batch rebuild it, so that addOrUpdatePreset does not follow a key whose row is
    // gone.
    presetKeysLoaded = false;
    withStorage (false,
                 [&] (VQLibraryStorage& s)
                 {
                     s.execute ("DELETE FROM \"presets\" WHERE \"preset_id\" = ?1", key);
                     listeners.call ([key] (Listener& l) { l.presetRemoved (key); });
                     return true;
                 });
}
