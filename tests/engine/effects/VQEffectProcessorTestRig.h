#pragma once
#include "engine/effects/VQModulatableProcessorBase.h"
#include "instrument/VQFolderPathResolver.h"
#include "support/VQTestPresets.h"

#include <memory>

// Effect settings built from an `effect` element's attributes, and blocks rendered through a
// processor the way a chain does.
namespace VQEffectProcessorTestRig
{
inline std::shared_ptr<VQEffectSetting> setting (const juce::String& type, const juce::String& attributes)
{
    static const VQFolderPathResolver noFolders;
    return std::make_shared<VQEffectSetting> (
        noFolders, VQTestPresets::fromXml ("<effect type=\"" + type + "\" " + attributes + "/>"));
}

// A record of a group chain's effect 0 in group 0.
inline ModulationRecord effectRecord (BindingParameter parameter, int behaviour, double value)
{
    ModulationRecord r;
    r.level = (int) BindingLevel::group;
    r.type = (int) BindingType::effect;
    r.parameter = (int) parameter;
    r.groupIndex = 0;
    r.effectIndex = 0;
    r.modBehavior = behaviour;
    r.value = value;
    return r;
}

inline const VQEffectScope groupZero{ (int) BindingLevel::group, 0, 0, nullptr, 0 };

// Renders the buffer in host blocks of blockSize, each with the same modulation (or none).
inline void render (VQModulatableProcessorBase& processor, juce::AudioBuffer<float>& buffer, int blockSize,
                    const VQModulationData* modulation = nullptr)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto n = juce::jmin (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        processor.processWithModulation (block, midi, modulation, groupZero);
    }
}

// Whether rendering leaves every sample of a copy of the buffer exactly as it was.
inline bool rendersUnchanged (VQModulatableProcessorBase& processor, const juce::AudioBuffer<float>& input,
                              int blockSize)
{
    auto buffer = input;
    render (processor, buffer, blockSize);
    for (int c = 0; c < input.getNumChannels(); ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            if (! juce::exactlyEqual (buffer.getSample (c, i), input.getSample (c, i)))
                return false;
    return true;
}
} // namespace VQEffectProcessorTestRig
