#include "foundation/VQArchiveFiles.h"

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
