/*
 * Both lookups walk the parent's children in order and keep a running count of one type, stopping
 * at the match.
 */
#include "foundation/VQTreeChildren.h"

#include "foundation/VQIdentifiers.h"

namespace VQTreeChildren
{
juce::ValueTree getChildWithTypeAt (const juce::ValueTree& parent, const juce::Identifier& type, int n)
{
    int seen = 0;
    for (const auto& c : parent)
    {
        if (! c.hasType (type))
            continue;
        if (seen == n)
            return c;
        ++seen;
    }
    return {};
}

int getSampleIndex (const juce::ValueTree& parent, const juce::ValueTree& child)
{
    int samplesBefore = 0;
    for (const auto& c : parent)
    {
        // Tested before counting, so a child never counts itself: in sample, group, sample the
        // last one gives 1.
        if (c == child)
            return samplesBefore;
        if (c.hasType (VQIds::sample))
            ++samplesBefore;
    }
    return -1;
}
} // namespace VQTreeChildren
