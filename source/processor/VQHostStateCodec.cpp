#include "processor/VQHostStateCodec.h"

#include <juce_audio_processors/juce_audio_processors.h>

juce::MemoryBlock VQHostStateCodec::encode (const juce::XmlElement& state)
{
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (state, bytes);
    return bytes;
}

std::unique_ptr<juce::XmlElement> VQHostStateCodec::decode (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    // Another document would replace the preset tree with something that is no preset, after the
    // instrument had already been stopped for it.
    auto state = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (state == nullptr || ! state->hasTagName ("Vantelmorrick"))
        return {};
    return state;
}
