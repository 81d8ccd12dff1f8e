#pragma once
#include "instrument/VQEffectSetting.h"

#include <memory>

class VQModulatableProcessorBase;
class VQTempoManager;

// Which processor renders each effect type, and the name that processor reports: a chain keeps the
// processor in a slot when its name is the one the slot's new type asks for. Message thread.
class VQEffectFactory
{
public:
    // The name the type's processor reports; empty for types no chain holds (none, the limiter,
    // unknown codes).
    [[nodiscard]] static juce::String nameFor (EffectType type);

    // A new processor bound to the setting, or nullptr when the type has no processor.
    [[nodiscard]] static std::shared_ptr<VQModulatableProcessorBase> create (std::shared_ptr<VQEffectSetting> setting,
                                                                             VQTempoManager& tempo);
};
