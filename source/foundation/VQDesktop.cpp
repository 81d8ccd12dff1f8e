#include "foundation/VQDesktop.h"

namespace
{
juce::File getTrashFolder()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto base =
        juce::File::isAbsolutePath (dataHome)
            ? juce::File (dataHome)
            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("Trash");
}
} // namespace

bool VQDesktop::openFolder (const juce::File& folder)
{
    // The framework's own opener builds a shell command from the path; a folder name holding "$("
    // would run. The path goes to xdg-open as an argument instead.
    if (opener != nullptr)
        (void) opener->isRunning(); // reaps the previous opener once it has ended
    opener = std::make_unique<juce::ChildProcess>();
    return opener->start (juce::StringArray{ "xdg-open", folder.getFullPathName() }, 0);
}

bool VQDesktop::revealPath (const juce::File& path)
{
    auto folder = path.getParentDirectory();
    while (! folder.isDirectory() && folder != folder.getParentDirectory())
        folder = folder.getParentDirectory();
    return openFolder (folder);
}

bool VQDesktop::moveToTrash (const juce::File& item)
{
    if (! item.exists() && ! item.isSymbolicLink())
        return true;

    const auto trash = getTrashFolder();
    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");
    if (! files.createDirectory() || ! info.createDirectory())
        return false;

    const auto target =
        files.getNonexistentChildFile (item.getFileNameWithoutExtension(), item.getFileExtension(), false);
    const auto infoFile = info.getChildFile (target.getFileName() + ".trashinfo");
    // The record's path is escaped part by part: its separators stay as they are.
    auto parts = juce::StringArray::fromTokens (item.getFullPathName(), "/", "");
    for (auto& part : parts)
        part = juce::URL::addEscapeChars (part, true);
    const auto record = "[Trash Info]\nPath=" + parts.joinIntoString ("/") +
                        "\nDeletionDate=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";
    if (! infoFile.replaceWithText (record, false, false, "\n"))
        return false;
    if (item.moveFileTo (target))
        return true;
    infoFile.deleteFile();
    return false;
}
