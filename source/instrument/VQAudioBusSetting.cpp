/*
 * Mirrors one bus element of the preset tree into atomics that another thread can read. The
 * constructor completes the element, reads its attributes through applyProperty, builds the effect
 * settings and then starts listening. Later attribute changes take the same path through
 * applyProperty, while setRouteVolumeNow writes a gain directly, ahead of the tree.
 */
#include "instrument/VQAudioBusSetting.h"

#include "foundation/VQIdentifiers.h"
#include "foundation/VQPresetNumber.h"
#include "instrument/VQEffectSetting.h"

namespace
{
// Position is the route index, so output3Target belongs to route 2. volumeNames must keep the same
// order, since applyProperty walks both with one index.
const std::array<const juce::Identifier*, VQAudioBusSetting::numRoutes>& targetNames()
{
    static const std::array<const juce::Identifier*, VQAudioBusSetting::numRoutes> names{
        &VQIds::output1Target, &VQIds::output2Target, &VQIds::output3Target, &VQIds::output4Target,
        &VQIds::output5Target, &VQIds::output6Target, &VQIds::output7Target, &VQIds::output8Target
    };
    return names;
}

const std::array<const juce::Identifier*, VQAudioBusSetting::numRoutes>& volumeNames()
{
    static const std::array<const juce::Identifier*, VQAudioBusSetting::numRoutes> names{
        &VQIds::output1Volume, &VQIds::output2Volume, &VQIds::output3Volume, &VQIds::output4Volume,
        &VQIds::output5Volume, &VQIds::output6Volume, &VQIds::output7Volume, &VQIds::output8Volume
    };
    return names;
}
} // namespace

VQAudioBusSetting::VQAudioBusSetting (const VQSamplePathResolver& pathResolver, juce::ValueTree element)
    : paths (pathResolver)
    , busElement (std::move (element))
{
    // Must precede readAllProperties, which ends by building settings from this child.
    effectsElement = busElement.getChildWithName (VQIds::effects);
    if (! effectsElement.isValid())
    {
        effectsElement = juce::ValueTree (VQIds::effects);
        busElement.appendChild (effectsElement, nullptr);
    }
    readAllProperties();
    busElement.addListener (this);
}

VQAudioBusSetting::~VQAudioBusSetting()
{
    // The tree is shared and can outlive this object, which must not be called back once
    // destroyed.
    busElement.removeListener (this);
}

void VQAudioBusSetting::readAllProperties()
{
    // Attributes the element lacks are not visited, so their members keep the defaults: gain 1 and
    // no target.
    for (int i = 0; i < busElement.getNumProperties(); ++i)
    {
        const auto property = busElement.getPropertyName (i);
        applyProperty (property, busElement.getProperty (property));
    }
    loadEffects();
}

void VQAudioBusSetting::applyProperty (const juce::Identifier& name, const juce::var& value)
{
    if (name == VQIds::busVolume)
    {
        busVolume.store (VQPresetNumber::toGain (value, 1.0f), std::memory_order_relaxed);
        return;
    }
    for (size_t r = 0; r < routes.size(); ++r)
    {
        if (name == *targetNames()[r])
        {
            // Relaxed order is enough because each value stands alone; a reader may see a new
            // target before its new volume.
            routes[r].target.store (getOutputBusIndex (value.toString(), false), std::memory_order_relaxed);
            return;
        }
        if (name == *volumeNames()[r])
        {
            routes[r].volume.store (VQPresetNumber::toGain (value, 1.0f), std::memory_order_relaxed);
            return;
        }
    }
}

OutputTarget VQAudioBusSetting::getRouteTarget (int route) const noexcept
{
    jassert (juce::isPositiveAndBelow (route, numRoutes)); // routes count from 0
    return routes[(size_t) route].target.load (std::memory_order_relaxed);
}

void VQAudioBusSetting::setRouteVolumeNow (int route, float gain) noexcept
{
    if (juce::isPositiveAndBelow (route, numRoutes))
        routes[(size_t) route].volume.store (gain, std::memory_order_relaxed);
}

float VQAudioBusSetting::getRouteVolume (int route) const noexcept
{
    jassert (juce::isPositiveAndBelow (route, numRoutes)); // routes count from 0
    return routes[(size_t) route].volume.load (std::memory_order_relaxed);
}

void VQAudioBusSetting::loadEffects()
{
    // Appends without clearing, so a second call would list each effect twice.
    for (const auto& child : effectsElement)
        if (child.hasType (VQIds::effect))
            busEffectSettings.push_back (std::make_shared<VQEffectSetting> (paths, child));
}

void VQAudioBusSetting::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // JUCE also reports changes in nested trees, so an effect's attribute is filtered out here
    // rather than taken for one of the bus's.
    if (tree == busElement)
        applyProperty (property, busElement.getProperty (property));
}
