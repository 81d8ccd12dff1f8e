/*
 * Unpacks a library archive into a fresh temporary folder and picks free names for installing
 * libraries. unzipLibraryToTempDir extracts first and then looks at the top level to decide
 * whether a single wrapping folder should be stripped. The two target functions only look names up
 * and create nothing.
 */
#include "library/VQLibraryArchive.h"

#include "foundation/VQArchiveFiles.h"
#include "foundation/VQFolders.h"
#include "foundation/VQLog.h"

juce::File unzipLibraryToTempDir (const juce::URL& archiveUrl)
{
    auto& log = VQLog::getInstance();
    if (archiveUrl.isLocalFile() && ! archiveUrl.getLocalFile().existsAsFile())
    {
        log.error ("unzipLibraryToTempDir could not find file: " + archiveUrl.toString (false));
        return {};
    }

    const auto created = createTempExtractionFolder();
    if (! created)
    {
        log.error (created.errorMessage());
        return {};
    }
    const auto extractionFolder = *created;

    const auto stream =
        archiveUrl.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress));
    if (stream == nullptr)
    {
        log.error ("Unable to open file: " + archiveUrl.toString (false));
        return {};
    }
    // The partial extraction stays for the temporary-folder clean-up.
    if (! extractZipSafely (*stream, extractionFolder))
    {
        log.error ("unzipLibraryToTempDir: Could not decompress file.");
        return {};
    }

    const auto topLevel = extractionFolder.findChildFiles (juce::File::findFilesAndDirectories, false);
    log.info ("Found " + juce::String (topLevel.size()) + " files within library file.");

    juce::File singleFolder;
    int folders = 0;
    bool isSingleFolder = true;
    // Looks for exactly one real folder. "Lib" beside "__MACOSX" and ".DS_Store" counts as one;
    // "Lib" beside "readme.txt", or a second folder, ends the search. An archive without folders
    // leaves the count at 0 and is caught below.
    for (const auto& item : topLevel)
    {
        const auto name = item.getFileName();
        if (item.isDirectory())
        {
            if (name == "__MACOSX")
                continue;
            if (++folders > 1)
            {
                isSingleFolder = false;
                break;
            }
            singleFolder = item;
        }
        else if (name != ".DS_Store")
        {
            isSingleFolder = false;
            break;
        }
    }
    if (! isSingleFolder || folders != 1)
        return extractionFolder;

    const auto target = getUniqueTempSubfolder();
    // The extraction is deleted only after a complete copy. If copying fails, the partial copy is
    // removed and the intact extraction is returned, with the wrapping folder still in it.
    if (! copyDirectory (singleFolder, target))
    {
        target.deleteRecursively();
        return extractionFolder;
    }
    extractionFolder.deleteRecursively();
    return target;
}

juce::File getBundleInstallTarget (const juce::File& libraryFolder, const juce::String& name)
{
    auto target = libraryFolder.getChildFile (name);
    // Only folders count as taken. With "Piano" and "Piano (0)" present, the result is "Piano
    // (1)".
    for (int counter = 0; target.isDirectory(); ++counter)
        target = libraryFolder.getChildFile (name + " (" + juce::String (counter) + ")");
    return target;
}

juce::File getArchiveInstallTarget (const juce::File& libraryFolder, const juce::String& baseName)
{
    // Unlike above, a plain file of that name also counts as taken.
    return libraryFolder.getNonexistentChildFile (baseName, {}, true);
}
