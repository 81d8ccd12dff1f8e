/*
 * Finds the file a preset's path text means by trying the preset folder and then the sample base
 * folder; the first existing file wins, and an empty result means none was found.
 */
#include "instrument/VQFolderPathResolver.h"

VQFolderPathResolver::VQFolderPathResolver (juce::File presetFolder, juce::File sampleBaseFolder)
{
    setFolders (std::move (presetFolder), std::move (sampleBaseFolder));
}

void VQFolderPathResolver::setFolders (juce::File presetFolder, juce::File sampleBaseFolder)
{
    presetDirectory = std::move (presetFolder);
    sampleBaseDirectory = std::move (sampleBaseFolder);
}

juce::String VQFolderPathResolver::resolveSamplePath (const juce::String& pathText) const
{
    const auto path = pathText.replaceCharacter ('\\', '/');
    if (path.isEmpty())
        return {};
    for (const auto& folder : { presetDirectory, sampleBaseDirectory })
    {
        // A default File stands for a folder that was not set.
        if (folder == juce::File())
            continue;
        const auto candidate = folder.getChildFile (path);
        // A directory of that name does not count.
        if (candidate.existsAsFile())
            return candidate.getFullPathName();
    }
    return {};
}
