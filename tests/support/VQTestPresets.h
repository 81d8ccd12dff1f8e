#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

// Small presets written inline in the tests, so each fixture shows the case it is about.
namespace VQTestPresets
{
// Parses XML text into a tree; a typo in a fixture fails the test instead of testing nothing.
inline juce::ValueTree fromXml (const juce::String& xml)
{
    auto tree = juce::ValueTree::fromXml (xml);
    EXPECT_TRUE (tree.isValid()) << "fixture is not XML: " << xml;
    return tree;
}
} // namespace VQTestPresets
