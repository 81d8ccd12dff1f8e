#pragma once
#include "instrument/VQSamplePathResolver.h"

class VQSampleFolders;

// Resolves the preset's path texts (impulse responses, panel images) against the current preset
// folder first, then the sample base folder, reading both from the processor's sample folders at
// each call, so a folder the loader moved the base to is followed at once. Any thread.
class VQPresetPathResolver final : public VQSamplePathResolver
{
public:
    explicit VQPresetPathResolver (const VQSampleFolders& folders);

    [[nodiscard]] juce::String resolveSamplePath (const juce::String& pathText) const override;

private:
    const VQSampleFolders& folders;
};
