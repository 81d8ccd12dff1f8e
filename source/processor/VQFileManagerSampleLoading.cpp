// Sample loading: one job per zone on the loader thread, the completion step on the message
// thread, stopping a load, and the check each finished load gets once.
#include "processor/VQFileManager.h"

#include "engine/voices/VQMPESampler.h"
#include "engine/zones/VQSamplerSound.h"
#include "foundation/VQIdentifiers.h"
#include "foundation/VQLog.h"
#include "foundation/VQVersion.h"
#include "instrument/VQInstrument.h"
#include "processor/VQAudioProcessor.h"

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
