#pragma once
#include "foundation/VQResult.h"

#include <juce_core/juce_core.h>

// Opening outside files safely: only regular files are read. A FIFO blocks whoever opens it and a
// device such as /dev/zero never ends, so both are refused with a reason before anything opens them.
// Stateless; any thread.
namespace VQInputFile
{
// Ok for an existing regular file (symbolic links followed); else why not: "not found", "is a
// folder", "is not a regular file".
[[nodiscard]] juce::Result checkRegularFile (const juce::File& file);

// The whole file, refused when it is not a regular file or holds more than maxBytes.
[[nodiscard]] VQResult<juce::MemoryBlock> readWhole (const juce::File& file, juce::int64 maxBytes);
} // namespace VQInputFile
