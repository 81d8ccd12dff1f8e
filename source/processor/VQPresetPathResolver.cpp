/*
 * Builds a temporary folder resolver from the two folders as they stand at the call, and returns
 * its answer for the path text.
 */
#include "processor/VQPresetPathResolver.h"

#include "engine/streaming/VQSampleFolders.h"
#include "instrument/VQFolderPathResolver.h"

VQPresetPathResolver::VQPresetPathResolver (const VQSampleFolders& sampleFolders)
    : folders (sampleFolders)
{
}

juce::String VQPresetPathResolver::resolveSamplePath (const juce::String& pathText) const
{
    return VQFolderPathResolver (folders.getPresetFolder(), folders.getSampleBaseFolder()).resolveSamplePath (pathText);
}
