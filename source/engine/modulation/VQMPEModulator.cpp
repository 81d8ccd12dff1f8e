/*
 * Smooths a note's input with two linear ramps, one for rising and one for falling. setInput()
 * gives both ramps the new target, and advance() follows the one that leads from the output
 * towards the input. Smoothing times and rate reach the ramps through applySettings(), which acts
 * only when settingsVersion has changed, since resizing a ramp ends its glide.
 */
#include "engine/modulation/VQMPEModulator.h"

#include "foundation/VQIdentifiers.h"

#include <cmath>

VQMPEModulator::VQMPEModulator (VQInstrument& model, const juce::Identifier& type, juce::ValueTree element)
    : VQModulator (model, type, 0.0, 1.0)
{
    initialise (std::move (element));
    applySettings();
    advance();
}

// Has no reset() of its own to clear started, so only the very first input is jumped to.
VQMPEPressureModulator::VQMPEPressureModulator (VQInstrument& model, juce::ValueTree element)
    : VQMPEModulator (model, VQIds::mpePressure, std::move (element))
{
}

VQMPETimbreModulator::VQMPETimbreModulator (VQInstrument& model, juce::ValueTree element)
    : VQMPEModulator (model, VQIds::mpeTimbre, std::move (element))
{
}

std::vector<juce::Identifier> VQMPEModulator::getPropertyNames() const
{
    return { VQIds::fallingSmoothingTime, VQIds::modAmount, VQIds::risingSmoothingTime };
}

void VQMPEModulator::readProperty (const juce::Identifier& property)
{
    // Milliseconds become seconds: 250 is stored as 0.25.
    if (property == VQIds::risingSmoothingTime)
        risingSeconds.store (readFloat (property, 0.0f) / 1000.0f);
    else if (property == VQIds::fallingSmoothingTime)
        fallingSeconds.store (readFloat (property, 0.0f) / 1000.0f);
    else if (property == VQIds::modAmount)
        modAmount.store (clampAmount (readFloat (property, 1.0f)));
    else
        return;
    settingsVersion.fetch_add (1, std::memory_order_release);
}

void VQMPEModulator::prepare (double rate)
{
    sampleRate.store (rate);
    settingsVersion.fetch_add (1, std::memory_order_release);
}

void VQMPEModulator::applySettings() noexcept
{
    const auto version = settingsVersion.load (std::memory_order_acquire);
    if (version == appliedVersion)
        return;
    appliedVersion = version;

    const auto rate = sampleRate.load (std::memory_order_relaxed);
    const auto steps = [rate] (const std::atomic<float>& seconds)
    {
        // Whole samples per ramp: 0.25 s at 44100 Hz gives 11025 steps. An infinite or undefined
        // product gives 0, which makes the ramp jump straight to its target.
        const auto n = std::floor (rate * (double) seconds.load (std::memory_order_relaxed));
        return std::isfinite (n) ? (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max(), n) : 0;
    };
    // A new length stops the ramp at its target.
    rising.reset (steps (risingSeconds));
    falling.reset (steps (fallingSeconds));
}

void VQMPEModulator::setInput (float newInput) noexcept
{
    input = newInput;
    // With both ramps already standing at the input, the next advance() returns it at once,
    // whichever way it lies.
    if (! started)
    {
        rising.setCurrentAndTargetValue (newInput);
        falling.setCurrentAndTargetValue (newInput);
        started = true;
        return;
    }
    // Giving a ramp the target it already has does not restart it, so a steady input can be fed
    // repeatedly during a glide.
    rising.setTargetValue (newInput);
    falling.setTargetValue (newInput);
}

float VQMPEModulator::advance() noexcept
{
    // Each direction follows its own ramp; the other one is parked on the output so that a turn
    // starts from where the value is.
    if (input > output)
    {
        output = rising.getNextValue();
        falling.setCurrentAndTargetValue (output);
    }
    if (output > input)
    {
        output = falling.getNextValue();
        rising.setCurrentAndTargetValue (output);
    }
    // On arrival, or when the input comes back to the output, both ramps stop here and the next
    // move starts from this value.
    if (juce::exactlyEqual (output, input))
    {
        rising.setCurrentAndTargetValue (output);
        falling.setCurrentAndTargetValue (output);
    }
    return output;
}

void VQMPEModulator::skip (int numSamples) noexcept
{
    // Goes sample by sample because the ramp to follow is chosen anew at each step; output stays
    // current as well.
    for (int i = 0; i < numSamples; ++i)
        advance();
}
