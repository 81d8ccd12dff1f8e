/*
 * Defines one XML layout for presets; write takes its format from textFormat, so the two cannot
 * drift apart.
 */
#include "foundation/VQPresetFile.h"

namespace VQPresetFile
{
juce::XmlElement::TextFormat textFormat()
{
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\r\n";
    format.lineWrapLength = 20000;
    return format;
}

bool write (const juce::XmlElement& document, const juce::File& file)
{
    return document.writeTo (file, textFormat());
}
} // namespace VQPresetFile
