/*
 * Reads channel 0 of a shared table and turns a frequency into the per-sample step that both
 * sampling and skipping advance by.
 */
#include "engine/modulation/WavetableOscillator.h"

#include "engine/modulation/VQLFOWavetables.h"

WavetableOscillator::WavetableOscillator (const juce::AudioBuffer<float>& tableToRead)
    : table (tableToRead.getReadPointer (0))
    , tableLength (VQLFOWavetables::numPointsOf (tableToRead))
{
}

void WavetableOscillator::setFrequency (float frequency, float sampleRate) noexcept
{
    increment = incrementFor (tableLength, frequency, sampleRate);
}
