/*
 * Opens presets and library folders by file extension and passes the library database's rows on. A
 * directory or bundle goes through openLibraryFolder, which looks for a single preset, and a
 * preset goes straight to the file manager. The steps are virtual calls, so an override of one is
 * also used by the others' defaults. When nothing can be opened, the result carries just the URL
 * and the reason is logged.
 */
#include "processor/VQLibraryAccess.h"

#include "foundation/VQFolders.h"
#include "foundation/VQLog.h"
#include "library/VQDatabase.h"

FileOpenResult VQLibraryAccess::openFile (VQFileManager& files, const juce::URL& url, bool install,
                                          bool fromCurrentState, int loadReason)
{
    // A URL that is not local gives an empty File and so an empty extension, and ends at the
    // warning below.
    const auto file = url.isLocalFile() ? url.getLocalFile() : juce::File();
    const auto extension = file.getFileExtension();
    if (file.isDirectory() || extension == ".vqbundle")
        return openLibraryFolder (files, url, url, install, fromCurrentState, loadReason);
    if (extension == ".vqpreset")
        return files.loadPresetFromUrl (url, url, {}, fromCurrentState, loadReason);

    FileOpenResult result;
    result.url = url;
    if (extension == ".vqlibrary" || extension == ".zip")
    {
        // Unpacking is the library code's; the default logs that it cannot, and nothing opens.
        (void) unzipLibraryToTempDir (url);
        return result;
    }
    VQLog::getInstance().warning ("Unable to determine file type for file: " +
                                  url.toString (false).fromLastOccurrenceOf ("/", false, false));
    return result;
}

FileOpenResult VQLibraryAccess::openLibraryFolder (VQFileManager& files, const juce::URL& url,
                                                   const juce::URL& canonicalUrl, bool, bool fromCurrentState,
                                                   int loadReason)
{
    FileOpenResult result;
    result.url = url;
    const auto folder = url.isLocalFile() ? url.getLocalFile() : juce::File();
    const auto presets = findFilesRecursively (folder, 5, juce::File::findFiles, "*.vqpreset");
    // The preset is read from its own URL, while canonicalUrl stays that of the library. With none
    // or several there is nothing to choose by, so nothing is loaded.
    if (presets.size() == 1)
        return files.loadPresetFromUrl (juce::URL (presets.getFirst()), canonicalUrl,
                                        { juce::URL (presets.getFirst()) }, fromCurrentState, loadReason);

    VQLog::getInstance().error ("The library " + url.toString (false) +
                                (presets.isEmpty() ? " was found to be empty!" : " holds several presets; choose one"));
    return result;
}

// The empty File tells the caller that there is no folder to open.
juce::File VQLibraryAccess::unzipLibraryToTempDir (const juce::URL& archiveUrl)
{
    VQLog::getInstance().error ("unzipLibraryToTempDir could not unpack " + archiveUrl.toString (false));
    return {};
}

void VQLibraryAccess::addOrUpdateTempDirectory (const juce::File& folder)
{
    // The full path matters: cleanUpTempFolders takes a row whose path is not absolute as having
    // no folder.
    database.addOrUpdateTempDirectory (folder.getFullPathName());
}

juce::Array<juce::URL> VQLibraryAccess::findSampleLibrariesContaining (const juce::String& text)
{
    juce::Array<juce::URL> urls;
    for (const auto& row : database.findSampleLibrariesContaining (text))
        urls.add (row.fileUrl);
    return urls;
}
