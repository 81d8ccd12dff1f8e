#include "processor/VQHostStateCodec.h"

#include "instrument/VQPresetDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

juce::MemoryBlock VQHostStateCodec::encode (const juce::XmlElement& state)
{
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (state, bytes);
    return bytes;
}

VQResult<std::unique_ptr<juce::XmlElement>> VQHostStateCodec::decode (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return VQError ("the host state is too short to hold anything");

    // The text comes from outside: the checked reader, never the framework's parser directly.
    auto state = VQPresetDocument::parseHostState (data, (size_t) sizeInBytes);
    if (! state.ok())
        return state;
    // Another document would replace the preset tree with something that is no preset, after the
    // instrument had already been stopped for it.
    if (! (*state)->hasTagName ("Vantelmorrick"))
        return VQError ("the host state holds a " + (*state)->getTagName().quoted() + " document, not an instrument");
    return state;
}
