#include "instrument/VQSampleTag.h"

#include "foundation/VQIdentifiers.h"
#include "foundation/VQPresetNumber.h"

VQSampleTag::VQSampleTag (juce::ValueTree element)
    : tagElement (std::move (element))
{
    for (const auto* property : { &VQIds::name, &VQIds::enabled, &VQIds::volume, &VQIds::polyphony })
        readProperty (*property);
    tagElement.addListener (this);
}

VQSampleTag::~VQSampleTag()
{
    tagElement.removeListener (this);
}

void VQSampleTag::readProperty (const juce::Identifier& property)
{
    if (property == VQIds::name)
        name = tagElement.getProperty (VQIds::name, juce::String()).toString();
    else if (property == VQIds::enabled)
        enabled.store (static_cast<bool> (tagElement.getProperty (VQIds::enabled, true)), std::memory_order_relaxed);
    else if (property == VQIds::volume)
        volume.store (VQPresetNumber::toGain (tagElement.getProperty (VQIds::volume, 1.0f), 1.0f),
                      std::memory_order_relaxed);
    else if (property == VQIds::polyphony)
        polyphony.store (static_cast<int> (tagElement.getProperty (VQIds::polyphony, -1)), std::memory_order_relaxed);
}

void VQSampleTag::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == tagElement)
        readProperty (property);
}
