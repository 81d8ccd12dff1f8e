#pragma once
#include "instrument/VQGroupFactory.h"

class VQZoneContext;

// The engine's side of the instrument's groups: makes a VQGroup per `group` element, with the zone
// of each `sample` element when it has a zone context, and forgets unloaded zones when the model
// empties. Without a context (a model on its own) the groups carry their values and no zones.
// Message thread.
class VQEngineGroupFactory final : public VQGroupFactory
{
public:
    explicit VQEngineGroupFactory (VQZoneContext* zoneContext = nullptr) noexcept
        : context (zoneContext)
    {
    }

    [[nodiscard]] std::unique_ptr<VQGroupObject> createGroup (VQInstrument& instrument, juce::ValueTree groupElement,
                                                              int position) override;
    void groupsCleared() override;

private:
    VQZoneContext* context;
};
