/*
 * Writes one fired binding's translated value straight into objects the audio thread uses. Effect
 * parameters of the instrument, bus and group levels all end in setOnChain, which reaches a
 * running processor; other values go into a group's atomics or through the setters of a bus or
 * tag. Nothing is kept between calls: targets come from the sampler or from the group list the
 * caller passes. A binding that fits no target is passed over silently.
 */
#include "engine/pipeline/VQLiveBindingTargets.h"

#include "engine/effects/VQGroupChains.h"
#include "engine/effects/VQModulatableProcessorBase.h"
#include "engine/pipeline/VQOutputBus.h"
#include "engine/voices/VQMPESampler.h"
#include "foundation/VQPresetNumber.h"
#include "foundation/VQValueText.h"
#include "instrument/VQAudioBusSetting.h"
#include "instrument/VQBinding.h"
#include "instrument/VQGroupTargets.h"
#include "instrument/VQSampleTag.h"

#include <algorithm>
#include <cmath>

namespace
{
using P = BindingParameter;

// As a var reads as a boolean, without trimming (which could allocate).
bool readBoolean (const juce::var& value) noexcept
{
    if (! value.isString())
        return (bool) value;
    // A text is true when it starts with a non-zero integer or is "true" or "yes" in any case: "2"
    // and "YES" are true, "0" and "off" are false.
    const auto& text = value.toString();
    return text.getIntValue() != 0 || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
}

// Position and tags are alternatives: with groupIndex 1 and tag 5, a binding addresses the group
// at position 1 and also every group carrying tag 5.
bool addressesGroup (const VQBinding& binding, int position, const std::vector<int>& groupTags) noexcept
{
    if (position == binding.groupIndex)
        return true;
    for (int t = 0; t < binding.numTags; ++t)
        if (std::find (groupTags.begin(), groupTags.end(), binding.tagIndices[(size_t) t]) != groupTags.end())
            return true;
    return false;
}

// The route an OUTPUT_n_VOLUME parameter addresses, -1 for any other parameter.
int routeOfVolume (P parameter) noexcept
{
    // Volumes sit on every second enumerator from output1Volume to output8Volume: offset 4 is
    // route 2, while 3 is a parameter in between and gives -1. Inserting or reordering enumerators
    // there breaks the mapping.
    const auto offset = (int) parameter - (int) P::output1Volume;
    return offset >= 0 && offset <= (int) P::output8Volume - (int) P::output1Volume && offset % 2 == 0 ? offset / 2
                                                                                                       : -1;
}

void setOnChain (const VQEffectsChain& chain, const VQBinding& binding, float value) noexcept
{
    const auto* stages = chain.getAudioStages();
    // No stages, an index outside the chain or an empty slot leaves the sound as it is.
    if (stages == nullptr || ! juce::isPositiveAndBelow (binding.effectIndex, VQEffectsChain::maxEffects))
        return;
    if (auto* processor = stages->processors[(size_t) binding.effectIndex].get())
        processor->setParameterNow (binding.parameter, value);
}

float effectValue (const VQBinding& binding, const juce::var& translated) noexcept
{
    if (binding.parameter == P::enabled)
        return readBoolean (translated) ? 1.0f : 0.0f;
    return (float) VQLiveBindingTargets::readNumber (translated);
}
} // namespace

double VQLiveBindingTargets::readNumber (const juce::var& value) noexcept
{
    return VQPresetNumber::toFinite (value, 0.0);
}

float VQLiveBindingTargets::readGain (const juce::var& value) noexcept
{
    if (! value.isString())
        return (float) readNumber (value);
    const auto gain = VQValueText::decibelTextToGain (value.toString());
    // A result that isn't finite becomes silence, so no NaN or infinity reaches a gain.
    return std::isfinite (gain) ? (float) gain : 0.0f;
}

void VQLiveBindingTargets::actOnGroups (VQMPESampler& sampler, const VQGroupTargets* targets, const VQBinding& binding,
                                        const juce::var& translated) noexcept
{
    if (targets == nullptr)
        return;
    const auto parameter = binding.parameter;
    const bool ampOrGeneral = binding.type == BindingType::amp || binding.type == BindingType::general;
    const bool effect = binding.type == BindingType::effect && binding.effectIndex >= 0;
    // Leaves before walking the groups when no branch below could take the value. Past this point
    // a non-effect binding is volume, pan or tuning, which is why the last branch stores tuning
    // without a test.
    if (! effect &&
        ! (ampOrGeneral && (parameter == P::ampVolume || parameter == P::pan || parameter == P::groupTuning)))
        return;

    const auto* chains = effect ? sampler.getAudioSnapshot().groupChains.get() : nullptr;
    const auto& groups = targets->groups;
    for (size_t j = 0; j < groups.size(); ++j)
    {
        if (! addressesGroup (binding, (int) j, groups[j].tags))
            continue;
        // The stores below bound any input: volume to 0 to 16 (+24 dB is about 15.85 and fits),
        // pan from percent to -1 to 1 (50 becomes 0.5, -250 stops at -1), tuning to -36 to 36.
        auto& values = *groups[j].values;
        // As the group reads its `modVolume`, `groupPan` and `groupTuning` back from the tree.
        if (effect)
        {
            // The group list and the chain set are read from different places, so an entry is
            // matched by the address of the values both share, not by position.
            if (chains != nullptr)
                for (const auto& entry : chains->entries)
                    if (entry.values == &values)
                        for (const auto& chain : entry.chains)
                            setOnChain (*chain, binding, effectValue (binding, translated));
        }
        else if (parameter == P::ampVolume)
            values.modVolume.store (juce::jlimit (0.0f, 16.0f, readGain (translated)), std::memory_order_relaxed);
        else if (parameter == P::pan)
            values.pan.store (juce::jlimit (-1.0f, 1.0f, (float) readNumber (translated) / 100.0f),
                              std::memory_order_relaxed);
        else
            values.tuning.store (juce::jlimit (-36.0f, 36.0f, (float) readNumber (translated)),
                                 std::memory_order_relaxed);
    }
}

void VQLiveBindingTargets::actOnBus (VQMPESampler& sampler, const VQBinding& binding,
                                     const juce::var& translated) noexcept
{
    const auto& engine = sampler.getAudioSnapshot();
    // Output bus 0 holds the instrument's own chain, so busIndex n means output bus n + 1; the
    // limit of numOutputBuses - 1 keeps that sum in range.
    if (! juce::isPositiveAndBelow (binding.busIndex, juce::jmin (engine.numBuses, VQMPESampler::numOutputBuses - 1)))
        return;
    if (binding.type == BindingType::effect)
    {
        setOnChain (sampler.getOutputBus (binding.busIndex + 1).chain, binding, effectValue (binding, translated));
        return;
    }
    auto* bus = engine.buses[(size_t) binding.busIndex];
    if (bus == nullptr || binding.type != BindingType::amp)
        return;
    if (binding.parameter == P::busVolume)
        bus->setBusVolumeNow (VQPresetNumber::toGain (translated, 1.0f));
    else if (const auto route = routeOfVolume (binding.parameter); route >= 0)
        bus->setRouteVolumeNow (route, VQPresetNumber::toGain (translated, 1.0f));
}

void VQLiveBindingTargets::actOnInstrumentEffect (VQMPESampler& sampler, const VQBinding& binding,
                                                  const juce::var& translated) noexcept
{
    setOnChain (sampler.getOutputBus (0).chain, binding, effectValue (binding, translated));
}

void VQLiveBindingTargets::actOnTag (VQMPESampler& sampler, const VQBinding& binding,
                                     const juce::var& translated) noexcept
{
    const auto& tags = sampler.getAudioSnapshot().tags;
    // identifierTag is a position in the snapshot's tag list; one that is negative or past the end
    // does nothing.
    if (! juce::isPositiveAndBelow (binding.identifierTag, tags.size()) ||
        (binding.type != BindingType::amp && binding.type != BindingType::general))
        return;
    auto* tag = tags[(size_t) binding.identifierTag];
    if (tag == nullptr)
        return;
    if (binding.parameter == P::ampVolume || binding.parameter == P::tagVolume)
        tag->setVolumeNow (VQPresetNumber::toGain (translated, 1.0f));
    else if (binding.parameter == P::tagEnabled)
        tag->setEnabledNow (readBoolean (translated));
}
