// The host state: the bytes a host stores and restores, the snapshot for other threads, the
// start-up delay and the first load after it.
#include "processor/VQFileManager.h"

#include "engine/streaming/VQSampleFolders.h"
#include "engine/voices/VQMPESampler.h"
#include "engine/zones/VQMPECurveSettings.h"
#include "engine/zones/VQVelocitySettings.h"
#include "foundation/VQIdentifiers.h"
#include "foundation/VQLog.h"
#include "instrument/GlobalTuning.h"
#include "instrument/VQInstrument.h"
#include "processor/VQAudioProcessor.h"
#include "processor/VQFileManagerInternals.h"
#include "processor/VQHostStateCodec.h"
#include "processor/VQLibraryAccess.h"

using namespace VQFileManagerInternals;

namespace
{
// Counts levels below the root: stripInternalAttributes() starts with 10 at the root, passes 9 to
// its children and stops after the elements it reaches with 0, so eleven levels of elements are
// covered.
constexpr int instanceAttributeDepth = 10;
// Used only while rendering offline: rendered time may run faster or slower than the clock, so the
// wait left can't be worked out in advance and is polled at this interval instead.
constexpr int offlineStartUpTickMs = 10;
} // namespace

// Builds the XML from a copy of the parameter state, then either removes the underscore attributes
// or adds this instance's own. It returns an element on both paths, which getStateInformation()
// and refreshStateSnapshot() rely on when they dereference the result without a test.
std::unique_ptr<juce::XmlElement> VQFileManager::createStateXml (bool withInstanceAttributes)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto xml = processor.getParameterState().copyState().createXml();
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (presetRootType);

    if (! withInstanceAttributes)
    {
        // Only the XML made from the copied state is stripped; the live parameter state keeps its
        // attributes.
        stripInternalAttributes (*xml, instanceAttributeDepth);
        return xml;
    }

    // Held up to the return, so that the preset name, library URLs, id and bookmark are written as
    // one consistent group.
    const juce::ScopedLock sl (stateLock);
    auto& tuning = processor.getGlobalTuning();
    const auto& velocity = processor.getVelocitySettings();
    const auto& mpe = processor.getMpeCurveSettings();

    xml->setAttribute (VQIds::sysPresetName, presetName.toString());
    xml->setAttribute (VQIds::sysLibraryUrl, libraryUrl.toString (false));
    xml->setAttribute (VQIds::sysLibraryCanonicalUrl, libraryCanonicalUrl.toString (false));
    xml->setAttribute (VQIds::sysSampleLibraryId, currentLibraryId);
    xml->setAttribute (VQIds::sysLibraryBookmark, libraryBookmark.toBase64Encoding());
    // With no keyboard mapping or scale file set, no path is written here, rather than an empty
    // one.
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

// Removes the attributes whose names begin with an underscore from this element and, while depth
// lasts, from its descendants.
void VQFileManager::stripInternalAttributes (juce::XmlElement& element, int depth)
{
    // Runs backwards because a removal shifts the later indexes down: with a, _b, _c it removes
    // index 2, then 1, and skips nothing. The name is copied, so it outlives the attribute it was
    // read from.
    for (int i = element.getNumAttributes(); --i >= 0;)
        if (const auto name = element.getAttributeName (i); name.startsWith ("_"))
            element.removeAttribute (name);

    if (depth > 0)
        for (auto* child : element.getChildIterator())
            stripInternalAttributes (*child, depth - 1);
}

// Stores the host's bytes as XML first and decides afterwards when to load them, so a state that
// arrives during the start-up delay is kept for the timer. Decoding and storing work on the
// calling thread; the load itself is left to the message thread.
void VQFileManager::setStateInformation (const void* data, int sizeInBytes)
{
    auto& log = VQLog::getInstance();
    {
        // Bytes that hold no state leave the instance as it was, a restore still waiting included.
        auto decoded = VQHostStateCodec::decode (data, sizeInBytes);
        if (! decoded.ok())
        {
            log.debug ("setStateInformation(): Unable to get XML from binary data. Not storing the data or anything");
            // An empty block gets only the debug line; a warning is logged just for bytes that
            // were there but could not be decoded.
            if (sizeInBytes > 0)
                log.warning ("setStateInformation(): " + decoded.errorMessage());
            return;
        }
        const juce::ScopedLock sl (stateLock);
        // The XML and its pending flag change under one lock, so getStateInformation() on another
        // thread can't pair the new flag with the old XML.
        stateInformationXml = std::move (*decoded);
        hostStatePending = true;
        restoreLoad = std::numeric_limits<juce::uint32>::max(); // an earlier restore's end is not this one's
        log.debug ("setStateInformation(): Data seems valid.");
    }

    // Nothing is scheduled here: once the delay is over, timerCallback() calls
    // loadInitialPreset(), which finds the stored XML and loads it.
    if (! isStartUpDelayOver())
    {
        log.debug ("setStateInformation(): We are still in the embargo stage.");
        return;
    }

    // Set before the load is run or posted, so that a timer tick arriving ahead of the posted call
    // does not start the initial load as well.
    initialLoadStarted = true;
    if (juce::MessageManager::existsAndIsCurrentThread())
        loadStateInformationAsNeeded();
    else
        postToMessageThread ([] (VQFileManager& self) { self.loadStateInformationAsNeeded(); });
}

// Answers from one of three sources: the stored XML while a restore is pending, a freshly built
// state on the message thread, or the last snapshot on another thread.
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

    // createStateXml() may run only on the message thread, so other threads get the bytes of the
    // latest refresh, which can lag behind the current settings until the timer renews them.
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

// Rebuilds the bytes that getStateSnapshot() hands out. Encoding is done before the lock is taken,
// so a thread asking for the snapshot waits only for the swap.
void VQFileManager::refreshStateSnapshot()
{
    // Cleared before the state is read: a change that sets the flag during the build then causes
    // another refresh instead of being lost.
    stateSnapshotIsStale = false;
    auto block = VQHostStateCodec::encode (*createStateXml (true));
    // Declared after block and so destroyed before it: the old bytes, swapped into block, are
    // freed once the lock has been released.
    const juce::ScopedLock sl (stateLock);
    stateSnapshot.swapWith (block);
}

// Finds the sample folder of the stored state, rewrites the stored paths if it has moved, then
// starts the load. The XML is kept afterwards, since getStateInformation() may still need it while
// the restore is pending.
void VQFileManager::loadStateInformationAsNeeded()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& log = VQLog::getInstance();
    if (! isStartUpDelayOver())
    {
        log.debug ("loadStateInformationAsNeeded() called but we are still in embargo period");
        return;
    }

    // Held to the end because the load gets a raw pointer to the XML, which setStateInformation()
    // could otherwise replace from another thread. relocateStoredState() locks again, which works
    // as juce::CriticalSection is re-entrant.
    const juce::ScopedLock sl (stateLock);
    if (stateInformationXml == nullptr)
    {
        log.debug ("loadStateInformationAsNeeded() called but stateInformationXml is null");
        return;
    }
    log.debug ("loadStateInformationAsNeeded() called and we are out of embargo period");

    const auto name = stateInformationXml->getStringAttribute (VQIds::sysPresetName);
    const auto samplePathText = stateInformationXml->getStringAttribute (VQIds::sysSamplePath);
    // A path from another system, such as "C:\Piano" read on macOS, is not absolute here and gives
    // an empty File, so the search below takes over.
    auto sampleFolder = absoluteFolder (samplePathText);
    const auto canonicalUrl = urlFromText (stateInformationXml->getStringAttribute (VQIds::sysLibraryCanonicalUrl));
    const auto libraryFile = localFileOf (canonicalUrl);
    bool folderFound = sampleFolder != juce::File() && sampleFolder.isDirectory();

    // A missing folder of an archive is handled in this branch alone: if its name lacks the
    // "temp_" prefix or the archive is gone, the registered libraries are not searched.
    if (! folderFound && libraryFile.hasFileExtension ("vqlibrary"))
    {
        // An archive opened without installing played from a temporary folder that has since been
        // cleaned up: unpack it again. States saved on another system may use either separator.
        const auto lastPart =
            samplePathText.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
        // Both "C:\Temp\temp_7" and "/tmp/temp_7" have been cut down to "temp_7" here, because a
        // separator that does not occur leaves the text whole.
        if (lastPart.startsWith ("temp_"))
        {
            if (libraryFile.existsAsFile())
            {
                const auto unpacked = libraryAccess->unzipLibraryToTempDir (canonicalUrl);
                if (unpacked != juce::File() && unpacked.isDirectory())
                {
                    libraryAccess->addOrUpdateTempDirectory (unpacked);
                    // Changes sampleFolder too, through the reference, so the load below uses the
                    // new folder.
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
        // The first candidate that is an existing folder wins, so the order in which they were
        // added is their priority.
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

    // When the load starts, its number is kept as this restore's own. When it is refused, pending
    // ends at once, so later saves describe the instrument as it is and not the stored XML.
    if (loadStateFromXML (stateInformationXml.get(), {}, {}, {}, name, sampleFolder, 2))
        restoreLoad = currentLoad.load();
    else
        hostStatePending = false;
    // A missing folder does not stop the load; it is only recorded in the status.
    if (! folderFound)
        loadStatus.sampleFolderWasMissing = true;

    folders.setPresetFolder (folders.getSampleBaseFolder());
}

// Points the stored state at newFolder and hands it back through oldFolder. The preset URL follows
// only if the same relative file exists there; otherwise it keeps its old value.
void VQFileManager::relocateStoredState (const juce::File& newFolder, juce::File& oldFolder)
{
    const juce::ScopedLock sl (stateLock);
    if (stateInformationXml == nullptr)
        return;

    stateInformationXml->setAttribute (VQIds::sysSamplePath, newFolder.getFullPathName());
    const auto presetFile = localFileOf (urlFromText (stateInformationXml->getStringAttribute (VQIds::sysLibraryUrl)));
    if (presetFile != juce::File() && oldFolder != juce::File())
    {
        // With old folder /a/Piano, preset /a/Piano/Presets/x.vqpreset and new folder /b/Piano,
        // this gives /b/Piano/Presets/x.vqpreset. It needs the old folder, so oldFolder is
        // overwritten last.
        const auto moved = newFolder.getChildFile (presetFile.getRelativePathFrom (oldFolder));
        if (moved.existsAsFile())
            stateInformationXml->setAttribute (VQIds::sysLibraryUrl, juce::URL (moved).toString (false));
    }
    oldFolder = newFolder;
}

// A state from the host takes precedence; the starter library is opened only into an instance that
// has no library and no groups.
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

// Live, the delay is measured by the clock; offline, by the audio rendered. The comparison is
// strict: with a delay of 500 ms, 500 is still too early and 501 is over.
bool VQFileManager::isStartUpDelayOver() const
{
    const auto delayMs = (double) processor.getStartUpDelayMs();
    if (processor.isNonRealtime())
        return processor.getRenderedMsSinceStart() > delayMs;
    return msSinceProcessorStart (processor) > delayMs;
}

// Remembers the regular period, because timerCallback() shortens the interval during the start-up
// delay and has to return to it.
void VQFileManager::startTimerPeriod (int periodMs)
{
    timerPeriodMs = periodMs;
    startTimer (periodMs);
}

float VQFileManager::msSinceProcessorStart (const VQAudioProcessor& p)
{
    return (float) (juce::Time::getMillisecondCounter() - p.getConstructionTimeMs());
}

// Housekeeping, verification and the snapshot run on every tick; the part below them runs only
// until the first load has been started, here or by setStateInformation().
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
        // With a delay of 500 ms and a period of 100, a tick at 480 asks for 21 ms and lands at
        // 501, just past the strict limit; one at 200 asks for 301 and is held to 100. The lower
        // bound covers a delay that ran out since the test above.
        startTimer (juce::jlimit (1, timerPeriodMs, processor.isNonRealtime() ? offlineStartUpTickMs : remainingMs));
        return;
    }
    // Restarted only if the interval differs, since startTimer() begins the countdown anew.
    if (getTimerInterval() != timerPeriodMs)
        startTimer (timerPeriodMs);

    log.debug ("timerCallback(): We are out of embargo.");
    log.debug ("timerCallback(): About to load the initial preset.");
    initialLoadStarted = true;
    loadInitialPreset();
}
