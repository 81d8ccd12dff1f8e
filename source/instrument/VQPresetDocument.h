#pragma once
#include "foundation/VQResult.h"

#include <juce_core/juce_core.h>

#include <memory>

// Reads preset documents that come from outside (files, host states) without trusting them. JUCE's
// XML parser recurses once per nesting level, reads past the end of text that is not UTF-8, expands
// document-type entities and keeps text nodes its writer cannot write back, so every document is
// checked first: valid UTF-8 (or UTF-16 with a byte-order mark), a bounded size, bounded nesting and
// attribute counts, only the predefined and numeric entities, no document type declaration. Only
// then does JUCE parse it; text nodes are removed, since a preset holds none. Any thread.
namespace VQPresetDocument
{
constexpr juce::int64 maxDocumentBytes = 32 * 1024 * 1024;
constexpr int maxElementDepth = 64;
constexpr int maxAttributesPerElement = 2048;

// The document element of the bytes, or why they are not a document this program reads.
[[nodiscard]] VQResult<std::unique_ptr<juce::XmlElement>> parse (const void* data, size_t numBytes);

// The same for a file; the message names the file ("... not found" for a missing one). Only regular
// files are opened.
[[nodiscard]] VQResult<std::unique_ptr<juce::XmlElement>> readFile (const juce::File& file);

// The preset in the file: readFile(), then the document element must be a preset's.
[[nodiscard]] VQResult<std::unique_ptr<juce::XmlElement>> readPresetFile (const juce::File& file);
// What a load reports for a document whose element is not a preset's; `where` names the file or URL.
[[nodiscard]] juce::String notAPresetMessage (const juce::String& where);

// The document a host state holds (the plug-in's binary form: a magic number, a length, the text).
[[nodiscard]] VQResult<std::unique_ptr<juce::XmlElement>> parseHostState (const void* data, size_t numBytes);
} // namespace VQPresetDocument
