#include "engine/modulation/VQLFOModulator.h"

#include "engine/modulation/SteppedWavetableOscillator.h"
#include "engine/modulation/VQLFOWavetables.h"
#include "engine/modulation/WavetableOscillator.h"
#include "foundation/VQIdentifiers.h"

VQLFOModulator::VQLFOModulator (const VQLFOWavetables& tables, VQInstrument& model, juce::ValueTree element)
    : VQModulator (model, VQIds::lfo, -1.0, 1.0)
    , wavetables (tables)
{
    initialise (std::move (element));
    applySettings();
    advance();
}

VQLFOModulator::~VQLFOModulator()
{
    delete pendingOscillator.exchange (nullptr);
    delete retiredOscillator.exchange (nullptr);
}

std::vector<juce::Identifier> VQLFOModulator::getPropertyNames() const
{
    return { VQIds::shape, VQIds::frequency, VQIds::trigger, VQIds::modAmount };
}

void VQLFOModulator::readProperty (const juce::Identifier& property)
{
    if (property == VQIds::shape)
        setShape (tree.getProperty (VQIds::shape, "sine").toString());
    else if (property == VQIds::frequency)
        frequency.store (readFloat (VQIds::frequency, 10.0f));
    else if (property == VQIds::trigger)
        attackTrigger.store (tree.getProperty (VQIds::trigger, "none").toString() == "attack");
    else if (property == VQIds::modAmount)
        modAmount.store (clampAmount (readFloat (VQIds::modAmount, 1.0f)));
}

void VQLFOModulator::setShape (const juce::String& text)
{
    const auto next = text == "saw" ? Shape::saw : text == "square" ? Shape::square : Shape::sine;
    // The shape in use again (a rebuild re-reads every attribute) keeps the oscillator and its phase.
    if (next == shape)
        return;

    std::unique_ptr<VQOscillator> built;
    if (next == Shape::saw)
        built = std::make_unique<SteppedWavetableOscillator> (wavetables.sawTables);
    else if (next == Shape::square)
        built = std::make_unique<SteppedWavetableOscillator> (wavetables.squareTables);
    else
        built = std::make_unique<WavetableOscillator> (wavetables.sineTable);
    shape = next;

    collectGarbage();
    delete pendingOscillator.exchange (built.release(), std::memory_order_acq_rel); // never adopted
}

void VQLFOModulator::collectGarbage()
{
    delete retiredOscillator.exchange (nullptr, std::memory_order_acq_rel);
}

void VQLFOModulator::prepare (double rate)
{
    sampleRate.store (rate);
}

void VQLFOModulator::applySettings() noexcept
{
    // With the return slot full the running oscillator stays until the message thread empties it.
    bool fresh = false;
    if (retiredOscillator.load (std::memory_order_acquire) == nullptr)
        if (auto* next = pendingOscillator.exchange (nullptr, std::memory_order_acq_rel))
        {
            retiredOscillator.store (oscillator.release(), std::memory_order_release);
            oscillator.reset (next);
            fresh = true;
        }

    const auto f = frequency.load (std::memory_order_relaxed);
    const auto rate = sampleRate.load (std::memory_order_relaxed);
    if (oscillator != nullptr &&
        (fresh || ! juce::exactlyEqual (f, appliedFrequency) || ! juce::exactlyEqual (rate, appliedSampleRate)))
        oscillator->setFrequency (f, (float) rate);
    appliedFrequency = f;
    appliedSampleRate = rate;
}

void VQLFOModulator::reset() noexcept
{
    if (oscillator != nullptr)
        oscillator->reset();
}

float VQLFOModulator::advance() noexcept
{
    value = oscillator != nullptr ? oscillator->getNextSample() : 0.0f;
    return value;
}

void VQLFOModulator::skip (int numSamples) noexcept
{
    if (oscillator != nullptr && numSamples > 0)
        oscillator->skip ((unsigned int) numSamples);
}

void VQLFOModulator::setSettingNow (BindingParameter parameter, float newValue) noexcept
{
    if (parameter == BindingParameter::frequency)
        frequency.store (newValue);
    else if (parameter == BindingParameter::modAmount)
        modAmount.store (clampAmount (newValue));
}
