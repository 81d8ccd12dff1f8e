/*
 * Scales one entry of a controller table to 0..1, with number and amount held in atomics so the
 * message thread can change them while audio runs.
 */
#include "engine/modulation/VQMidiCCModulator.h"

#include "foundation/VQIdentifiers.h"

VQMidiCCModulator::VQMidiCCModulator (const int* values, VQInstrument& model, juce::ValueTree element)
    : VQModulator (model, VQIds::midiCC, 0.0, 1.0)
    , controllerValues (values)
{
    // Not left to the base constructor, where this class's overrides of the virtual readers cannot
    // be reached yet.
    initialise (std::move (element));
}

std::vector<juce::Identifier> VQMidiCCModulator::getPropertyNames() const
{
    return { VQIds::number, VQIds::modAmount };
}

void VQMidiCCModulator::readProperty (const juce::Identifier& property)
{
    if (property == VQIds::number)
        number.store ((int) tree.getProperty (VQIds::number, 0));
    else if (property == VQIds::modAmount)
        modAmount.store (clampAmount (readFloat (VQIds::modAmount, 1.0f)));
}

void VQMidiCCModulator::readController() noexcept
{
    // Loaded once, so the range check and the index use the same number.
    const auto n = number.load (std::memory_order_relaxed);
    value = controllerValues != nullptr && juce::isPositiveAndBelow (n, 128)
                ? (float) juce::jlimit (0, 127, controllerValues[n]) / 127.0f
                : 0.0f;
}
