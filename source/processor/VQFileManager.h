#pragma once
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "foundation/TaskRunner.h"
#include "foundation/VQDesktop.h"
#include "foundation/VQResult.h"
#include "library/VQDatabaseRows.h"
#include "library/VQRecentFiles.h"
#include "processor/LoadStatus.h"

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

class VQAudioProcessor;
class VQApplicationProperties;
class VQDatabase;
class VQFileDialogs;
class VQInstrument;
class VQLibraryAccess;
class VQMPESampler;
class VQSampleFolders;
class VQSamplerSound;
class VQStoreProduct;
class VQZoneContext;

// What opening a preset file gave: the URL opened and whether the preset loaded.
// URLs are copied through their constructor, never copy-assigned: the assignment hands the empty
// post-data block's null pointer to memcpy, which the undefined-behaviour sanitizer reports.
struct FileOpenResult
{
    juce::URL url;
    juce::URL canonicalUrl;
    bool loaded = false;
    bool temporary = false; // the preset lies in the program's temporary folder
};

// The one object through which a processor reaches preset files: it turns a preset document into the
// running instrument, loads the samples on its "Sample Loading Thread", keeps and restores the host
// state, and checks each finished load once.
//
// A load spans threads:
//   loadStateFromXML (message thread)  replaces the preset tree, builds the model, queues one job per
//                                      zone and a completion job, with loadStatus.loading set
//   loadOneSample (loader thread)      opens a zone's file and hands the zone to the sampler
//   initializeSynthBasedonPreset       the last job: rebuilds streaming buffers if asked, then posts
//                                      finishLoad
//   finishLoad (message thread)        completes the engine's set-up and clears `loading` last, so the
//                                      audio thread only resumes on a finished instrument
// Every load has a number; stopping a load (a new load, destruction) moves the number on, so jobs and
// posted steps of an earlier load do nothing. Posted steps hold a weak reference to the file
// manager: one that arrives after it is gone is dropped.
//
// Everything here runs on the message thread unless it says otherwise.
class VQFileManager : public juce::Timer
{
public:
    // Called on the message thread.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void downloadFinished (const juce::String& /*downloadTarget*/) {}
        virtual void sampleLibraryLocationChanged (const juce::String& /*folder*/) {}
        virtual void sampleLibraryLoadingBegins (const juce::String& /*libraryFileName*/) {}
        virtual void presetLoaded() {}
        virtual void presetLoadingFailed() {}
    };

    // The dialog the last check of a load asks for. The editor shows it; until it exists the texts go
    // to the load messages.
    enum class VerificationDialog
    {
        none,
        minimumVersion,     // the preset needs a newer program
        findMissingLibrary, // a restored host state's library folder is gone
        sampleLoading       // samples are missing: the loading dialog lists them
    };

    static constexpr int stopTimeoutForNewLoadMs = 10000;
    static constexpr int stopTimeoutForProcessorMs = 1000;

    explicit VQFileManager (VQAudioProcessor& processor);
    ~VQFileManager() override;

    // Once the processor is complete: old extractions are cleaned up, the preset name shows the
    // program, the sample-library folder is set up, the 500 ms timer starts (start-up delay,
    // verification) and the message queue is emptied.
    void resetLocations();
    // Deletes the archive extractions in the program's temporary folder that were registered more
    // than 48 hours ago, and drops the records of folders that are gone. Paths outside that folder
    // are never deleted. Runs at every start.
    void cleanUpTempFolders();
    static constexpr juce::int64 tempFolderLifetimeMs = 48 * 60 * 60 * 1000;

    //==============================================================================
    // Preset loading
    // Makes the document the running instrument. False, with a queued error, when the document is
    // missing or not a preset; the engine is then untouched. True means the samples are loading.
    bool loadStateFromXML (const juce::XmlElement* document, const juce::URL& url, const juce::URL& canonicalUrl,
                           const juce::Array<juce::URL>& libraryPresets, const juce::String& presetName,
                           const juce::File& presetFolder, int loadReason);
    // Empties the engine and the model; on request also the preset tree and the load status.
    void unloadPreset (bool clearState, bool resetStatus);
    // Reads a preset file (or, with fromCurrentState, the current state) and loads it.
    FileOpenResult loadPresetFromUrl (const juce::URL& url, const juce::URL& canonicalUrl,
                                      const juce::Array<juce::URL>& libraryPresets, bool fromCurrentState,
                                      int loadReason);
    // Opens a preset, library folder, bundle, archive or instrument to import by its type, as a
    // user's open does; an unknown or unreadable file leaves the current preset loaded. After a
    // successful open the library and its presets are registered in the database (rows of presets
    // gone from the library are dropped) and the item joins the recent files.
    FileOpenResult openFile (const juce::URL& url, bool install, bool fromCurrentState, int loadReason);
    // The user's open: with offerInstall, an archive, or a bundle from outside the library folder,
    // first asks whether to install it; the open follows the answer later. Without an open editor
    // nothing can be asked and nothing is opened (loaded false).
    FileOpenResult openFileOfferingInstall (const juce::URL& url, bool offerInstall, bool fromCurrentState,
                                            int loadReason);
    // Opens the installed library of a store product, or lets the user choose one of several.
    FileOpenResult openProductLibraries (const VQStoreProduct& product);
    // The library folders, archives and database as the first load and the restore reach them.
    [[nodiscard]] VQLibraryAccess& getLibraryAccess() noexcept { return *libraryAccess; }
    void setLibraryAccess (std::unique_ptr<VQLibraryAccess> access);
    // Imports: the instrument is converted into a preset document and loaded like a preset, with
    // samples found from the imported file's folder. A file that cannot be read fails before the
    // current preset is unloaded.
    FileOpenResult importSfz (const juce::URL& url);
    FileOpenResult importExs (const juce::URL& url);
    FileOpenResult loadConvertedPreset (const juce::XmlElement& document, const juce::String& fileName,
                                        const juce::URL& url, const juce::File& folder);

    //==============================================================================
    // Preset files
    // An empty preset named "Untitled Preset"; its file (not written) is the default path for the
    // next save: the previous name in the preset folder, numbered when taken.
    void newPreset();
    // Writes the preset without per-instance attributes and makes the file the current preset (name,
    // folder, URLs), only once it is written: a failed save leaves everything as it was.
    [[nodiscard]] bool savePresetAs (const juce::String& path);
    // Writes the state tree with every attribute it holds, in the preset-file format whatever the
    // extension. An export: the current preset stays the current preset.
    [[nodiscard]] bool savePreset (const juce::String& path);

    //==============================================================================
    // Library folders
    // The sample-library folder from the settings ("%USERPROFILE%" is the home folder): the
    // default folder, created, when none is set (issue 3); a set folder that is missing is never
    // created (issue 2).
    void initSampleLibraryFolder();
    // Stores a new sample-library folder (path kept as given) and its URL, and tells the listeners.
    void setSampleLibraryLocation (const juce::String& path, const juce::String& urlText);
    // Any thread.
    [[nodiscard]] juce::File getSampleLibraryFolder() const;
    [[nodiscard]] juce::File getStarterLibrary() const;
    // Lists the library's preset files (two folders deep) as the library's presets and enters each
    // in the search index.
    void indexLibraryPresets (const juce::File& folder);
    // Moves a plain folder to the trash and drops the library rows inside it.
    bool removeLibraryFolder (const juce::File& folder);
    // Moves a library folder to the trash and drops its row; the cover art goes with it when it
    // lies in that folder or in the program's thumbnail folder, and nowhere else.
    bool removeLibraryFiles (const juce::File& folder, const VQDatabaseSampleLibrary& row);
    // Removes every installed library of the store product, then its product row.
    bool uninstallProduct (const juce::String& productId);
    [[nodiscard]] bool isProductLibraryOpen (const juce::String& productId);
    void showSampleLibraryFolder();
    void toggleCurrentPresetFavorite();

    //==============================================================================
    // Library navigation: the preset box's arrows, its preset menu and reload.
    [[nodiscard]] int findCurrentPresetIndex() const;
    void updateNextPresetUrl();
    void updatePreviousPresetUrl();
    void loadNextPreset();
    void loadPreviousPreset();
    void loadLibraryPreset (int index);
    bool reloadCurrentPreset();
    [[nodiscard]] juce::URL getNextPresetUrl() const { return juce::URL (nextPresetUrl); }
    [[nodiscard]] juce::URL getPreviousPresetUrl() const { return juce::URL (previousPresetUrl); }

    //==============================================================================
    // Sample loading
    // Queues a job for every zone still waiting for its sample. A load's own call leaves `loading`
    // to its completion step; other calls (zones added to a loaded preset) finish at once when there
    // is nothing to load.
    void beginSampleLoad (bool completionFollows = false);
    // Makes running and queued jobs of the current load return, drops the queued ones, waits for the
    // running one (logged when it takes longer than timeoutMs) and releases the load lock.
    void stopSampleLoading (int timeoutMs);
    [[nodiscard]] TaskRunner& getSampleLoadingThread() noexcept { return sampleLoadingThread; }

    //==============================================================================
    // Once per load: the preset's minimum program version and its missing samples.
    void verifyPreset (bool showDialogs);
    [[nodiscard]] VerificationDialog getRequestedDialog() const noexcept { return requestedDialog; }

    //==============================================================================
    // Host state
    // The preset tree as XML, with the per-instance attributes (host states) or without any
    // attribute beginning with "_" down to ten levels (preset files).
    [[nodiscard]] std::unique_ptr<juce::XmlElement> createStateXml (bool withInstanceAttributes);
    static void stripInternalAttributes (juce::XmlElement& element, int depth);
    // Any thread: the bytes a host hands over. Stored, and loaded once the start-up delay is over.
    void setStateInformation (const void* data, int sizeInBytes);
    // Any thread: the bytes for the host. Until a restored state has loaded, that state itself; then
    // the current one, or from another thread the last one the message thread made (the preset tree
    // is the message thread's).
    void getStateInformation (juce::MemoryBlock& destData);
    [[nodiscard]] juce::MemoryBlock getStateSnapshot() const;
    // Any thread: a host state is stored whose load has not finished yet.
    [[nodiscard]] bool isHostStatePending() const noexcept { return hostStatePending.load(); }
    // The preset tree changed: the snapshot is made again at the next timer tick.
    void markStateChanged() noexcept { stateSnapshotIsStale = true; }
    void loadStateInformationAsNeeded();
    // The stored state's library now lies in newFolder: its sample path, and its preset URL when the
    // same file exists there. oldFolder becomes newFolder.
    void relocateStoredState (const juce::File& newFolder, juce::File& oldFolder);
    void loadInitialPreset();
    // Any thread. Counted in wall time; while the host renders offline, in rendered time, so that a
    // bounce starts with what a real-time playback would have.
    [[nodiscard]] bool isStartUpDelayOver() const;

    //==============================================================================
    // Small operations
    // Any thread: an error line for the loading dialog.
    void postErrorMessage (const juce::String& text);
    // The file a preset path text names, under the preset folder, then the sample base folder; an
    // empty File when neither holds it.
    [[nodiscard]] juce::File resolveSamplePath (const juce::String& path) const;
    // Makes the folder the sample base folder and records it in the preset tree.
    void setSampleBaseFolder (const juce::File& folder);
    [[nodiscard]] static float msSinceProcessorStart (const VQAudioProcessor& processor);

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }
    // The editor's dialogs while it is open; nullptr when none is. Not owned.
    void setDialogs (VQFileDialogs* newDialogs) noexcept { dialogs = newDialogs; }
    [[nodiscard]] VQFileDialogs* getDialogs() const noexcept { return dialogs; }
    void setDesktop (std::unique_ptr<VQDesktop> newDesktop);
    [[nodiscard]] VQRecentFiles& getRecentFiles() noexcept { return recentFiles; }

    [[nodiscard]] juce::URL getLibraryUrl() const;
    [[nodiscard]] juce::URL getLibraryCanonicalUrl() const;
    [[nodiscard]] juce::File getPresetFolder() const;
    [[nodiscard]] juce::File getSampleBaseFolder() const;
    [[nodiscard]] const juce::Array<juce::URL>& getLibraryPresets() const noexcept { return libraryPresets; }
    [[nodiscard]] bool isExsImport() const noexcept { return exsImport; }
    [[nodiscard]] bool isSfzImport() const noexcept { return sfzImport; }
    [[nodiscard]] int getCurrentLibraryId() const noexcept { return currentLibraryId; }
    [[nodiscard]] int getCurrentPresetId() const noexcept { return currentPresetId; }

    juce::Value presetName;        // text; the preset box shows it
    juce::Value hasLibraryPresets; // bool
    juce::Value presetIsFavorite;  // bool
    LoadStatus loadStatus;

private:
    // An owner-free marker that a load is in progress: whichever thread ends or stops the load
    // releases it; nothing waits on it.
    class LoadLock
    {
    public:
        bool take() noexcept { return ! held.exchange (true); }
        void release() noexcept { held.store (false); }
        [[nodiscard]] bool isHeld() const noexcept { return held.load(); }

    private:
        std::atomic<bool> held{ false };
    };

    struct ZoneFollower;

    void timerCallback() override;
    void zoneAddedAfterLoad();

    // Makes the jobs of the current load return, drops the queued ones and waits for the running one,
    // however long it takes: the caller tears down what it works on.
    void cancelSampleJobs (int timeoutMs);
    void loadOneSample (VQSamplerSound& sound, juce::uint32 load);
    void initializeSynthBasedonPreset (double startTimeMs, juce::uint32 load);
    void finishLoad (juce::uint32 load);
    void postToMessageThread (std::function<void (VQFileManager&)> step);
    void applyInstanceValues (const juce::XmlElement& document);
    // Why each tuning file that exists did not load, for the load messages.
    juce::StringArray applyTuning (const juce::XmlElement& document);
    void rebuildLibraryPresets (const juce::Array<juce::URL>& given);
    void refreshStateSnapshot();
    void startTimerPeriod (int periodMs);
    void sendLoadingBegins (const juce::String& libraryFileName);
    void recordOpenedItem (const FileOpenResult& result, const juce::URL& url);
    void recordLoadedPreset (const juce::URL& url);
    [[nodiscard]] juce::URL findNeighbourPresetUrl (int step);
    [[nodiscard]] VQDatabase& getDatabase() const;
    [[nodiscard]] juce::String productIdOfCurrentLibrary() const;
    using InstrumentConversion = VQResult<std::unique_ptr<juce::XmlElement>> (*) (const juce::File&);
    FileOpenResult importInstrument (const juce::URL& url, InstrumentConversion convert);

    VQAudioProcessor& processor;
    VQInstrument& instrument;
    VQMPESampler& sampler;
    VQApplicationProperties& settings;
    VQSampleFolders& folders;
    VQZoneContext& zoneContext;
    std::unique_ptr<ZoneFollower> zoneFollower; // loads the samples of zones added after a load

    juce::ListenerList<Listener> listeners;
    VQRecentFiles recentFiles;
    VQFileDialogs* dialogs = nullptr;
    std::unique_ptr<VQDesktop> desktop = std::make_unique<VQDesktop>();
    juce::File sampleLibraryFolder, defaultSampleLibraryFolder, starterLibrary; // guarded by stateLock
    juce::URL previousPresetUrl, nextPresetUrl;
    juce::URL libraryUrl, libraryCanonicalUrl; // guarded by stateLock
    juce::MemoryBlock libraryBookmark;         // never filled here; passed on unchanged
    bool exsImport = false, sfzImport = false;
    LoadLock loadLock;
    juce::Array<juce::URL> libraryPresets;
    int currentLibraryId = -1, currentPresetId = -1;
    int unloadCount = 0;                           // tells an open whether it replaced the playing preset
    std::atomic<bool> initialLoadStarted{ false }; // hosts may restore a state from any thread
    std::unique_ptr<VQLibraryAccess> libraryAccess;
    int timerPeriodMs = 0; // the period outside the start-up delay's shortened ticks
    VerificationDialog requestedDialog = VerificationDialog::none;

    juce::CriticalSection stateLock; // re-entrant; see above, and the snapshot
    std::unique_ptr<juce::XmlElement> stateInformationXml;
    juce::MemoryBlock stateSnapshot;
    std::atomic<bool> stateSnapshotIsStale{ true };
    // Set by a stored host state until the load that restores it (or a later one) has finished;
    // restoreLoad is that load's number, none until it has started.
    std::atomic<bool> hostStatePending{ false };
    std::atomic<juce::uint32> restoreLoad{ std::numeric_limits<juce::uint32>::max() };

    // Loads are numbered; jobs and posted steps of an older number do nothing.
    std::atomic<juce::uint32> currentLoad{ 0 };
    // Held by a sample job while it runs: stopping a load takes it to wait for the running job.
    juce::CriticalSection jobLock;
    TaskRunner sampleLoadingThread{ "Sample Loading Thread" };
    // Made once on the message thread; the loader thread only copies it.
    juce::WeakReference<VQFileManager> selfReference;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VQFileManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQFileManager)
};
