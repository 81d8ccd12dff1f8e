#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class VQInstrument;
struct VQGroupLiveValues;

// What the model needs of the object it keeps for each `group` element. The engine makes these
// objects (they carry the group's zones), so the model owns them without depending on the engine.
// Message thread.
class VQGroupObject
{
public:
    virtual ~VQGroupObject() = default;

    [[nodiscard]] virtual const juce::ValueTree& getTree() const noexcept = 0;
    // The instrument renumbers its groups when `group` elements come and go.
    virtual void setIndex (int newIndex) noexcept = 0;
    [[nodiscard]] virtual bool hasTag (int tagIndex) const noexcept = 0;
    // The values MIDI-fired bindings move at once; the instrument publishes them with its group list.
    [[nodiscard]] virtual const std::shared_ptr<VQGroupLiveValues>& getLiveValues() const noexcept = 0;
};

// Makes the instrument's group objects. The engine supplies one and hands it to the instrument
// before the first load; a model without one keeps no group objects. Message thread.
class VQGroupFactory
{
public:
    virtual ~VQGroupFactory() = default;

    [[nodiscard]] virtual std::unique_ptr<VQGroupObject> createGroup (VQInstrument& instrument,
                                                                      juce::ValueTree groupElement, int position) = 0;
    // The instrument dropped all its groups before a new load.
    virtual void groupsCleared() {}
};
