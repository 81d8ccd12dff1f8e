#pragma once
#include <juce_core/juce_core.h>

// The text form of preset files: the XML declaration, "\r\n" line ends and lines wrapped at 20000
// characters, so files written on any system read the same everywhere. Stateless; any thread.
namespace VQPresetFile
{
[[nodiscard]] juce::XmlElement::TextFormat textFormat();

// Writes the document through a temporary file that replaces the target only once complete, so a
// failed write leaves the old file as it was. False when the file could not be written.
[[nodiscard]] bool write (const juce::XmlElement& document, const juce::File& file);
} // namespace VQPresetFile
