/*
 * Passes the factory's zone context, which may be null, to each new group, and drops the context's
 * pending zones when the groups are cleared.
 */
#include "engine/zones/VQEngineGroupFactory.h"

#include "engine/zones/VQGroup.h"
#include "engine/zones/VQZoneContext.h"

std::unique_ptr<VQGroupObject> VQEngineGroupFactory::createGroup (VQInstrument& instrument,
                                                                  juce::ValueTree groupElement, int position)
{
    return std::make_unique<VQGroup> (instrument, std::move (groupElement), position, context);
}

void VQEngineGroupFactory::groupsCleared()
{
    if (context != nullptr)
        context->clearPendingZones();
}
