#pragma once
#include <juce_core/juce_core.h>

// The outside test data (data only) that lives in "shared/testdata" beside the clone. A work tree
// that sits one folder deeper finds it one level further up.
namespace VQTestData
{
inline juce::File folder()
{
    const juce::File source (VQ_SOURCE_DIR);
    for (const auto& candidate :
         { source.getSiblingFile ("shared"), source.getParentDirectory().getSiblingFile ("shared") })
        if (const auto data = candidate.getChildFile ("testdata"); data.isDirectory())
            return data;
    return source.getSiblingFile ("shared").getChildFile ("testdata");
}
} // namespace VQTestData
