#pragma once
#include "foundation/VQResult.h"

#include <juce_core/juce_core.h>

#include <memory>

// The bytes a host keeps for one instance: the framework's binary XML form, that is "VC2!", the
// text's length as an unsigned 32-bit little-endian number, the XML text on one line (declaration,
// a space, the document) and a zero byte. Hosts hand back whatever they stored, so decoding trusts
// nothing: a wrong magic, a zero or negative length, text that does not parse or a document that is
// no instrument state all give nothing. A length past the end uses the bytes present. Any thread.
namespace VQHostStateCodec
{
[[nodiscard]] juce::MemoryBlock encode (const juce::XmlElement& state);
// The document, or why the bytes hold no instrument state.
[[nodiscard]] VQResult<std::unique_ptr<juce::XmlElement>> decode (const void* data, int sizeInBytes);
} // namespace VQHostStateCodec
