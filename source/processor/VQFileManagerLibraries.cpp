/*
 * Keeps track of where sample libraries lie on disk, indexes their presets and removes, shows or
 * recognises libraries on request. The library folder comes from the user settings at start-up or
 * from a later choice, and is read and written under stateLock because other threads may ask for
 * it. Removal works on the disk first and on the database second, so a folder that could not be
 * moved to the trash keeps its rows. An empty juce::File stands for "no local folder".
 */
#include "processor/VQFileManager.h"

#include "foundation/VQApplicationProperties.h"
#include "foundation/VQFolders.h"
#include "foundation/VQLog.h"
#include "library/VQDatabase.h"
#include "processor/VQAudioProcessor.h"

namespace
{
// Turns "%USERPROFILE%/Samples" into "/home/me/Samples" for a home folder of /home/me; text
// without the placeholder comes back unchanged.
juce::String expandUserProfile (const juce::String& path)
{
    return path.replace ("%USERPROFILE%",
                         juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName());
}

juce::File localFileOf (const juce::URL& url)
{
    return url.isLocalFile() ? url.getLocalFile() : juce::File();
}

// The empty folder is ruled out first, or an empty file would count as equal to it. Whole folder
// names are compared, so /lib/Piano 2/a.png is not inside /lib/Piano.
bool isSameOrInside (const juce::File& file, const juce::File& folder)
{
    return folder != juce::File() && (file == folder || file.isAChildOf (folder));
}
} // namespace

VQDatabase& VQFileManager::getDatabase() const
{
    return processor.getDatabase();
}

// Takes ownership and destroys the previous object. It must not be null, as the removal and
// display methods call through it without a test.
void VQFileManager::setDesktop (std::unique_ptr<VQDesktop> newDesktop)
{
    jassert (newDesktop != nullptr);
    desktop = std::move (newDesktop);
}

// Starts from the default folder and replaces it only with a configured absolute path.
// defaultSampleLibraryFolder must therefore be set before this runs.
void VQFileManager::initSampleLibraryFolder()
{
    auto* user = settings.getUserSettings();
    const auto configured =
        expandUserProfile (user != nullptr ? user->getValue ("sampleLibraryDirectory") : juce::String());
    // Only an absolute path names a folder; a relative one would depend on the host's working folder.
    const auto folder = juce::File::isAbsolutePath (configured) ? juce::File (configured) : juce::File();

    const juce::ScopedLock sl (stateLock);
    sampleLibraryFolder = defaultSampleLibraryFolder;
    if (folder == juce::File())
        loadStatus.libraryFolderIssue = LoadStatus::noLibraryFolderConfigured;
    else
        sampleLibraryFolder = folder;

    if (! sampleLibraryFolder.isDirectory())
    {
        // Only the default folder is created when absent. A configured one that is missing stays
        // selected and is reported, so an unplugged drive does not get an empty folder in its
        // place.
        if (sampleLibraryFolder != defaultSampleLibraryFolder)
            loadStatus.libraryFolderIssue = LoadStatus::libraryFolderMissing;
        else if (! sampleLibraryFolder.createDirectory())
            VQLog::getInstance().error ("Unable to create directory " + sampleLibraryFolder.getFullPathName() + ".");
    }
    starterLibrary = sampleLibraryFolder.getChildFile ("Basic Piano.vqbundle");
}

// Saves the user's choice, switches to it and tells the listeners, in that order, so the settings
// and getSampleLibraryFolder() already give the new location when a listener asks.
void VQFileManager::setSampleLibraryLocation (const juce::String& path, const juce::String& urlText)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The URL names the folder itself: the placeholder is expanded for it, and kept in the path.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (expandUserProfile (path));
    const auto url = urlText.isNotEmpty() ? juce::URL (urlText) : juce::URL (folder);
    if (auto* user = settings.getUserSettings())
    {
        user->setValue ("sampleLibraryDirectory", path);
        user->setValue ("sampleLibraryUrl", url.toString (false));
        settings.saveIfNeeded();
    }

    {
        // The lock covers the assignment alone, so no listener runs while it is held.
        const juce::ScopedLock sl (stateLock);
        sampleLibraryFolder = folder;
    }
    const auto folderPath = folder.getFullPathName();
    listeners.call ([&folderPath] (Listener& l) { l.sampleLibraryLocationChanged (folderPath); });
    loadStatus.libraryFolderIssue = LoadStatus::noIssue;
}

// Falls back to the default while no folder has been set.
juce::File VQFileManager::getSampleLibraryFolder() const
{
    const juce::ScopedLock sl (stateLock);
    return sampleLibraryFolder != juce::File() ? sampleLibraryFolder : getDefaultSampleLibraryFolder();
}

juce::File VQFileManager::getStarterLibrary() const
{
    const juce::ScopedLock sl (stateLock);
    return starterLibrary;
}

// Rebuilds the list of presets under folder and renews their search-index entries. A preset that
// can't be indexed is logged but stays in the list.
void VQFileManager::indexLibraryPresets (const juce::File& folder)
{
    auto& database = getDatabase();
    libraryPresets.clearQuick();
    for (const auto& file : findPresetsAndLibraries (folder, 2))
    {
        // The search returns libraries as well as presets; only presets belong in this list.
        if (! file.hasFileExtension (".vqpreset"))
            continue;
        libraryPresets.add (juce::URL (file));
        // Not under the storage lock: the replacement takes the search-index lock, which is always
        // taken before the storage lock.
        if (! database.replaceSearchIndexEntry (file.getFullPathName(), file.getFullPathName(),
                                                VQDatabase::displayNameOf (file), VQDatabaseSearchIndexFile::preset))
            VQLog::getInstance().error ("The database class was unable to add preset to the search index.");
    }
    hasLibraryPresets = ! libraryPresets.isEmpty();
}

bool VQFileManager::removeLibraryFolder (const juce::File& folder)
{
    if (! desktop->moveToTrash (folder))
        return false;
    return getDatabase().removeSampleLibrariesUnder (folder);
}

// Deletes the cover art if it is ours, moves the library to the trash, then removes its row. A
// registered row's own URL decides which folder goes; the folder argument counts only when the row
// has no id or no URL.
bool VQFileManager::removeLibraryFiles (const juce::File& folder, const VQDatabaseSampleLibrary& row)
{
    const auto libraryFolder = row.sampleLibraryId > 0 && ! row.fileUrl.isEmpty() ? localFileOf (row.fileUrl) : folder;

    // The cover-art URL comes from a description file or the store's catalogue: it is followed only
    // into the library being removed or our own thumbnails, never to a file elsewhere.
    const auto cover = localFileOf (row.coverArtUrl);
    if (cover.existsAsFile())
    {
        // deleteFile() erases the cover for good, unlike the move to the trash below, hence the
        // check on where it lies.
        if (isSameOrInside (cover, libraryFolder) || cover.isAChildOf (getThumbnailFolder()))
            cover.deleteFile();
        else
            VQLog::getInstance().warning ("Not deleting the cover art " + cover.getFullPathName() +
                                          ": it lies outside the library.");
    }

    // A registered library whose URL is not a local file gives an empty folder here and ends with
    // false, its row kept.
    if (libraryFolder == juce::File() || ! desktop->moveToTrash (libraryFolder))
        return false;
    return getDatabase().removeSampleLibrary (row.sampleLibraryId);
}

bool VQFileManager::uninstallProduct (const juce::String& productId)
{
    auto& database = getDatabase();
    // Each library is tried even if an earlier one failed, and these results do not affect the
    // return value.
    for (const auto& row : database.getSampleLibrariesForProduct (productId))
        (void) removeLibraryFiles (localFileOf (row.fileUrl), row);
    const auto number = productId.trim().getLargeIntValue();
    // getLargeIntValue() would read "12ab" as 12, so other characters are refused separately. An
    // empty id passes that test but counts as 0, and 2147483648 is refused because it does not fit
    // the int passed below.
    if (! productId.trim().containsOnly ("0123456789") || number <= 0 || number > std::numeric_limits<int>::max())
        return false;
    return database.removeProduct ((int) number);
}

// True if the open library, by its own or its canonical URL, is one of the product's libraries or
// lies inside one.
bool VQFileManager::isProductLibraryOpen (const juce::String& productId)
{
    const auto url = getLibraryUrl();
    if (url.isEmpty())
        return false;
    const auto canonical = getLibraryCanonicalUrl();
    for (const auto& row : getDatabase().getSampleLibrariesForProduct (productId))
    {
        if (row.fileUrl.isEmpty())
            continue;
        if (url == row.fileUrl || canonical == row.fileUrl)
            return true;
        // Covers a file opened from within a library: with a row for /lib/Piano, an open
        // /lib/Piano/Presets/a.vqpreset counts as that product.
        const auto folder = localFileOf (row.fileUrl);
        if (folder != juce::File() &&
            (localFileOf (url).isAChildOf (folder) || localFileOf (canonical).isAChildOf (folder)))
            return true;
    }
    return false;
}

// A folder that does not exist can't be opened, so its path is passed to revealPath() instead.
void VQFileManager::showSampleLibraryFolder()
{
    const auto folder = getSampleLibraryFolder();
    if (folder.isDirectory())
        (void) desktop->openFolder (folder);
    else
        (void) desktop->revealPath (folder);
}

void VQFileManager::toggleCurrentPresetFavorite()
{
    auto& database = getDatabase();
    // An id of zero or less means no stored preset is current, and a negative presetId in the
    // result means the database has no such row; neither can be toggled.
    if (currentPresetId <= 0 || database.getPreset (currentPresetId).presetId < 0)
        return;
    const auto row = database.togglePresetFavorite (currentPresetId);
    // Taken from the row the database returns, so the flag shows what was stored rather than an
    // assumed flip.
    presetIsFavorite = row.isFavorite;
    loadStatus.presetLoaded = true;
}
