#pragma once
#include <juce_core/juce_core.h>

#include <vector>

// Writes zip archives entry by entry, stored without compression, so a test can build exactly the
// archive it needs: folder entries, hidden files, hostile names and symbolic-link entries (whose
// content is the link's target), none of which the framework's zip builder can make.
namespace VQTestZip
{
struct Entry
{
    juce::String name;      // as stored; a folder entry ends with "/"
    juce::String content{}; // a link entry's target
    bool isSymbolicLink = false;
    juce::MemoryBlock bytes{}; // stored instead of content when not empty (an archive inside the archive)
};

juce::File write (const juce::File& archive, const std::vector<Entry>& entries);
} // namespace VQTestZip
