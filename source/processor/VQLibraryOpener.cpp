/*
 * Opens presets, libraries and foreign instrument files, bringing a library down to a local folder
 * of presets first. openFile picks the route; openLibraryArchive unpacks, installs if asked and
 * then hands its folder to openLibraryFolder, which indexes the presets and loads the only one or
 * lets the user choose. Two locations travel along: the folder the files are read from, and
 * handOnUrl, which the preset is loaded under as its canonical URL. A step that fails returns a
 * result whose loaded flag was not set.
 */
#include "processor/VQLibraryOpener.h"

#include "foundation/VQLog.h"
#include "foundation/VQTextUtilities.h"
#include "library/VQDatabase.h"
#include "library/VQLibraryArchive.h"
#include "processor/VQFileDialogs.h"

FileOpenResult VQLibraryOpener::openFile (VQFileManager& files, const juce::URL& url, bool install,
                                          bool fromCurrentState, int loadReason)
{
    // Each opener checks what it opens before it unloads the current preset, so an unknown or
    // broken file leaves the instrument playing. Extensions compare exactly, letter case included.
    const auto extension = VQTextUtilities::getUrlFileExtension (url);
    // Tested before the extensions, so a directory named "Drums.zip" opens as a folder and not as
    // an archive.
    const bool isFolder = url.isLocalFile() && url.getLocalFile().isDirectory();
    if (isFolder || extension == ".vqbundle")
        return openLibraryFolder (files, url, url, install, fromCurrentState, loadReason);
    if (extension == ".vqlibrary" || extension == ".zip")
        return openLibraryArchive (files, url, install, fromCurrentState, loadReason);
    if (extension == ".vqpreset")
        return files.loadPresetFromUrl (url, url, {}, fromCurrentState, loadReason);
    if (extension == ".exs")
        return files.importExs (url);
    if (extension == ".sfz")
        return files.importSfz (url);

    VQLog::getInstance().warning ("Unable to determine file type for file: " +
                                  url.toString (false).fromLastOccurrenceOf ("/", false, false));
    FileOpenResult result;
    result.url = url;
    return result;
}

FileOpenResult VQLibraryOpener::openLibraryFolder (VQFileManager& files, const juce::URL& url,
                                                   const juce::URL& canonicalUrl, bool install, bool fromCurrentState,
                                                   int loadReason)
{
    FileOpenResult result;
    result.url = url;
    auto handOnUrl = canonicalUrl;
    auto libraryLocation = url;
    auto& log = VQLog::getInstance();

    if (install && url.isLocalFile() && url.getLocalFile().getFullPathName().isNotEmpty())
    {
        const auto source = url.getLocalFile();
        const auto libraryFolder = files.getSampleLibraryFolder();
        const auto target = getBundleInstallTarget (libraryFolder, source.getFileName());
        // This also succeeds when the folder is already there.
        if (! libraryFolder.createDirectory())
        {
            log.error ("Unable to create directory " + libraryFolder.getFullPathName() + ".");
            return result;
        }
        // Only folders are passed over in the naming: a file of the target's name is the user's.
        const bool targetWasThere = target.exists();
        if (! copyDirectory (source, target))
        {
            // A half copy would pass for an installed library; the source is untouched.
            if (! targetWasThere)
                target.deleteRecursively();
            log.error ("Unable to copy directory " + url.toString (false) + " to directory " +
                       target.getFullPathName());
            return result;
        }
        // From here on the installed copy is opened and handed on, and the source is not read
        // again.
        result.canonicalUrl = juce::URL (target);
        handOnUrl = juce::URL (target);
        libraryLocation = juce::URL (target);
    }

    const auto folder = libraryLocation.isLocalFile() ? libraryLocation.getLocalFile() : juce::File();
    // A URL that is not local ends here, since only a folder on disk can be indexed.
    if (folder.getFullPathName().isEmpty())
        return result;

    // The index is kept by the file manager, so this must come before getLibraryPresets, which
    // would otherwise answer for an earlier library.
    files.indexLibraryPresets (folder);
    const auto presets = files.getLibraryPresets();
    if (presets.size() > 1)
    {
        auto* dialogs = files.getDialogs();
        if (dialogs == nullptr)
        {
            log.warning ("The library " + libraryLocation.toString (false) +
                         " holds several presets and no window is open to choose one; nothing was loaded.");
            return result;
        }
        dialogs->chooseLibraryPreset (presets, handOnUrl);
        // This says only that the choice was handed to the dialogs; what the user picked is not
        // looked at here.
        result.loaded = true;
        return result;
    }
    if (presets.size() == 1)
    {
        // Only the loaded flag is taken over, so url and canonicalUrl still describe the library
        // and not the single preset.
        result.loaded =
            files.loadPresetFromUrl (presets.getFirst(), handOnUrl, presets, fromCurrentState, loadReason).loaded;
        return result;
    }
    log.error ("The library " + libraryLocation.toString (false) + " was found to be empty!");
    return result;
}

FileOpenResult VQLibraryOpener::openLibraryArchive (VQFileManager& files, const juce::URL& archiveUrl, bool install,
                                                    bool fromCurrentState, int loadReason)
{
    FileOpenResult result;
    result.url = archiveUrl;
    auto handOnUrl = archiveUrl;
    // The name is cut at its first dot: "Soft%20Keys.1.vqlibrary" gives "Soft Keys". Escapes are
    // removed after the split, so an escaped slash does not count as a separator.
    const auto baseName =
        juce::URL::removeEscapeChars (archiveUrl.toString (false).fromLastOccurrenceOf ("/", false, false))
            .upToFirstOccurrenceOf (".", false, false);

    // Installing goes through the temporary folder too, so a broken archive fails before anything
    // is written to the sample library.
    const auto extracted = unzipLibraryToTempDir (archiveUrl);
    juce::File folderToOpen;
    if (install && extracted != juce::File())
    {
        const auto target = getArchiveInstallTarget (files.getSampleLibraryFolder(), baseName);
        if (copyDirectory (extracted, target))
        {
            // Deleted only once the copy is complete, because until then it is the fallback.
            extracted.deleteRecursively();
            result.canonicalUrl = juce::URL (target);
            handOnUrl = juce::URL (target);
            // The outcome of the registration is ignored: a library that could not be entered in
            // the database still opens from its folder.
            auto name = baseName;
            juce::String productId;
            (void) database.addOrUpdateSampleLibrary (target, name, productId, VersionNumber());
            folderToOpen = target;
        }
        else
        {
            // The extraction is still whole: open it from there and leave no half library behind.
            target.deleteRecursively();
            VQLog::getInstance().error ("Unable to copy directory " + extracted.getFullPathName() + " to directory " +
                                        target.getFullPathName());
        }
    }
    // Reached when no install was asked for, when the copy failed and when unpacking gave nothing.
    // An existing extraction is recorded so that the clean-up can delete it later.
    if (folderToOpen == juce::File())
    {
        result.temporary = true;
        folderToOpen = extracted;
        if (extracted.exists())
            addOrUpdateTempDirectory (extracted);
    }
    // Install is false because any copying is already done. For a temporary extraction handOnUrl
    // is still the archive's URL, which outlasts the folder.
    if (folderToOpen.getFullPathName().isNotEmpty())
        result.loaded =
            openLibraryFolder (files, juce::URL (folderToOpen), handOnUrl, false, fromCurrentState, loadReason).loaded;
    return result;
}

juce::File VQLibraryOpener::unzipLibraryToTempDir (const juce::URL& archiveUrl)
{
    // The leading :: picks the free function; without it this method would call itself without
    // end.
    return ::unzipLibraryToTempDir (archiveUrl);
}
