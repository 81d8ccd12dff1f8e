/*
 * Turns a preset document into the running instrument and takes it down again. A load stops
 * earlier sample work, replaces the shared preset tree, settles folders and URLs, applies tuning
 * and instance values, then empties the engine, builds the model from the new tree and leaves the
 * samples to background jobs. The order matters: relative tuning paths need the sample base
 * folder, and the list of neighbouring presets needs the canonical URL. Both library URLs are
 * guarded by stateLock because other threads may ask for them.
 */
#include "processor/VQFileManager.h"

#include "engine/streaming/VQSampleFolders.h"
#include "engine/streaming/VQWaveCache.h"
#include "engine/voices/VQMPESampler.h"
#include "engine/zones/VQMPECurveSettings.h"
#include "engine/zones/VQVelocitySettings.h"
#include "engine/zones/VQZoneContext.h"
#include "foundation/VQFolders.h"
#include "foundation/VQIdentifiers.h"
#include "foundation/VQLog.h"
#include "instrument/GlobalTuning.h"
#include "instrument/VQInstrument.h"
#include "instrument/VQPresetDocument.h"
#include "instrument/VQSamplePathResolver.h"
#include "processor/VQAudioProcessor.h"
#include "processor/VQFileManagerInternals.h"
#include "processor/VQLibraryAccess.h"
#include "processor/VQLibraryOpener.h"

#include <utility>

using namespace VQFileManagerInternals;

namespace
{
// The slower period runs from resetLocations on; a successful load changes to the faster one below
// it.
constexpr int firstTimerIntervalMs = 500;
constexpr int loadedTimerIntervalMs = 100;

// The order of the names is their priority: callers put the instance's own attribute before the
// preset's. A missing property reads as empty text and is passed over, and an empty URL means that
// none was set.
juce::URL firstUrlOf (const juce::ValueTree& root, std::initializer_list<juce::Identifier> names)
{
    for (const auto& name : names)
        if (const auto text = root[name].toString(); text.isNotEmpty())
            return urlFromText (text);
    return {};
}
} // namespace

// Listens for the manager so that the listener interface stays out of its class. Registration
// lasts exactly as long as this object, which the manager owns.
struct VQFileManager::ZoneFollower final : private VQZoneContext::Listener
{
    explicit ZoneFollower (VQFileManager& manager)
        : owner (manager)
    {
        owner.zoneContext.addListener (this);
    }
    ~ZoneFollower() override { owner.zoneContext.removeListener (this); }

    // The zone itself is not handed on; the manager is told only that one was added.
    void zoneAddedAfterLoad (VQSamplerSound&) override { owner.zoneAddedAfterLoad(); }

    VQFileManager& owner;
};

// Keeps references into the processor, so the instrument, sampler, folders and zone context must
// exist before the manager and outlive it.
VQFileManager::VQFileManager (VQAudioProcessor& owner)
    : processor (owner)
    , instrument (owner.getInstrument())
    , sampler (owner.getSampler())
    , settings (owner.getSettings())
    , folders (owner.getSampleFolders())
    , zoneContext (owner.getZoneContext())
    , recentFiles (owner.getSettings())
    , libraryAccess (std::make_unique<VQLibraryOpener> (owner.getDatabase()))
{
    presetName = juce::String();
    loadStatus.reset();
    recentFiles.load();
    // Gives path lookups a folder to start from until a preset brings its own.
    folders.setPresetFolder (juce::File::getCurrentWorkingDirectory());
    zoneFollower = std::make_unique<ZoneFollower> (*this);
    // JUCE creates the shared part of a weak reference on first use. Doing that here, before a job
    // is queued, leaves the loader thread nothing but copying.
    selfReference = this;
}

VQFileManager::~VQFileManager()
{
    // Jobs use the manager's members, so they end before anything is torn down. The 0 does not cut
    // the wait short; it only sets how soon a slow job is logged.
    stopSampleLoading (0);
    stopTimer();
    // The follower's destructor reaches the zone context through the manager, so it goes while the
    // manager is still whole.
    zoneFollower.reset();
}

void VQFileManager::resetLocations()
{
    cleanUpTempFolders();
    presetName = processor.getNameAndVersion();
    {
        // Only the assignment needs the lock, which is released before the folder set-up and the
        // timer start.
        const juce::ScopedLock sl (stateLock);
        defaultSampleLibraryFolder = getDefaultSampleLibraryFolder();
    }
    initSampleLibraryFolder();
    startTimerPeriod (firstTimerIntervalMs);
    // Done last, so that messages queued by the steps above go too.
    loadStatus.clearMessages();
}

//==============================================================================
bool VQFileManager::loadStateFromXML (const juce::XmlElement* document, const juce::URL& url,
                                      const juce::URL& canonicalUrl, const juce::Array<juce::URL>& givenPresets,
                                      const juce::String& name, const juce::File& folder, int loadReason)
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopSampleLoading (stopTimeoutForNewLoadMs);

    // stopSampleLoading has released the lock of an earlier load, so it is free to be taken here.
    loadLock.take();
    loadStatus.state = LoadStatus::loadingPreset;
    loadStatus.loadReason = loadReason;
    loadStatus.loading = true;
    requestedDialog = VerificationDialog::none;

    // Refused before the tree, the folders or the engine change; only the sample loading of the
    // earlier preset has been stopped. No completion step will follow, so the marks set above are
    // taken back here.
    if (document == nullptr || ! document->hasTagName (presetRootType))
    {
        loadStatus.addMessage ({ VQPresetDocument::notAPresetMessage (url.toString (false)), true });
        loadStatus.state = LoadStatus::idle;
        loadStatus.loading = false;
        loadLock.release();
        return false;
    }

    presetName = name;
    folders.setPresetFolder (folder);

    auto& log = VQLog::getInstance();
    // Turning a whole preset into text is costly, so the level is checked before the text is made.
    if (log.getMinimumLevel() <= VQLog::debugLevel)
    {
        juce::XmlElement::TextFormat format;
        format.lineWrapLength = 60;
        format.newLineChars = "\r\n";
        log.debug (document->toString (format));
    }

    // The tree object stays, so its listeners follow; the undo history of the old preset goes.
    processor.getParameterState().replaceState (juce::ValueTree::fromXml (*document));
    auto& state = processor.getPresetTree();
    // The folders need the new tree before setSampleBaseFolder is called, because that records the
    // folder in the tree.
    folders.setStateTree (state);

    // A restored state can name its sample folder absolutely; otherwise the preset's own folder
    // serves as the base.
    const auto samplePath = absoluteFolder (state[VQIds::sysSamplePath].toString());
    folders.setSampleBaseFolder (samplePath != juce::File() ? samplePath : folder);

    {
        const juce::ScopedLock sl (stateLock);
        // A URL from the caller wins over the one in the tree, and within the tree the instance's
        // attribute wins over the preset's.
        libraryUrl =
            ! url.isEmpty() ? juce::URL (url) : firstUrlOf (state, { VQIds::sysLibraryUrl, VQIds::libraryUrl });
        libraryCanonicalUrl = ! canonicalUrl.isEmpty()
                                  ? juce::URL (canonicalUrl)
                                  : firstUrlOf (state, { VQIds::sysLibraryCanonicalUrl, VQIds::libraryCanonicalUrl });
        if (libraryCanonicalUrl.isEmpty())
            libraryCanonicalUrl = juce::URL (libraryUrl); // see FileOpenResult: never copy-assign a URL
    }
    const auto presetFile = localFileOf (libraryUrl);
    exsImport = presetFile.getFileExtension() == ".exs";
    sfzImport = presetFile.getFileExtension() == ".sfz";
    // Without a local preset file the folder is emptied, so that the previous preset's folder does
    // not linger.
    folders.setPresetFileFolder (presetFile != juce::File() ? presetFile.getParentDirectory() : juce::File());

    rebuildLibraryPresets (givenPresets);
    // The problems are held in a list until the samples are queued, because unloadPreset below
    // empties the message queue and would drop them.
    const auto tuningProblems = applyTuning (*document);
    applyInstanceValues (*document);

    // The tree already holds the new preset, so the unload must not clear it, and the load status
    // has to stay as set above.
    unloadPreset (false, false);

    const auto startTimeMs = juce::Time::getMillisecondCounterHiRes();
    instrument.loadFromTree (state);
    processor.rebuildHostParameters();
    // Listeners hear of the preset once the model and host parameters stand, but before its
    // samples are loaded.
    listeners.call ([] (Listener& l) { l.presetLoaded(); });
    sampler.rebuildEffectsAndModulation();
    // True tells it that the completion job queued below will end the load, even if no zone needs
    // a sample.
    beginSampleLoad (true);
    for (const auto& problem : tuningProblems)
        loadStatus.addMessage ({ problem, true });
    startTimerPeriod (loadedTimerIntervalMs);

    // The number is copied into the job by value. If another load starts before the job runs, its
    // number is out of date and the job does nothing.
    const auto load = currentLoad.load();
    sampleLoadingThread.addTask ([this, startTimeMs, load] { initializeSynthBasedonPreset (startTimeMs, load); });

    // Library and preset rows come from the library database; until it is there the state's own
    // library id stands.
    currentLibraryId = (int) state.getProperty (VQIds::sysSampleLibraryId, -1);
    presetIsFavorite = false;
    // Both neighbours are worked out from the preset list rebuilt above, so they follow it.
    updateNextPresetUrl();
    updatePreviousPresetUrl();

    loadStatus.presetLoaded = true;
    markStateChanged();
    return true;
}

// Handles the keyboard mapping and the scale separately. Where neither the instance's file nor the
// preset's loads, that part is reset, so the previous preset's tuning does not carry over.
juce::StringArray VQFileManager::applyTuning (const juce::XmlElement& document)
{
    juce::StringArray problems;
    auto& tuning = processor.getGlobalTuning();
    const auto base = folders.getSampleBaseFolder();

    // The instance's own file (an absolute path) first, then the preset's, relative to the sample
    // base folder. Files that do not exist are skipped; one that fails to parse has been logged.
    const auto readFirst = [&] (const juce::Identifier& instanceAttribute, const juce::Identifier& presetAttribute,
                                const std::function<juce::Result (const juce::URL&)>& readFile)
    {
        const auto read = [&] (const juce::URL& url)
        {
            const auto result = readFile (url);
            if (result.failed())
                problems.add ("Tuning file " + url.getLocalFile().getFullPathName().quoted() + ": " +
                              result.getErrorMessage());
            return result;
        };
        const auto own = absoluteFolder (document.getStringAttribute (instanceAttribute));
        // If the instance's file exists but fails to parse, the problem is noted and the preset's
        // file still gets its turn.
        if (own.existsAsFile() && read (juce::URL (own)).wasOk())
            return true;

        // Presets written on Windows may use backslashes, which other platforms do not treat as
        // separators.
        const auto relative = document.getStringAttribute (presetAttribute).replaceCharacter ('\\', '/');
        // An empty path would name the base folder itself, and without a base a relative path has
        // nothing to start from.
        if (relative.isEmpty() || base == juce::File())
            return false;
        const auto file = base.getChildFile (relative);
        return file.existsAsFile() && read (juce::URL (file)).wasOk();
    };

    if (! readFirst (VQIds::sysTuningKbmFile, VQIds::tuningKbmFile,
                     [&] (const juce::URL& u) { return tuning.readKBMFile (u); }))
        tuning.resetKeyboardMapping();
    if (! readFirst (VQIds::sysTuningSclFile, VQIds::tuningSclFile,
                     [&] (const juce::URL& u) { return tuning.readSCLUrl (u); }))
        tuning.resetScale();

    // 440 within half a hertz is the default; values near it are taken as rounding, not a choice.
    const auto a69 = document.getDoubleAttribute (VQIds::sysTuningA69Frequency, 0.0);
    // A missing attribute reads as 0 and falls outside both ranges. A stored 432 is set, while
    // 440.3 and 1400 are not.
    if ((a69 > 50.0 && a69 < 439.5) || (a69 > 440.5 && a69 < 1400.0))
        (void) tuning.setA69Frequency ((float) a69);
    return problems;
}

// Lays the document's values over the user's settings: the current value is the fallback, so a
// missing attribute changes nothing. If the user's outHigh is 110, a document with 200 gives 127
// and one without the attribute leaves 110.
void VQFileManager::applyInstanceValues (const juce::XmlElement& document)
{
    const auto real = [&document] (const juce::Identifier& name, double current, double low, double high)
    { return juce::jlimit (low, high, document.getDoubleAttribute (name, current)); };
    const auto integer = [&document] (const juce::Identifier& name, int current, int low, int high) {
        // Limited while still a double, since a huge number could not be cast to int.
        return (int) juce::jlimit ((double) low, (double) high,
                                   std::trunc (document.getDoubleAttribute (name, current)));
    };

    // Reloads the user's values first; otherwise the previous preset's would serve as fallbacks.
    processor.loadVelocityPreprocessorSettings();
    auto& velocity = processor.getVelocitySettings();
    velocity.outHigh = integer (VQIds::sysVelocityPreprocessorOutHigh, velocity.outHigh, 0, 127);
    velocity.outLow = integer (VQIds::sysVelocityPreprocessorOutLow, velocity.outLow, 0, 127);
    velocity.drive = (float) real (VQIds::sysVelocityPreprocessorDrive, velocity.drive, -1.0, 1.0);
    velocity.compression = (float) real (VQIds::sysVelocityPreprocessorCompression, velocity.compression, -1.0, 1.0);
    velocity.random = integer (VQIds::sysVelocityPreprocessorRandom, velocity.random, 0, 64);

    processor.loadMpeSensitivitySettings();
    auto& mpe = processor.getMpeCurveSettings();
    mpe.timbreSensitivity = (float) real (VQIds::sysMpeTimbreSensitivity, mpe.timbreSensitivity, -100.0, 100.0);
    mpe.timbreMin = (float) real (VQIds::sysMpeTimbreMin, mpe.timbreMin, 0.0, 1.0);
    mpe.timbreMax = (float) real (VQIds::sysMpeTimbreMax, mpe.timbreMax, 0.0, 1.0);
    mpe.pressureSensitivity = (float) real (VQIds::sysMpePressureSensitivity, mpe.pressureSensitivity, -100.0, 100.0);
    mpe.pressureMin = (float) real (VQIds::sysMpePressureMin, mpe.pressureMin, 0.0, 1.0);
    mpe.pressureMax = (float) real (VQIds::sysMpePressureMax, mpe.pressureMax, 0.0, 1.0);
}

void VQFileManager::rebuildLibraryPresets (const juce::Array<juce::URL>& given)
{
    const auto canonical = getLibraryCanonicalUrl();
    // A list from the caller is taken as it is. Without a canonical URL there is no folder to
    // search, so an empty list is taken too and clears the old one.
    if (! given.isEmpty() || canonical.isEmpty())
    {
        libraryPresets = given;
    }
    else
    {
        libraryPresets.clearQuick();
        if (const auto file = localFileOf (canonical); file != juce::File())
        {
            juce::StringArray paths;
            // The canonical URL may name the library folder or a preset inside it; in the second
            // case the search starts from the parent folder.
            for (const auto& found : findPresetsAndLibraries (file.isDirectory() ? file : file.getParentDirectory(), 5))
                paths.add (found.getFullPathName());
            // Sorting makes the order independent of how the folder is listed. False keeps upper
            // and lower case apart, so "Zither" comes before "alto".
            paths.sort (false);
            for (const auto& path : paths)
                libraryPresets.add (juce::URL (juce::File (path)));
        }
    }
    hasLibraryPresets = ! libraryPresets.isEmpty();
}

void VQFileManager::unloadPreset (bool clearState, bool resetStatus)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Sample jobs work on the zones about to go: none may run on beneath the unload.
    cancelSampleJobs (stopTimeoutForNewLoadMs);
    // Taken once the jobs have ended and held until the method returns, so audio does not run on a
    // half-emptied engine.
    const VQAudioProcessor::ScopedEngineSuspension suspension (processor);

    if (resetStatus)
        loadStatus.reset();
    ++unloadCount;
    currentLibraryId = -1;
    currentPresetId = -1;

    // The tree is emptied in place rather than replaced, so whoever holds it keeps a valid one.
    // The null undo manager means that the removal cannot be undone.
    if (clearState)
    {
        auto& state = processor.getPresetTree();
        state.removeAllChildren (nullptr);
        state.removeAllProperties (nullptr);
    }

    // Cleared from user to used: the sampler first, then the model with its zones, and the wave
    // files last.
    sampler.clearAll();
    instrument.clear();
    processor.getWaveCache().clear();
    loadStatus.clearMessages();
    markStateChanged();
}

void VQFileManager::setLibraryAccess (std::unique_ptr<VQLibraryAccess> access)
{
    jassert (access != nullptr); // the defaults stand in for missing library code; pass them instead
    // The previous access object is destroyed here, which ends references obtained earlier from
    // getLibraryAccess.
    libraryAccess = std::move (access);
}

void VQFileManager::sendLoadingBegins (const juce::String& libraryFileName)
{
    listeners.call ([&libraryFileName] (Listener& l) { l.sampleLibraryLoadingBegins (libraryFileName); });
}

//==============================================================================
void VQFileManager::postErrorMessage (const juce::String& text)
{
    loadStatus.addMessage ({ text, true });
}

juce::File VQFileManager::resolveSamplePath (const juce::String& path) const
{
    const auto resolved = processor.getSamplePathResolver().resolveSamplePath (path);
    // Empty text means that the path was not found and is passed on as an empty File, which
    // callers must check for.
    return resolved.isNotEmpty() ? juce::File (resolved) : juce::File();
}

void VQFileManager::setSampleBaseFolder (const juce::File& folder)
{
    folders.setSampleBaseFolder (folder);
}

// Returns a copy made under the lock; a reference would be read after the lock is gone.
juce::URL VQFileManager::getLibraryUrl() const
{
    const juce::ScopedLock sl (stateLock);
    return libraryUrl;
}

juce::URL VQFileManager::getLibraryCanonicalUrl() const
{
    const juce::ScopedLock sl (stateLock);
    return libraryCanonicalUrl;
}

// The folder lives in the shared sample folders, not in this class, so stateLock is not involved.
juce::File VQFileManager::getPresetFolder() const
{
    return folders.getPresetFolder();
}

juce::File VQFileManager::getSampleBaseFolder() const
{
    return folders.getSampleBaseFolder();
}
