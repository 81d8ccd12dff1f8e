#pragma once
#include <juce_events/juce_events.h>

#include "foundation/TaskRunner.h"
#include "library/VQDatabaseRows.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class VQLibraryStorage;

// The one object through which the program reads and writes the library database
// "SampleLibrary.db": the sample libraries and presets the user installed or opened, the store's
// catalogue as last fetched, the temporary folders of unpacked archives, and a two-generation
// search index over the sample-library folder. The processor owns exactly one for its life.
//
//     VQDatabase database ([this] { return getSampleLibraryFolder(); });
//     auto key = database.addOrUpdatePreset ("Grand", juce::URL (file), -1, {}, {});
//     for (const auto& entry : database.searchIndex ("gr", VQDatabaseSearchIndexFile::preset, root.getFullPathName()))
//         ...
//
// Threads: every operation may be called from any thread. One re-entrant storage lock serialises
// them, each holding it for its whole run. The search-index lock is held by an index rebuild for
// its whole run and always taken before the storage lock. The object's own job thread runs only
// index rebuilds. One connection stays open for the object's life; rebuilds and folder scans
// write in transactions of a few hundred entries and let other threads in between them.
//
// Failures: a storage error (SQLite's message, or "Not found" for a key with no row where the
// operation says so) is logged as "SQLite error: <text>" at level 300 and the operation returns
// its empty result: false, -1, an empty record (key -1), an empty list or an empty string. A file
// that cannot be opened or brought up to the schema is logged once; the object then works without
// a database and every operation returns its empty result.
//
// Several instances (plug-ins in one host, the standalone) share the file. Each connection waits
// up to the busy time-out for another one's lock, then fails with a logged error; it never hangs.
class VQDatabase
{
public:
    // All notifications have empty defaults. databaseRowAdded and favoritesChanged reach listeners
    // on the message thread: at once when raised there, else posted. sampleLibraryRemoved and
    // presetRemoved are called on the thread that removed the row, with the storage lock held: a
    // listener must not wait there for another thread that needs the database.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void databaseRowAdded (int /*id*/) {}
        virtual void sampleLibraryRemoved (int /*id*/) {}
        virtual void presetRemoved (int /*id*/) {}
        virtual void databaseCleared() {}
        virtual void favoritesChanged() {}
    };

    struct Options
    {
        juce::File databaseFile;  // empty: getAppDataFolder()/SampleLibrary.db
        int busyTimeoutMs = 5000; // how long an operation waits for another connection's lock
    };

    static constexpr const char* databaseFileName = "SampleLibrary.db";

    // libraryRoot gives the sample-library folder that rebuildSearchIndexAsync indexes (read when a
    // rebuild is queued); empty: the default sample-library folder. Opens the database.
    explicit VQDatabase (std::function<juce::File()> libraryRoot = {});
    VQDatabase (std::function<juce::File()> libraryRoot, Options options);
    VQDatabase (std::function<juce::File()> libraryRoot, const juce::File& databaseFile);

    // Stops the job thread (a running rebuild ends at its next entry), waits for it, then closes.
    ~VQDatabase();

    // Opens the file (created when absent) and brings its schema up to date, keeping every row.
    // Returns true; does nothing once it has run. A failure is logged and leaves the object
    // without a database (isOpen() false).
    bool open();
    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] juce::File getDatabaseFile() const { return databaseFile; }

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    //==============================================================================
    // Sample libraries. A library row is identified by its file URL's text.

    // Registers a library folder: merges what the store's product row and the folder's
    // "VQLibraryInfo.xml" know (name and productId are updated in the caller's variables), writes
    // the merged description back, keeps the product row's cover art and downloaded version
    // current, then addOrUpdateSampleLibraryRecord. Returns the library's key, or -1.
    int addOrUpdateSampleLibrary (const juce::File& folder, juce::String& name, juce::String& productId,
                                  VersionNumber version);

    // Inserts the row for the file URL (raising databaseRowAdded), or on an existing row sets only
    // a non-empty bookmark and a non-empty product id. Returns the key, or -1.
    int addOrUpdateSampleLibraryRecord (const juce::String& name, const juce::URL& fileUrl,
                                        const juce::String& productId, const juce::MemoryBlock& bookmark,
                                        const juce::URL& coverArtUrl, const VersionNumber& version);

    [[nodiscard]] std::vector<VQDatabaseSampleLibrary> getAllSampleLibraries(); // by name, ASCII case ignored
    [[nodiscard]] VQDatabaseSampleLibrary getSampleLibrary (int key);           // logs "Not found"
    [[nodiscard]] VQDatabaseSampleLibrary getSampleLibraryByFileUrl (const juce::URL& fileUrl);
    [[nodiscard]] std::vector<VQDatabaseSampleLibrary> getSampleLibrariesForProduct (const juce::String& productId);
    // Rows whose file URL text is LIKE "%text%" ("%" and "_" in text are wildcards).
    [[nodiscard]] std::vector<VQDatabaseSampleLibrary> findSampleLibrariesContaining (const juce::String& text);
    [[nodiscard]] std::vector<VQDatabaseSampleLibrary> getFavoriteSampleLibraries();

    // Flips is_favorite, raises favoritesChanged, returns the row as written (empty record: no row).
    VQDatabaseSampleLibrary toggleSampleLibraryFavorite (int key);

    // Each sets one field of the row; false (logged "Not found") when no row has the key.
    bool renameSampleLibrary (int key, const juce::String& name);
    bool setSampleLibraryProductId (int key, const juce::String& productId);
    bool setSampleLibraryBookmark (int key, const juce::MemoryBlock& bookmark);
    bool setSampleLibraryFileUrl (int key, const juce::URL& fileUrl);

    // A folder of the library got a new name or place: the rows of the folder itself and of
    // everything inside it (URL text equal to the folder's, or beginning with it and "/"; letter
    // case significant) get the new folder's URL in place of the old. ".../Piano 2" is not inside
    // ".../Piano". Keys stay, so presets stay attached.
    bool relocateSampleLibraries (const juce::File& oldFolder, const juce::File& newFolder);

    // A folder of the library was deleted: removes the rows of the folder and of everything inside
    // it (as relocateSampleLibraries matches), raising sampleLibraryRemoved for each.
    bool removeSampleLibrariesUnder (const juce::File& folder);

    // Deletes the row, then raises sampleLibraryRemoved (also when no row had the key). The
    // library's presets and index entries stay.
    bool removeSampleLibrary (int key);

    //==============================================================================
    // Presets. A preset row is identified by its file URL's text.

    // Inserts the row (raising databaseRowAdded), or on an existing row sets a non-empty bookmark,
    // a non-empty different product id and a library key >= 0; the name stays. Key, or -1 (an
    // empty URL is logged and refused).
    int addOrUpdatePreset (const juce::String& name, const juce::URL& fileUrl, int libraryKey,
                           const juce::String& productId, const juce::MemoryBlock& bookmark);

    // Registers a preset file: when productId is empty or libraryKey -1, the folder holding the
    // file is registered as its library (when it is one) or its description file read; a product
    // row is created for a product id the table lacks; then addOrUpdatePreset. The last three
    // arguments are read and written.
    int addOrUpdatePresetFile (const juce::File& presetFile, const juce::String& presetName, juce::String& libraryName,
                               int& libraryKey, juce::String& productId);

    [[nodiscard]] VQDatabasePreset getPreset (int key);          // logs "Not found"
    [[nodiscard]] std::vector<VQDatabasePreset> getAllPresets(); // by key; for tools and tests
    [[nodiscard]] VQDatabasePreset getPresetByFileUrl (const juce::URL& fileUrl);
    [[nodiscard]] std::vector<VQDatabasePreset> getPresetsForSampleLibrary (int libraryKey);
    [[nodiscard]] std::vector<VQDatabasePreset> getFavoritePresets();
    VQDatabasePreset togglePresetFavorite (int key);
    // Deletes the row, then raises presetRemoved (also when no row had the key).
    void removePreset (int key);

    //==============================================================================
    // Temporary folders of unpacked archives.

    // Inserts a row for the path with created_at now, or moves the existing row's created_at to now.
    bool addOrUpdateTempDirectory (const juce::String& path);
    [[nodiscard]] VQDatabaseTempDirectory getTempDirectoryByPath (const juce::String& path);
    [[nodiscard]] std::vector<VQDatabaseTempDirectory> getTempDirectories(); // oldest first
    bool removeTempDirectory (int key);

    //==============================================================================
    // Store products, one row per store product number.

    [[nodiscard]] std::vector<VQDatabaseProduct> getAllProducts(); // by name, ASCII case ignored
    // The row of the store's product number, or the empty record (key -1, productId -1), unlogged.
    [[nodiscard]] VQDatabaseProduct getProductByProductId (int productId);

    // Merges the given fields into the product's row, inserting it when new. A field is not given
    // when its argument is empty (texts, URLs), -1 (price, publisher id), 0 (release date) or
    // 0.0.0 (versions); such fields keep the row's value. Returns productId; -1 for a productId
    // below 0 (nothing written) or on a storage error.
    int addOrUpdateProduct (int productId, const juce::String& name = {}, const juce::URL& coverArtUrl = {},
                            const VersionNumber& latestVersion = {}, const VersionNumber& downloadedVersion = {},
                            const juce::String& shortDescription = {}, const juce::String& longDescription = {},
                            float price = -1.0f, const juce::String& publisherName = {}, int publisherId = -1,
                            juce::int64 releaseDate = 0, const juce::URL& onlineUrl = {});

    // Deletes the row of the store's product number (whatever its key).
    bool removeProduct (int productId);

    //==============================================================================
    // Search index: entries (generation, path, display name, kind) of the folders, libraries and
    // presets under the library root. Two generations: searches read the live one (the settings
    // row "current_index") while a rebuild fills the other, then switch in one step.

    [[nodiscard]] int getCurrentIndex(); // stores and returns 1 when unset; 1 on an error
    bool setCurrentIndex (int generation);

    // Live entries of the kind whose path is LIKE folderPath + "%" and name LIKE "%" + text + "%",
    // by name (ASCII case ignored).
    [[nodiscard]] std::vector<VQDatabaseSearchIndexFile> searchIndex (const juce::String& text, int kind,
                                                                      const juce::String& folderPath);
    int addSearchIndexEntry (int generation, const juce::String& path, const juce::String& name, int kind);
    bool removeSearchIndexEntries (int generation, const juce::String& path);
    void clearSearchIndex (int generation);
    // Every entry of the generation, by path (byte order). For tools and tests.
    [[nodiscard]] std::vector<VQDatabaseSearchIndexFile> getSearchIndexEntries (int generation);

    // Adds the folder's children (names beginning with "." skipped, by path ignoring case):
    // presets, libraries (registered, their presets scanned) and folders, entering folders while
    // depth is above 0. Writes in batched transactions.
    void scanFolderIntoIndex (int generation, const juce::File& folder, int depth);
    // Adds the presets inside a library (its folders get no entries of their own).
    void scanLibraryFolder (int generation, const juce::File& libraryFolder, int depth, int libraryKey);

    // Fills the generation that is not live from the library root (down to 10 folders deep), then
    // makes it live. Holds the search-index lock throughout; searches meanwhile read the old one.
    void rebuildSearchIndex (const juce::File& libraryRoot);
    // Queues rebuildSearchIndex of the library root on the database's job thread.
    void rebuildSearchIndexAsync();

    // Replaces the live entry of oldPath by (path, name, kind), scanning a folder's (kind 0)
    // contents; holds the search-index lock. Whether the new key is not 0; false when the add failed.
    bool replaceSearchIndexEntry (const juce::String& oldPath, const juce::String& path, const juce::String& name,
                                  int kind);

    // The live preset entry whose path follows (precedes) the given one in byte order; empty at
    // either end.
    [[nodiscard]] juce::String getNextPresetPath (const juce::String& currentPath);
    [[nodiscard]] juce::String getPreviousPresetPath (const juce::String& currentPath);

    // Held by a rebuild for its whole run; the file browser holds it while it replaces an entry.
    // Take it before any database operation, never while inside one.
    [[nodiscard]] juce::CriticalSection& getSearchIndexLock() noexcept { return searchIndexLock; }

    // The display name of a folder or preset: the file name without its extension.
    [[nodiscard]] static juce::String displayNameOf (const juce::File& file);

private:
    class ScopedWriteBatch;

    template <typename Result, typename Function> Result withStorage (Result emptyResult, Function&& function);
    static void logStorageError (const juce::String& text);
    template <typename Row> Row toggleFavorite (int key);
    VQDatabasePreset findPresetToWrite (const juce::URL& fileUrl);
    juce::String neighbourPresetPath (const juce::String& currentPath, const char* comparisonAndOrder);

    void notifyOnMessageThread (std::function<void (Listener&)> call);
    void beginBatch();
    void batchCheckpoint();
    void commitBatch();

    TaskRunner jobThread{ {} };
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;
    const std::function<juce::File()> libraryRoot;
    const juce::File databaseFile;
    const int busyTimeoutMs;
    std::unique_ptr<VQLibraryStorage> storage;
    juce::CriticalSection storageLock;
    bool opened = false;
    juce::CriticalSection searchIndexLock;
    std::atomic<bool> stopRequested{ false };

    // The open batch of a rebuild or folder scan; guarded by the storage lock.
    juce::Thread::ThreadID batchOwner{};
    int batchDepth = 0;
    bool batchInTransaction = false;
    int batchWrites = 0;
    juce::uint32 batchStartMs = 0;
    std::unordered_map<std::string, int> presetKeys; // preset URL text -> key, while a batch runs
    bool presetKeysLoaded = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VQDatabase)
    JUCE_DECLARE_NON_COPYABLE (VQDatabase)
};
