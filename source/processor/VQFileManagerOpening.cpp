/*
 * Opens presets, libraries and archives on the message thread, records what was opened, and steps
 * between presets. Most requests end in openFile, directly or through openFileOfferingInstall,
 * which may first ask the user; openFile hands the URL to libraryAccess and passes a successful
 * result to recordOpenedItem. loadLibraryPreset calls loadPresetFromUrl directly instead. The
 * current library id, preset id and preset list are shared by these methods, and unloadCount
 * decides whether an open keeps its new values or gets the old ones back.
 */
#include "processor/VQFileManager.h"

#include "foundation/VQFolders.h"
#include "foundation/VQLog.h"
#include "foundation/VQTextUtilities.h"
#include "library/VQDatabase.h"
#include "library/VQLibraryInfo.h"
#include "library/VQStoreProduct.h"
#include "processor/VQAudioProcessor.h"
#include "processor/VQFileDialogs.h"
#include "processor/VQLibraryAccess.h"

namespace
{
juce::File localFileOf (const juce::URL& url)
{
    // A URL that is not local gives the empty File, which callers compare against or let fail the
    // later file checks.
    return url.isLocalFile() ? url.getLocalFile() : juce::File();
}

juce::File existingFileOf (const juce::String& path)
{
    // juce::File expects an absolute path, so an empty or relative string from the database
    // becomes the empty File instead of being passed to it.
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    return file.existsAsFile() ? file : juce::File();
}

// Here `loaded` means the request was accepted and a dialog now decides; no preset has been loaded
// yet, and callers that return `loaded` pass on true.
FileOpenResult openUnderWay()
{
    FileOpenResult result;
    result.loaded = true;
    return result;
}
} // namespace

FileOpenResult VQFileManager::openFile (const juce::URL& url, bool install, bool fromCurrentState, int loadReason)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Each opener checks what it opens before it unloads the current preset, so an unknown or
    // broken file leaves the instrument playing.
    // The records below are about the item opened, as after an unload. When nothing was unloaded
    // (the open failed, or waits for the user's choice) the playing preset keeps its own.
    const auto unloadsBefore = unloadCount;
    const auto playingLibraryId = currentLibraryId, playingPresetId = currentPresetId;
    const auto playingPresets = libraryPresets;
    // -1 stands for "none". recordOpenedItem relies on it to see whether the open itself has
    // already set a library id.
    currentLibraryId = -1;
    currentPresetId = -1;

    auto result = libraryAccess->openFile (*this, url, install, fromCurrentState, loadReason);
    if (result.loaded)
        recordOpenedItem (result, url);

    // Must follow recordOpenedItem, which can fill in ids and a list for an item that did not
    // replace the preset. Example: library 7 and preset 42 play, an open fails and unloadCount
    // stays 5; both ids go from -1 back to 7 and 42.
    if (unloadCount == unloadsBefore)
    {
        currentLibraryId = playingLibraryId;
        currentPresetId = playingPresetId;
        libraryPresets = playingPresets;
        hasLibraryPresets = ! libraryPresets.isEmpty();
    }
    return result;
}

void VQFileManager::recordOpenedItem (const FileOpenResult& result, const juce::URL& url)
{
    auto& database = getDatabase();
    // A temporary result lies in an extraction folder that gets cleaned up, so the URL that was
    // asked for is recorded instead; the same happens when there is no canonical URL.
    const auto recordUrl =
        ! result.canonicalUrl.isEmpty() && ! result.temporary ? juce::URL (result.canonicalUrl) : juce::URL (url);
    const auto file = localFileOf (recordUrl);
    juce::String libraryName, productId;

    if (file.hasFileExtension (".vqpreset"))
    {
        const auto name = file.getFileNameWithoutExtension();
        const auto folder = file.getParentDirectory();
        if (currentLibraryId == -1 && isSampleLibrary (folder))
            currentLibraryId = database.addOrUpdateSampleLibrary (folder, libraryName, productId, {});
        // A list already filled during the open is kept; the folder is indexed only when there is
        // none.
        if (libraryPresets.isEmpty() && isSampleLibrary (folder))
            indexLibraryPresets (folder);
        (void) database.addOrUpdatePresetFile (file, name, libraryName, currentLibraryId, productId);
        recentFiles.add (name, recordUrl, libraryBookmark);
    }
    // This covers a library opened as such, whereas the branch above finds the library through the
    // preset's parent folder. The empty File is ruled out first, so a remote URL stops here.
    if (file != juce::File() && isSampleLibrary (file))
    {
        auto name = file.getFileNameWithoutExtension();
        currentLibraryId = database.addOrUpdateSampleLibrary (file, name, productId, {});
        recentFiles.add (name, recordUrl, libraryBookmark);
    }

    // Rows the library no longer lists are dropped before the listed ones are written. With A, B
    // and C in the database and A, C and D in the list, B is removed here, then A, C and D are
    // added or updated below.
    if (currentLibraryId >= 0)
        for (const auto& row : database.getPresetsForSampleLibrary (currentLibraryId))
            if (! libraryPresets.contains (row.fileUrl))
                database.removePreset (row.presetId);

    const auto current = getLibraryUrl();
    for (const auto& presetUrl : libraryPresets)
    {
        const auto key = database.addOrUpdatePreset (localFileOf (presetUrl).getFileNameWithoutExtension(), presetUrl,
                                                     currentLibraryId, productId, libraryBookmark);
        if (presetUrl == current)
        {
            currentPresetId = key;
            // A negative key has no row to read, so the favourite flag is then false.
            presetIsFavorite = key >= 0 && database.getPreset (key).isFavorite;
            loadStatus.presetLoaded = true;
        }
    }
}

void VQFileManager::recordLoadedPreset (const juce::URL& url)
{
    auto& database = getDatabase();
    const auto file = localFileOf (url);
    const auto tempFolder = getTempFolder();
    if (file.isAChildOf (tempFolder))
    {
        // The extraction the preset came from is in use again: the clean-up keeps it 48 hours more.
        auto entry = file;
        // Climbs to the entry directly below the temp folder, since that is what the database
        // tracks. For temp/a/b/c.vqpreset it goes from c.vqpreset to b to a and stops. After ten
        // steps it gives up, and the check below then records nothing.
        for (int level = 0; level < 10 && entry.getParentDirectory() != tempFolder; ++level)
            entry = entry.getParentDirectory();
        if (entry.getParentDirectory() == tempFolder)
            (void) database.addOrUpdateTempDirectory (entry.getFullPathName());
    }

    // Uses the library id as it stands at this moment, so whoever knows the library must set it
    // before the preset is recorded.
    const auto productId =
        currentLibraryId != -1 ? database.getSampleLibrary (currentLibraryId).productId : juce::String();
    currentPresetId = database.addOrUpdatePreset (file.getFileNameWithoutExtension(), url, currentLibraryId, productId,
                                                  libraryBookmark);
    presetIsFavorite = currentPresetId >= 0 && database.getPreset (currentPresetId).isFavorite;
}

FileOpenResult VQFileManager::openFileOfferingInstall (const juce::URL& url, bool offerInstall, bool fromCurrentState,
                                                       int loadReason)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto extension = VQTextUtilities::getUrlFileExtension (url);
    // A bundle already in the sample library folder is opened without the question; a .vqlibrary
    // or .zip archive is asked about wherever it lies.
    const bool insideLibrary = localFileOf (url).isAChildOf (getSampleLibraryFolder());
    const bool isArchive = extension == ".vqlibrary" || extension == ".zip";
    if (! offerInstall || ! (isArchive || (extension == ".vqbundle" && ! insideLibrary)))
        return openFile (url, false, fromCurrentState, loadReason);

    if (dialogs == nullptr)
    {
        // Opening without the answer would decide for the user; nothing is opened.
        VQLog::getInstance().warning ("No window is open to ask whether to install " + url.toString (false) +
                                      "; nothing was opened.");
        FileOpenResult result;
        result.url = url;
        return result;
    }
    // The answer arrives after this method has returned. The callback therefore owns a copy of the
    // URL and holds the manager weakly, doing nothing if it is gone. Answering "No" still opens
    // the file, just without installing it.
    dialogs->askYesNo ("Would you like to install this preset\ninto your instrument library?", "Yes", "No",
                       [self = juce::WeakReference<VQFileManager> (this), target = juce::URL (url), fromCurrentState,
                        loadReason] (bool install)
                       {
                           if (auto* files = self.get())
                               (void) files->openFile (target, install, fromCurrentState, loadReason);
                       });
    return openUnderWay();
}

// One installed library opens at once without an install question, none gives a default result,
// and several need the dialog, whose choice comes later.
FileOpenResult VQFileManager::openProductLibraries (const VQStoreProduct& product)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto& rows = product.installedLibraries;
    if (rows.size() == 1)
        return openFileOfferingInstall (rows.front().fileUrl, false, false, 3);
    if (rows.empty())
        return {};
    if (dialogs == nullptr)
    {
        VQLog::getInstance().error (
            "We tried to load a sample library that has more than one sample library, but because there were "
            "multiple sample libraries within that product, we need to show the choose product library dialog. "
            "Unfortunately, the editor is not open, so we can't.");
        return {};
    }
    dialogs->chooseProductLibrary (rows);
    return openUnderWay();
}

//==============================================================================
int VQFileManager::findCurrentPresetIndex() const
{
    const auto url = getLibraryUrl();
    const auto canonical = getLibraryCanonicalUrl();
    // Both URLs are compared because a preset may be playing from one place while the list holds
    // it under its canonical URL.
    for (int i = 0; i < libraryPresets.size(); ++i)
        if (libraryPresets.getReference (i) == url || libraryPresets.getReference (i) == canonical)
            return i;
    return -1;
}

juce::URL VQFileManager::findNeighbourPresetUrl (int step)
{
    // The library's list first; past its ends, or for a preset it lacks, the search index's
    // neighbour in path order.
    auto& database = getDatabase();
    const auto i = findCurrentPresetIndex();
    // The test for -1 is needed: with step 1, a preset missing from the list would give index 0
    // and wrongly pick the first entry. At index 2 of 3, step 1 gives 3, which is out of range, so
    // the database is asked below.
    auto candidate = i != -1 && juce::isPositiveAndBelow (i + step, libraryPresets.size())
                         ? localFileOf (libraryPresets[i + step])
                         : juce::File();
    // The playing URL is tried first; the canonical one matters only when that gave no existing
    // file.
    for (const auto& url : { getLibraryUrl(), getLibraryCanonicalUrl() })
    {
        if (candidate.existsAsFile() || url.isEmpty())
            continue;
        const auto path = localFileOf (url).getFullPathName();
        candidate =
            existingFileOf (step > 0 ? database.getNextPresetPath (path) : database.getPreviousPresetPath (path));
    }
    // Checked for existence again because the candidate may have come from the list, whose files
    // can have been deleted since.
    return candidate.existsAsFile() ? juce::URL (candidate) : juce::URL();
}

void VQFileManager::updateNextPresetUrl()
{
    nextPresetUrl = findNeighbourPresetUrl (1);
}

void VQFileManager::updatePreviousPresetUrl()
{
    previousPresetUrl = findNeighbourPresetUrl (-1);
}

void VQFileManager::loadNextPreset()
{
    // The neighbour is looked up only when none is stored. If it is still empty afterwards there
    // is nowhere to go, and the current preset stays.
    if (nextPresetUrl.isEmpty())
        updateNextPresetUrl();
    // Passes a copy, so the open does not depend on a member that may change while it runs.
    if (! nextPresetUrl.isEmpty())
        (void) openFileOfferingInstall (juce::URL (nextPresetUrl), false, false, 3);
}

void VQFileManager::loadPreviousPreset()
{
    if (previousPresetUrl.isEmpty())
        updatePreviousPresetUrl();
    if (! previousPresetUrl.isEmpty())
        (void) openFileOfferingInstall (juce::URL (previousPresetUrl), false, false, 3);
}

void VQFileManager::loadLibraryPreset (int index)
{
    // Rejects negative indexes too, and every index when the list is empty.
    if (! juce::isPositiveAndBelow (index, libraryPresets.size()))
    {
        VQLog::getInstance().error ("We've received a request to load a library preset with index " +
                                    juce::String (index) + " this is out of range. This should never happen.");
        return;
    }
    // Copies: the load replaces the list it is given.
    const auto presets = libraryPresets;
    (void) loadPresetFromUrl (juce::URL (presets[index]), getLibraryCanonicalUrl(), presets, false, 3);
}

bool VQFileManager::reloadCurrentPreset()
{
    // The canonical URL is used only when the playing URL is empty, not when opening that one
    // fails.
    if (const auto url = getLibraryUrl(); ! url.isEmpty())
        return openFileOfferingInstall (url, false, false, 3).loaded;
    if (const auto canonical = getLibraryCanonicalUrl(); ! canonical.isEmpty())
        return openFileOfferingInstall (canonical, false, false, 3).loaded;
    return false;
}
