#pragma once
#include "instrument/VQSamplePathResolver.h"

// Resolves preset path texts against the preset's own folder first, then the sample base folder
// (where a library keeps its samples when they are not beside the preset). Message thread.
class VQFolderPathResolver final : public VQSamplePathResolver
{
public:
    VQFolderPathResolver() = default;
    VQFolderPathResolver (juce::File presetFolder, juce::File sampleBaseFolder);

    void setFolders (juce::File presetFolder, juce::File sampleBaseFolder);

    // Backslashes count as "/", as written by presets made on Windows.
    [[nodiscard]] juce::String resolveSamplePath (const juce::String& pathText) const override;

private:
    juce::File presetDirectory, sampleBaseDirectory;
};
