#pragma once
#include <juce_data_structures/juce_data_structures.h>

// Positional lookups among the children of a preset element, counting only children of one type:
// the preset addresses groups, zones and effects as "the n-th element of that type". Callers test
// the returned tree for validity. Message thread, like every other preset-tree access.
namespace VQTreeChildren
{
// The n-th child (from 0) whose type is `type`; an invalid tree when there is none (n < 0 included).
[[nodiscard]] juce::ValueTree getChildWithTypeAt (const juce::ValueTree& parent, const juce::Identifier& type, int n);

// How many `sample` children come before `child` in `parent`; -1 when `child` is not a child of
// `parent`. Places a zone made from a newly added `sample` element among its group's zones.
[[nodiscard]] int getSampleIndex (const juce::ValueTree& parent, const juce::ValueTree& child);
} // namespace VQTreeChildren
