/*
 * Produces a repeating wave by running one of three ready-made oscillators. The tree and MIDI
 * bindings only store a shape number, a frequency and an amount in atomics; applySettings()
 * compares shape, frequency and rate with those it applied last and passes on what differs.
 * advance() then reads one sample from the oscillator in use, and getOutput() scales it by
 * modAmount. No version counter is needed, as each value is compared directly.
 */
#include "engine/modulation/VQLFOModulator.h"

#include "engine/modulation/SteppedWavetableOscillator.h"
#include "engine/modulation/VQLFOWavetables.h"
#include "engine/modulation/WavetableOscillator.h"
#include "foundation/VQIdentifiers.h"

VQLFOModulator::VQLFOModulator (const VQLFOWavetables& tables, VQInstrument& model, juce::ValueTree element)
    : VQModulator (model, VQIds::lfo, -1.0, 1.0)
    , wavetables (tables)
{
    // The order must match the Shape numbers less one (sine 1, square 2, saw 3), because
    // applySettings() indexes the array that way.
    oscillators[0] = std::make_unique<WavetableOscillator> (wavetables.sineTable);
    oscillators[1] = std::make_unique<SteppedWavetableOscillator> (wavetables.squareTables);
    oscillators[2] = std::make_unique<SteppedWavetableOscillator> (wavetables.sawTables);
    initialise (std::move (element));
    // appliedShape starts as none, which shapeInUse does not hold here, so this call always picks
    // an oscillator; advance() and reset() rely on the pointer being set.
    applySettings();
    advance();
}

VQLFOModulator::~VQLFOModulator() = default;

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

VQLFOModulator::Shape VQLFOModulator::shapeFromValue (const juce::var& value) noexcept
{
    // A number is not read as a Shape's number here: 2 gives sine, not square.
    if (! value.isString())
        return Shape::sine;
    const auto text = value.toString(); // shares the text, copies nothing
    return text == "saw" ? Shape::saw : text == "square" ? Shape::square : Shape::sine;
}

void VQLFOModulator::setShape (const juce::String& text)
{
    shape = text == "saw" ? Shape::saw : text == "square" ? Shape::square : Shape::sine;
    // The audio thread reads only this atomic; shape stays with the message thread.
    shapeInUse.store ((int) shape, std::memory_order_relaxed);
}

void VQLFOModulator::prepare (double rate)
{
    sampleRate.store (rate);
}

void VQLFOModulator::applySettings() noexcept
{
    bool fresh = false;
    if (const auto next = shapeInUse.load (std::memory_order_relaxed); next != appliedShape)
    {
        // Shape 3, saw, becomes index 2. The limit keeps any other number inside the array.
        oscillator = oscillators[(size_t) juce::jlimit (1, 3, next) - 1].get();
        oscillator->reset();
        appliedShape = next;
        fresh = true;
    }

    const auto f = frequency.load (std::memory_order_relaxed);
    const auto rate = sampleRate.load (std::memory_order_relaxed);
    // An oscillator that was not in use has missed the frequency and rate changes made meanwhile,
    // so a fresh one is set even when neither differs from the last applied.
    if (fresh || ! juce::exactlyEqual (f, appliedFrequency) || ! juce::exactlyEqual (rate, appliedSampleRate))
        oscillator->setFrequency (f, (float) rate);
    appliedFrequency = f;
    appliedSampleRate = rate;
}

void VQLFOModulator::reset() noexcept
{
    oscillator->reset();
}

float VQLFOModulator::advance() noexcept
{
    value = oscillator->getNextSample();
    return value;
}

void VQLFOModulator::skip (int numSamples) noexcept
{
    // A negative count would turn into a huge unsigned one: -1 would skip 4294967295 samples.
    if (numSamples > 0)
        oscillator->skip ((unsigned int) numSamples);
}

void VQLFOModulator::setSettingNow (BindingParameter parameter, float newValue) noexcept
{
    if (parameter == BindingParameter::frequency)
        frequency.store (newValue);
    else if (parameter == BindingParameter::modAmount)
        modAmount.store (clampAmount (newValue));
    else if (parameter == BindingParameter::shape)
        shapeInUse.store (juce::jlimit ((int) Shape::sine, (int) Shape::saw, (int) newValue),
                          std::memory_order_relaxed);
}
