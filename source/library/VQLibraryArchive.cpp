#include "library/VQLibraryArchive.h"

#include "foundation/VQFolders.h"
#include "foundation/VQLog.h"

namespace
{
// An entry may only name a place inside the folder it is unpacked into: no links (a later entry
// or reader could follow them out), no absolute paths, no ".." steps.
bool isSafeEntry (const juce::ZipFile::ZipEntry& entry)
{
    if (entry.isSymbolicLink)
        return false;
    const auto path = entry.filename.replaceCharacter ('\\', '/');
    if (path.startsWithChar ('/') || (path.length() > 1 && path[1] == ':'))
        return false;
    for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
        if (part == "..")
            return false;
    return true;
}
} // namespace

bool extractZipSafely (juce::InputStream& stream, const juce::File& folder)
{
    juce::ZipFile zip (stream);
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr || ! isSafeEntry (*entry))
            return false;
        if (zip.uncompressEntry (i, folder, juce::ZipFile::OverwriteFiles::yes, juce::ZipFile::FollowSymlinks::no)
                .failed())
            return false;
    }
    return true;
}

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
    if (! copyDirectory (singleFolder, target))
    {
        target.deleteRecursively();
        return extractionFolder;
    }
    extractionFolder.deleteRecursively();
    return target;
}

bool copyDirectory (const juce::File& source, const juce::File& target)
{
    if (! source.isDirectory() || ! target.createDirectory())
        return false;

    bool copiedAll = true;
    for (const auto& item : source.findChildFiles (juce::File::findFilesAndDirectories, false))
    {
        const auto destination = target.getChildFile (item.getFileName());
        if (item.isSymbolicLink())
            continue; // a link could lead anywhere; the library's own files are what is copied
        if (item.isDirectory())
        {
            copiedAll = copyDirectory (item, destination) && copiedAll;
            continue;
        }
        if (destination.exists() && ! destination.deleteFile())
            copiedAll = false;
        else if (! item.copyFileTo (destination))
            copiedAll = false;
    }
    return copiedAll;
}

juce::File getBundleInstallTarget (const juce::File& libraryFolder, const juce::String& name)
{
    auto target = libraryFolder.getChildFile (name);
    for (int counter = 0; target.isDirectory(); ++counter)
        target = libraryFolder.getChildFile (name + " (" + juce::String (counter) + ")");
    return target;
}

juce::File getArchiveInstallTarget (const juce::File& libraryFolder, const juce::String& baseName)
{
    return libraryFolder.getNonexistentChildFile (baseName, {}, true);
}
