#include "processor/VQFileManager.h"

#include "engine/streaming/VQSampleFolders.h"
#include "engine/streaming/VQWaveCache.h"
#include "engine/voices/VQMPESampler.h"
#include "engine/zones/VQMPECurveSettings.h"
#include "engine/zones/VQSamplerSound.h"
#include "engine/zones/VQVelocitySettings.h"
#include "engine/zones/VQZoneContext.h"
#include "foundation/VQFolders.h"
#include "foundation/VQIdentifiers.h"
#include "foundation/VQInputFile.h"
#include "foundation/VQLog.h"
#include "foundation/VQVersion.h"
#include "import/InstrumentConverter.h"
#include "instrument/GlobalTuning.h"
#include "instrument/VQInstrument.h"
#include "instrument/VQPresetDocument.h"
#include "instrument/VQSamplePathResolver.h"
#include "processor/VQAudioProcessor.h"
#include "processor/VQHostStateCodec.h"
#include "processor/VQLibraryAccess.h"
#include "processor/VQLibraryOpener.h"

#include <utility>

namespace
{
const juce::Identifier presetRootType{ "Vantelmorrick" };
constexpr int firstTimerIntervalMs = 500;
constexpr int loadedTimerIntervalMs = 100;
constexpr int instanceAttributeDepth = 10;
constexpr int offlineStartUpTickMs = 10;

// Only paths this system can open as they stand: a relative `_samplePath` names no folder.
juce::File absoluteFolder (const juce::String& pathText)
{
    return pathText.isNotEmpty() && juce::File::isAbsolutePath (pathText) ? juce::File (pathText) : juce::File();
}

// URL texts in states and presets are normally "file:" URLs; a bare absolute path is taken as one.
juce::URL urlFromText (const juce::String& text)
{
    if (text.isEmpty())
        return {};
    if (! text.contains ("://") && juce::File::isAbsolutePath (text))
        return juce::URL (juce::File (text));
    return juce::URL (text);
}

juce::URL firstUrlOf (const juce::ValueTree& root, std::initializer_list<juce::Identifier> names)
{
    for (const auto& name : names)
        if (const auto text = root[name].toString(); text.isNotEmpty())
            return urlFromText (text);
    return {};
}

juce::File localFileOf (const juce::URL& url)
{
    return url.isLocalFile() ? url.getLocalFile() : juce::File();
}

// The file name as the loading dialog shows it: the URL's text after its last "/".
juce::String fileNameOf (const juce::URL& url)
{
    return url.toString (false).fromLastOccurrenceOf ("/", false, false);
}
} // namespace

struct VQFileManager::ZoneFollower final : private VQZoneContext::Listener
{
    explicit ZoneFollower (VQFileManager& manager)
        : owner (manager)
    {
        owner.zoneContext.addListener (this);
    }
    ~ZoneFollower() override { owner.zoneContext.removeListener (this); }

    void zoneAddedAfterLoad (VQSamplerSound&) override { owner.zoneAddedAfterLoad(); }

    VQFileManager& owner;
};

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
    folders.setPresetFolder (juce::File::getCurrentWorkingDirectory());
    zoneFollower = std::make_unique<ZoneFollower> (*this);
    selfReference = this;
}

VQFileManager::~VQFileManager()
{
    stopSampleLoading (0);
    stopTimer();
    zoneFollower.reset();
}

void VQFileManager::resetLocations()
{
    cleanUpTempFolders();
    presetName = processor.getNameAndVersion();
    {
        const juce::ScopedLock sl (stateLock);
        defaultSampleLibraryFolder = getDefaultSampleLibraryFolder();
    }
    initSampleLibraryFolder();
    startTimerPeriod (firstTimerIntervalMs);
    loadStatus.clearMessages();
}

//==============================================================================
bool VQFileManager::loadStateFromXML (const juce::XmlElement* document, const juce::URL& url,
                                      const juce::URL& canonicalUrl, const juce::Array<juce::URL>& givenPresets,
                                      const juce::String& name, const juce::File& folder, int loadReason)
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopSampleLoading (stopTimeoutForNewLoadMs);

    loadLock.take();
    loadStatus.state = LoadStatus::loadingPreset;
    loadStatus.loadReason = loadReason;
    loadStatus.loading = true;
    requestedDialog = VerificationDialog::none;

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
    folders.setStateTree (state);

    const auto samplePath = absoluteFolder (state[VQIds::sysSamplePath].toString());
    folders.setSampleBaseFolder (samplePath != juce::File() ? samplePath : folder);

    {
        const juce::ScopedLock sl (stateLock);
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
    folders.setPresetFileFolder (presetFile != juce::File() ? presetFile.getParentDirectory() : juce::File());

    rebuildLibraryPresets (givenPresets);
    const auto tuningProblems = applyTuning (*document);
    applyInstanceValues (*document);

    unloadPreset (false, false);

    const auto startTimeMs = juce::Time::getMillisecondCounterHiRes();
    instrument.loadFromTree (state);
    processor.rebuildHostParameters();
    listeners.call ([] (Listener& l) { l.presetLoaded(); });
    sampler.rebuildEffectsAndModulation();
    beginSampleLoad (true);
    for (const auto& problem : tuningProblems)
        loadStatus.addMessage ({ problem, true });
    startTimerPeriod (loadedTimerIntervalMs);

    const auto load = currentLoad.load();
    sampleLoadingThread.addTask ([this, startTimeMs, load] { initializeSynthBasedonPreset (startTimeMs, load); });

    // Library and preset rows come from the library database; until it is there the state's own
    // library id stands.
    currentLibraryId = (int) state.getProperty (VQIds::sysSampleLibraryId, -1);
    presetIsFavorite = false;
    updateNextPresetUrl();
    updatePreviousPresetUrl();

    loadStatus.presetLoaded = true;
    markStateChanged();
    return true;
}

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
        if (own.existsAsFile() && read (juce::URL (own)).wasOk())
            return true;

        const auto relative = document.getStringAttribute (presetAttribute).replaceCharacter ('\\', '/');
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
    if ((a69 > 50.0 && a69 < 439.5) || (a69 > 440.5 && a69 < 1400.0))
        (void) tuning.setA69Frequency ((float) a69);
    return problems;
}

void VQFileManager::applyInstanceValues (const juce::XmlElement& document)
{
    const auto real = [&document] (const juce::Identifier& name, double current, double low, double high)
    { return juce::jlimit (low, high, document.getDoubleAttribute (name, current)); };
    const auto integer = [&document] (const juce::Identifier& name, int current, int low, int high) {
        return (int) juce::jlimit ((double) low, (double) high,
                                   std::trunc (document.getDoubleAttribute (name, current)));
    };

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
            for (const auto& found : findPresetsAndLibraries (file.isDirectory() ? file : file.getParentDirectory(), 5))
                paths.add (found.getFullPathName());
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
    const VQAudioProcessor::ScopedEngineSuspension suspension (processor);

    if (resetStatus)
        loadStatus.reset();
    ++unloadCount;
    currentLibraryId = -1;
    currentPresetId = -1;

    if (clearState)
    {
        auto& state = processor.getPresetTree();
        state.removeAllChildren (nullptr);
        state.removeAllProperties (nullptr);
    }

    sampler.clearAll();
    instrument.clear();
    processor.getWaveCache().clear();
    loadStatus.clearMessages();
    markStateChanged();
}

FileOpenResult VQFileManager::loadPresetFromUrl (const juce::URL& url, const juce::URL& canonicalUrl,
                                                 const juce::Array<juce::URL>& givenPresets, bool fromCurrentState,
                                                 int loadReason)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& log = VQLog::getInstance();
    log.error ("Loading preset from URL:" + url.toString (false));
    log.error ("The canonical URL for this preset is:" + canonicalUrl.toString (false));

    FileOpenResult result;
    result.url = juce::URL (url);

    const auto fileName = juce::URL::removeEscapeChars (fileNameOf (url));
    const auto name = fileName.upToFirstOccurrenceOf (".", false, false);

    juce::MemoryBlock text;
    juce::String whyUnreadable;
    if (fromCurrentState)
    {
        juce::XmlElement::TextFormat format;
        format.lineWrapLength = 60;
        format.newLineChars = "\r\n";
        const auto current = createStateXml (true)->toString (format);
        text.append (current.toRawUTF8(), current.getNumBytesAsUTF8());
    }
    // Only regular files, and no more than a preset may hold: a device or FIFO never ends.
    else if (const auto file = localFileOf (url); file != juce::File())
    {
        if (auto bytes = VQInputFile::readWhole (file, VQPresetDocument::maxDocumentBytes))
            text = std::move (*bytes);
        else
            whyUnreadable = bytes.errorMessage();
    }
    else if (auto stream =
                 url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)))
    {
        stream->readIntoMemoryBlock (text, (ssize_t) VQPresetDocument::maxDocumentBytes + 1);
    }

    // Read and checked before anything is unloaded: a file that is no preset leaves the current
    // one playing.
    std::unique_ptr<juce::XmlElement> document;
    juce::String whyNotParsed;
    if (! text.isEmpty())
    {
        if (auto parsed = VQPresetDocument::parse (text.getData(), text.getSize()); parsed.ok())
            document = std::move (*parsed);
        else
            whyNotParsed = parsed.errorMessage();
    }
    if (document != nullptr && document->hasTagName (presetRootType))
    {
        log.error ("Unloading the old preset");
        const auto previousFileName = fileNameOf (getLibraryUrl());
        unloadPreset (true, true);
        sendLoadingBegins (previousFileName);
    }

    if (text.isEmpty())
    {
        loadStatus.addMessage (
            { "Unable to open the Vantelmorrick preset file: " + localFileOf (url).getFullPathName(), true });
        if (whyUnreadable.isNotEmpty())
            loadStatus.addMessage ({ whyUnreadable, true });
    }
    else
    {
        result.loaded = loadStateFromXML (document.get(), url, canonicalUrl, givenPresets, name,
                                          localFileOf (url).getParentDirectory(), loadReason);
        if (whyNotParsed.isNotEmpty())
            loadStatus.addMessage ({ "The preset file cannot be read: " + whyNotParsed, true });
    }

    if (! result.loaded)
    {
        loadStatus.state = LoadStatus::loadFailed;
        loadStatus.loading = false;
        listeners.call ([] (Listener& l) { l.presetLoadingFailed(); });
        return result;
    }

    result.temporary = localFileOf (url).isAChildOf (getTempFolder());
    recordLoadedPreset (url);
    loadStatus.presetLoaded = true;
    return result;
}

FileOpenResult VQFileManager::importSfz (const juce::URL& url)
{
    return importInstrument (url, InstrumentConverter::convertSfzFile);
}

FileOpenResult VQFileManager::importExs (const juce::URL& url)
{
    return importInstrument (url, InstrumentConverter::convertExsFile);
}

FileOpenResult VQFileManager::importInstrument (const juce::URL& url, InstrumentConversion convert)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto file = localFileOf (url);
    const auto document = convert (file);
    if (document.ok())
        return loadConvertedPreset (**document, file.getFileName(), url, file.getParentDirectory());

    // Nothing has been unloaded yet: the current preset stays.
    VQLog::getInstance().error (document.errorMessage());
    loadStatus.addMessage ({ document.errorMessage() + "; the current preset stays loaded", true });
    listeners.call ([] (Listener& l) { l.presetLoadingFailed(); });
    FileOpenResult result;
    result.url = url;
    return result;
}

FileOpenResult VQFileManager::loadConvertedPreset (const juce::XmlElement& document, const juce::String& fileName,
                                                   const juce::URL& url, const juce::File& folder)
{
    JUCE_ASSERT_MESSAGE_THREAD
    FileOpenResult result;
    result.url = url;

    const auto previousFileName = fileNameOf (getLibraryUrl());
    unloadPreset (true, true);
    sendLoadingBegins (previousFileName);

    result.loaded =
        loadStateFromXML (&document, url, url, {}, fileName.upToFirstOccurrenceOf (".", false, false), folder, 3);
    if (! result.loaded)
        listeners.call ([] (Listener& l) { l.presetLoadingFailed(); });
    return result;
}

void VQFileManager::setLibraryAccess (std::unique_ptr<VQLibraryAccess> access)
{
    jassert (access != nullptr); // the defaults stand in for missing library code; pass them instead
    libraryAccess = std::move (access);
}

void VQFileManager::sendLoadingBegins (const juce::String& libraryFileName)
{
    listeners.call ([&libraryFileName] (Listener& l) { l.sampleLibraryLoadingBegins (libraryFileName); });
}

//==============================================================================
void VQFileManager::beginSampleLoad (bool completionFollows)
{
    VQLog::getInstance().info ("Beginning sample load process.");
    const auto pending = zoneContext.getPendingZones();

    loadStatus.state = LoadStatus::loadingSamples;
    loadStatus.stopRequested = false;
    loadStatus.loadedSamples = 0;
    loadStatus.progress = 0.0;
    loadStatus.clearMessages();
    loadStatus.totalSamples = pending.size();

    if (pending.isEmpty())
    {
        // The completion step of a load clears `loading` itself, after the engine is set up.
        if (completionFollows)
        {
            loadStatus.state = LoadStatus::complete;
            loadStatus.progress = 1.0;
        }
        else
        {
            loadStatus.markComplete();
        }
        return;
    }

    const auto load = currentLoad.load();
    for (auto* zone : pending)
    {
        sampleLoadingThread.addTask (
            [this, load, sound = VQSamplerSound::Ptr (zone)]() mutable
            {
                loadOneSample (*sound, load);
                // A zone may leave the preset while its job runs; then this is its last reference, which
                // must go on the thread its tree listeners live on.
                if (sound->getReferenceCount() == 1)
                    juce::MessageManager::callAsync ([released = std::move (sound)] {});
            });
    }
}

void VQFileManager::loadOneSample (VQSamplerSound& sound, juce::uint32 load)
{
    const juce::ScopedLock jl (jobLock);
    if (loadStatus.stopRequested || load != currentLoad)
        return;
    // Zones added back to back each queue a job for every zone still pending: the first job for a
    // zone loads it, the later ones find it loaded and must not hand it to the engine again.
    if (! zoneContext.isPendingZone (sound))
        return;

    sound.applyProperty (VQIds::path, true);
    if (load != currentLoad)
        return; // the load was stopped while the file opened and the stop gave up waiting

    const auto file = sound.getWaveFile();
    if (file != nullptr && file->isOpen())
    {
        // A preload that ran out of memory still leaves the zone playable, streamed from the file.
        if (const auto added = sampler.addSound (&sound); added.failed())
            loadStatus.addMessage ({ added.getErrorMessage(), true });
        zoneContext.removePendingZone (sound);
        loadStatus.sampleLoaded (sound.getFileName());
    }
    else
    {
        loadStatus.addMessage ({ sound.getFileName() + ": ERROR", true });
        if (const auto problem = file != nullptr ? file->getOpenProblem() : juce::String(); problem.isNotEmpty())
            loadStatus.addMessage ({ sound.getFileName() + ": " + problem, true });
    }
}

void VQFileManager::initializeSynthBasedonPreset (double startTimeMs, juce::uint32 load)
{
    const juce::ScopedLock jl (jobLock);
    if (processor.isShuttingDown() || loadStatus.stopRequested || load != currentLoad)
        return;

    // Reading every zone's preload is disk work: it stays here, while the audio thread still waits.
    if (sampler.haveEngineSettingsChanged())
        sampler.applyPendingEngineChanges();

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - startTimeMs) / 1000.0;
    VQLog::getInstance().error ("initializeSynthBasedonPreset(): Samples loading took " + juce::String (seconds) +
                                " seconds");

    postToMessageThread ([load] (VQFileManager& self) { self.finishLoad (load); });
}

void VQFileManager::finishLoad (juce::uint32 load)
{
    // A newer load, or a stop, has made this one obsolete: its completion must not end the other.
    if (load != currentLoad)
        return;

    processor.attachToPresetTree();
    processor.applyMpeSettings();
    // From here the instrument holds the restored state (or a newer one) and hosts get it; under
    // stateLock, as a host storing a newer state meanwhile sets both again.
    {
        const juce::ScopedLock sl (stateLock);
        if (load >= restoreLoad)
        {
            restoreLoad = std::numeric_limits<juce::uint32>::max();
            hostStatePending = false;
        }
    }
    // Last: the audio thread resumes as soon as `loading` is clear.
    loadStatus.markComplete();
    loadLock.release();
    markStateChanged();
}

void VQFileManager::postToMessageThread (std::function<void (VQFileManager&)> step)
{
    juce::MessageManager::callAsync (
        [weak = selfReference, step = std::move (step)]
        {
            if (auto* self = weak.get())
                step (*self);
        });
}

void VQFileManager::stopSampleLoading (int timeoutMs)
{
    cancelSampleJobs (timeoutMs);
    loadLock.release();
}

void VQFileManager::cancelSampleJobs (int timeoutMs)
{
    loadStatus.stopRequested = true;
    ++currentLoad;
    sampleLoadingThread.clearQueue();

    // The running job holds jobLock; once we get it, no job of the old load can start any more.
    // The wait never gives up: the caller goes on to tear down the zones and the engine that job
    // still works on. A job that takes long (a slow disk) is logged once.
    const auto warnAt = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    bool warned = false;
    while (! jobLock.tryEnter())
    {
        if (! warned && juce::Time::getMillisecondCounter() >= warnAt)
        {
            VQLog::getInstance().warning ("The sample loader did not stop within " + juce::String (timeoutMs) +
                                          " ms; waiting for the file it is reading");
            warned = true;
        }
        juce::Thread::sleep (1);
    }
    jobLock.exit();

    loadStatus.stopRequested = false;
}

void VQFileManager::zoneAddedAfterLoad()
{
    beginSampleLoad (false);
}

//==============================================================================
void VQFileManager::verifyPreset (bool showDialogs)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! (bool) loadStatus.presetLoaded.getValue())
        return;

    auto& log = VQLog::getInstance();
    log.debug ("verifyPreset() begins for `" + getLibraryCanonicalUrl().toString (false) + "` loaded from `" +
               getLibraryUrl().toString (false));

    const auto* editor = processor.getActiveEditor();

    if (showDialogs && editor != nullptr)
    {
        const auto minimumVersion = instrument.getPresetTree()[VQIds::minVersion].toString();
        if (minimumVersion.isNotEmpty() && isVersionNewerThanCurrent (minimumVersion))
        {
            requestedDialog = VerificationDialog::minimumVersion;
            loadStatus.addMessage ({ "This sample library was designed to work with Vantelmorrick version " +
                                         minimumVersion + " or later.",
                                     true });
            loadStatus.verified = true;
            loadStatus.verifiedWithEditor = true;
            return;
        }
    }

    const auto missing = zoneContext.getNumPendingZones();
    if (missing == 0)
    {
        loadStatus.verified = true;
        loadStatus.verifiedWithEditor = true;
        return;
    }

    log.debug ("There were initially " + juce::String (missing) + " missing samples.");
    loadStatus.verified = true;

    if (editor == nullptr)
    {
        log.warning ("ERROR: There is currently no active editor. We are not going to be able to show any error "
                     "boxes. Aborting verifyPreset().");
        return;
    }

    loadStatus.verifiedWithEditor = true;
    const auto stillMissing = zoneContext.getNumPendingZones();
    log.info ("At the end of verifyPreset(), there were still " + juce::String (stillMissing) + " samples missing.");

    if (loadStatus.loadReason == 2 && loadStatus.sampleFolderWasMissing)
    {
        requestedDialog = VerificationDialog::findMissingLibrary;
        const auto canonical = getLibraryCanonicalUrl().toString (false);
        loadStatus.addMessage ({ "Unable to find this sample library:\n" +
                                     juce::URL::removeEscapeChars (canonical.fromLastOccurrenceOf ("/", false, false)) +
                                     "\n\nDo you want to try to find it? If you do, we will do our best to preserve "
                                     "your instrument settings.",
                                 true });
    }
    else if (stillMissing > 0)
    {
        requestedDialog = VerificationDialog::sampleLoading;
    }
}

//==============================================================================
std::unique_ptr<juce::XmlElement> VQFileManager::createStateXml (bool withInstanceAttributes)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto xml = processor.getParameterState().copyState().createXml();
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (presetRootType);

    if (! withInstanceAttributes)
    {
        stripInternalAttributes (*xml, instanceAttributeDepth);
        return xml;
    }

    const juce::ScopedLock sl (stateLock);
    auto& tuning = processor.getGlobalTuning();
    const auto& velocity = processor.getVelocitySettings();
    const auto& mpe = processor.getMpeCurveSettings();

    xml->setAttribute (VQIds::sysPresetName, presetName.toString());
    xml->setAttribute (VQIds::sysLibraryUrl, libraryUrl.toString (false));
    xml->setAttribute (VQIds::sysLibraryCanonicalUrl, libraryCanonicalUrl.toString (false));
    xml->setAttribute (VQIds::sysSampleLibraryId, currentLibraryId);
    xml->setAttribute (VQIds::sysLibraryBookmark, libraryBookmark.toBase64Encoding());
    if (! tuning.getKbmUrl().isEmpty())
        xml->setAttribute (VQIds::sysTuningKbmFile, localFileOf (tuning.getKbmUrl()).getFullPathName());
    if (! tuning.getSclUrl().isEmpty())
        xml->setAttribute (VQIds::sysTuningSclFile, localFileOf (tuning.getSclUrl()).getFullPathName());
    xml->setAttribute (VQIds::sysTuningA69Frequency, (double) tuning.getA69Frequency());
    xml->setAttribute (VQIds::sysVelocityPreprocessorOutLow, velocity.outLow.load());
    xml->setAttribute (VQIds::sysVelocityPreprocessorOutHigh, velocity.outHigh.load());
    xml->setAttribute (VQIds::sysVelocityPreprocessorDrive, (double) velocity.drive.load());
    xml->setAttribute (VQIds::sysVelocityPreprocessorCompression, (double) velocity.compression.load());
    xml->setAttribute (VQIds::sysVelocityPreprocessorRandom, velocity.random.load());
    xml->setAttribute (VQIds::sysMpeTimbreSensitivity, (double) mpe.timbreSensitivity.load());
    xml->setAttribute (VQIds::sysMpeTimbreMin, (double) mpe.timbreMin.load());
    xml->setAttribute (VQIds::sysMpeTimbreMax, (double) mpe.timbreMax.load());
    xml->setAttribute (VQIds::sysMpePressureSensitivity, (double) mpe.pressureSensitivity.load());
    xml->setAttribute (VQIds::sysMpePressureMin, (double) mpe.pressureMin.load());
    xml->setAttribute (VQIds::sysMpePressureMax, (double) mpe.pressureMax.load());
    return xml;
}

void VQFileManager::stripInternalAttributes (juce::XmlElement& element, int depth)
{
    for (int i = element.getNumAttributes(); --i >= 0;)
        if (const auto name = element.getAttributeName (i); name.startsWith ("_"))
            element.removeAttribute (name);

    if (depth > 0)
        for (auto* child : element.getChildIterator())
            stripInternalAttributes (*child, depth - 1);
}

void VQFileManager::setStateInformation (const void* data, int sizeInBytes)
{
    auto& log = VQLog::getInstance();
    {
        // Bytes that hold no state leave the instance as it was, a restore still waiting included.
        auto decoded = VQHostStateCodec::decode (data, sizeInBytes);
        if (! decoded.ok())
        {
            log.debug ("setStateInformation(): Unable to get XML from binary data. Not storing the data or anything");
            if (sizeInBytes > 0)
                log.warning ("setStateInformation(): " + decoded.errorMessage());
            return;
        }
        const juce::ScopedLock sl (stateLock);
        stateInformationXml = std::move (*decoded);
        hostStatePending = true;
        restoreLoad = std::numeric_limits<juce::uint32>::max(); // an earlier restore's end is not this one's
        log.debug ("setStateInformation(): Data seems valid.");
    }

    if (! isStartUpDelayOver())
    {
        log.debug ("setStateInformation(): We are still in the embargo stage.");
        return;
    }

    initialLoadStarted = true;
    if (juce::MessageManager::existsAndIsCurrentThread())
        loadStateInformationAsNeeded();
    else
        postToMessageThread ([] (VQFileManager& self) { self.loadStateInformationAsNeeded(); });
}

void VQFileManager::getStateInformation (juce::MemoryBlock& destData)
{
    // Until the restored preset has loaded the instrument holds part of it or nothing: a host that
    // saves, duplicates the track or takes an undo snapshot then must still get the whole state.
    {
        const juce::ScopedLock sl (stateLock);
        if (hostStatePending && stateInformationXml != nullptr)
        {
            destData = VQHostStateCodec::encode (*stateInformationXml);
            return;
        }
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
        destData = VQHostStateCodec::encode (*createStateXml (true));
    else
        destData = getStateSnapshot();
}

juce::MemoryBlock VQFileManager::getStateSnapshot() const
{
    const juce::ScopedLock sl (stateLock);
    return stateSnapshot;
}

void VQFileManager::refreshStateSnapshot()
{
    stateSnapshotIsStale = false;
    auto block = VQHostStateCodec::encode (*createStateXml (true));
    const juce::ScopedLock sl (stateLock);
    stateSnapshot.swapWith (block);
}

void VQFileManager::loadStateInformationAsNeeded()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& log = VQLog::getInstance();
    if (! isStartUpDelayOver())
    {
        log.debug ("loadStateInformationAsNeeded() called but we are still in embargo period");
        return;
    }

    const juce::ScopedLock sl (stateLock);
    if (stateInformationXml == nullptr)
    {
        log.debug ("loadStateInformationAsNeeded() called but stateInformationXml is null");
        return;
    }
    log.debug ("loadStateInformationAsNeeded() called and we are out of embargo period");

    const auto name = stateInformationXml->getStringAttribute (VQIds::sysPresetName);
    const auto samplePathText = stateInformationXml->getStringAttribute (VQIds::sysSamplePath);
    auto sampleFolder = absoluteFolder (samplePathText);
    const auto canonicalUrl = urlFromText (stateInformationXml->getStringAttribute (VQIds::sysLibraryCanonicalUrl));
    const auto libraryFile = localFileOf (canonicalUrl);
    bool folderFound = sampleFolder != juce::File() && sampleFolder.isDirectory();

    if (! folderFound && libraryFile.hasFileExtension ("vqlibrary"))
    {
        // An archive opened without installing played from a temporary folder that has since been
        // cleaned up: unpack it again. States saved on another system may use either separator.
        const auto lastPart =
            samplePathText.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
        if (lastPart.startsWith ("temp_"))
        {
            if (libraryFile.existsAsFile())
            {
                const auto unpacked = libraryAccess->unzipLibraryToTempDir (canonicalUrl);
                if (unpacked != juce::File() && unpacked.isDirectory())
                {
                    libraryAccess->addOrUpdateTempDirectory (unpacked);
                    relocateStoredState (unpacked, sampleFolder);
                    folderFound = true;
                }
            }
        }
    }
    else if (! folderFound)
    {
        // The library moved: this instance's current library (one the user has just located), then
        // the registered libraries of that name.
        juce::Array<juce::URL> candidates;
        if (const auto current = getLibraryCanonicalUrl(); ! current.isEmpty())
            candidates.add (current);
        if (const auto fileName = canonicalUrl.getFileName(); fileName.isNotEmpty())
            candidates.addArray (libraryAccess->findSampleLibrariesContaining (fileName));
        for (const auto& candidate : candidates)
        {
            const auto folder = localFileOf (candidate);
            if (folder.isDirectory() && ! folder.hasFileExtension ("vqlibrary"))
            {
                relocateStoredState (folder, sampleFolder);
                folderFound = true;
                break;
            }
        }
    }

    if (loadStateFromXML (stateInformationXml.get(), {}, {}, {}, name, sampleFolder, 2))
        restoreLoad = currentLoad.load();
    else
        hostStatePending = false;
    if (! folderFound)
        loadStatus.sampleFolderWasMissing = true;

    folders.setPresetFolder (folders.getSampleBaseFolder());
}

void VQFileManager::relocateStoredState (const juce::File& newFolder, juce::File& oldFolder)
{
    const juce::ScopedLock sl (stateLock);
    if (stateInformationXml == nullptr)
        return;

    stateInformationXml->setAttribute (VQIds::sysSamplePath, newFolder.getFullPathName());
    const auto presetFile = localFileOf (urlFromText (stateInformationXml->getStringAttribute (VQIds::sysLibraryUrl)));
    if (presetFile != juce::File() && oldFolder != juce::File())
    {
        const auto moved = newFolder.getChildFile (presetFile.getRelativePathFrom (oldFolder));
        if (moved.existsAsFile())
            stateInformationXml->setAttribute (VQIds::sysLibraryUrl, juce::URL (moved).toString (false));
    }
    oldFolder = newFolder;
}

void VQFileManager::loadInitialPreset()
{
    JUCE_ASSERT_MESSAGE_THREAD
    bool hasStoredState = false;
    {
        const juce::ScopedLock sl (stateLock);
        hasStoredState = stateInformationXml != nullptr;
    }
    if (hasStoredState)
    {
        loadStateInformationAsNeeded();
        return;
    }

    const auto starter = getStarterLibrary();
    if (getLibraryUrl().isEmpty() && starter != juce::File() && starter.exists() && instrument.getNumGroups() == 0)
    {
        const juce::URL url (starter);
        libraryAccess->openLibraryFolder (*this, url, url, false, false, 2);
    }
}

bool VQFileManager::isStartUpDelayOver() const
{
    const auto delayMs = (double) processor.getStartUpDelayMs();
    if (processor.isNonRealtime())
        return processor.getRenderedMsSinceStart() > delayMs;
    return msSinceProcessorStart (processor) > delayMs;
}

void VQFileManager::startTimerPeriod (int periodMs)
{
    timerPeriodMs = periodMs;
    startTimer (periodMs);
}

float VQFileManager::msSinceProcessorStart (const VQAudioProcessor& p)
{
    return (float) (juce::Time::getMillisecondCounter() - p.getConstructionTimeMs());
}

void VQFileManager::timerCallback()
{
    processor.syncOfflineRendering();
    // What the audio thread let go of is freed here, on the message thread.
    sampler.collectGarbage();
    auto& log = VQLog::getInstance();
    if ((bool) loadStatus.presetLoaded.getValue() && ! loadStatus.verified && ! loadStatus.loading)
    {
        log.debug ("timerCallback(): about to verify preset");
        verifyPreset (true);
    }

    if (stateSnapshotIsStale)
        refreshStateSnapshot();

    if (initialLoadStarted)
        return;
    if (! isStartUpDelayOver())
    {
        // Ticks a whole period apart would end the delay up to a period late (timers may also fire
        // a little early): the next one lands just after it. Offline, rendered time ends it.
        const auto remainingMs = processor.getStartUpDelayMs() - (int) msSinceProcessorStart (processor) + 1;
        startTimer (juce::jlimit (1, timerPeriodMs, processor.isNonRealtime() ? offlineStartUpTickMs : remainingMs));
        return;
    }
    if (getTimerInterval() != timerPeriodMs)
        startTimer (timerPeriodMs);

    log.debug ("timerCallback(): We are out of embargo.");
    log.debug ("timerCallback(): About to load the initial preset.");
    initialLoadStarted = true;
    loadInitialPreset();
}

//==============================================================================
void VQFileManager::postErrorMessage (const juce::String& text)
{
    loadStatus.addMessage ({ text, true });
}

juce::File VQFileManager::resolveSamplePath (const juce::String& path) const
{
    const auto resolved = processor.getSamplePathResolver().resolveSamplePath (path);
    return resolved.isNotEmpty() ? juce::File (resolved) : juce::File();
}

void VQFileManager::setSampleBaseFolder (const juce::File& folder)
{
    folders.setSampleBaseFolder (folder);
}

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

juce::File VQFileManager::getPresetFolder() const
{
    return folders.getPresetFolder();
}

juce::File VQFileManager::getSampleBaseFolder() const
{
    return folders.getSampleBaseFolder();
}
