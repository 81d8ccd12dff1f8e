#include "foundation/VQFolders.h"

#include "foundation/VQLog.h"
#include "foundation/VQPlatformFolders.h"

#include <filesystem>
#include <system_error>

namespace
{
bool isHidden (const juce::File& f)
{
    return f.getFileName().startsWithChar ('.');
}

bool isLibraryFolder (const juce::File& folder)
{
    return folder.hasFileExtension ("vqbundle") || folder.getChildFile ("VQLibraryInfo.xml").existsAsFile();
}

juce::StringArray splitPatterns (const juce::String& patternList)
{
    juce::StringArray patterns;
    patterns.addTokens (patternList, ",;|", "\"");
    patterns.trim();
    patterns.removeEmptyStrings();
    for (auto& p : patterns)
        p = p.unquoted();
    return patterns;
}

juce::Array<juce::File> childrenOf (const juce::File& folder, int kind)
{
    juce::Array<juce::File> children;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", kind))
        children.add (entry.getFile());
    return children;
}

void findInto (juce::Array<juce::File>& results, const juce::File& folder, int depth, int kind,
               const juce::StringArray& patterns)
{
    const auto children = childrenOf (folder, kind);
    for (const auto& pattern : patterns)
        for (const auto& child : children)
            // Matched without regard to case, as the file systems the libraries come from do.
            if (! isHidden (child) && child.getFileName().matchesWildcard (pattern, true))
                results.add (child);

    if (depth <= 0)
        return;

    for (const auto& sub : childrenOf (folder, juce::File::findDirectories))
        if (! isHidden (sub))
            findInto (results, sub, depth - 1, kind, patterns);
}
} // namespace

juce::File getProductAppDataFolder()
{
    return VQPlatformFolders::getAppDataRoot().getChildFile ("Vantelmorrick");
}

juce::File getAppDataFolder()
{
    const auto fallBack = getProductAppDataFolder();
    auto folder = VQPlatformFolders::getAppDataRoot().getChildFile ("Quorvanty").getChildFile ("Vantelmorrick");
    if (! folder.exists() && folder.createDirectory().failed())
        folder = fallBack;

    // A folder can exist and still refuse files (a file in its place, a read-only mount): only a
    // written file proves it. Creating the probe also creates a fall-back folder taken above.
    const auto probe = folder.getNonexistentChildFile ("test-file", ".tmp");
    if (probe.create().failed())
    {
        // Callers expect an existing folder; if even this fails, saving there reports it.
        fallBack.createDirectory();
        return fallBack;
    }

    probe.deleteFile();
    return folder;
}

juce::File getDefaultSampleLibraryFolder()
{
    return getAppDataFolder().getChildFile ("Sample Libraries");
}

juce::File getTempFolder()
{
    const auto temp = VQPlatformFolders::getTempRoot();
    const auto ours = temp.getChildFile ("Vantelmorrick");
    if (ours.isDirectory())
        return ours;
    if (ours.exists())
        return temp;

    // Another thread may create it between the test and the creation; that is success too.
    return ours.createDirectory().wasOk() || ours.isDirectory() ? ours : temp;
}

juce::File getThumbnailFolder()
{
    const auto images = getTempFolder().getChildFile ("Images");
    if (! images.isDirectory() && images.createDirectory().failed() && ! images.isDirectory())
    {
        VQLog::getInstance().error ("Unable to create a thumbnail directory at " + images.getFullPathName());
        return {};
    }
    return images;
}

juce::File getUniqueTempSubfolder()
{
    // One generator per thread: callers on different threads never share its state.
    thread_local juce::Random random;

    const auto parent = getTempFolder();
    juce::File candidate;
    while (candidate == juce::File() || candidate.exists())
        candidate = parent.getChildFile ("temp_" + juce::String::toHexString ((juce::uint32) random.nextInt()));
    return candidate;
}

VQResult<juce::File> createTempExtractionFolder()
{
    // The name test and the creation are two steps; the creation itself tells whether somebody
    // else took the name in between, and then another name is drawn.
    constexpr int maximumAttempts = 100;
    juce::File candidate;
    for (int attempt = 0; attempt < maximumAttempts; ++attempt)
    {
        candidate = getUniqueTempSubfolder();
        std::error_code error;
        if (std::filesystem::create_directory (candidate.getFullPathName().toStdString(), error))
            return candidate;
        if (error && error != std::errc::file_exists)
            return VQError ("Cannot create the temporary folder " + candidate.getFullPathName().quoted() + ": " +
                            juce::String (error.message()) + "; the archive is not extracted");
    }
    return VQError ("Cannot create a temporary folder in " + candidate.getParentDirectory().getFullPathName().quoted() +
                    ": every name tried was taken; the archive is not extracted");
}

juce::Array<juce::File> findFilesRecursively (const juce::File& folder, int depth, juce::File::TypesOfFileToFind kind,
                                              const juce::String& patterns)
{
    juce::Array<juce::File> results;
    findInto (results, folder, depth, kind, splitPatterns (patterns));
    return results;
}

juce::Array<juce::File> findPresetsAndLibraries (const juce::File& folder, int depth)
{
    auto results = findFilesRecursively (folder, depth, juce::File::findFiles,
                                         "*.vqpreset;*.vqproduct;*.vqlibrary;*.vqbundle;*.zip");

    for (const auto& sub : findFilesRecursively (folder, depth, juce::File::findDirectories, "*"))
    {
        if (! isLibraryFolder (sub))
            continue;
        results.removeIf ([&sub] (const juce::File& f) { return f.isAChildOf (sub); });
        results.add (sub);
    }
    return results;
}
