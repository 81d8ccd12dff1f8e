/*
 * Applies the stored semitones and mix to both shifters at the start of a process call, then
 * replaces the samples one by one. The ratio is recomputed only when the semitones differ from
 * those last applied.
 */
#include "engine/effects/VQStkPitchShifter.h"

#include <stk/PitShift.h>

#include <cmath>

VQStkPitchShifter::VQStkPitchShifter()
{
    for (auto& shifter : shifters)
        shifter = std::make_unique<stk::PitShift>();
}

// The header only declares PitShift; deleting one needs the full type included here.
VQStkPitchShifter::~VQStkPitchShifter() = default;

void VQStkPitchShifter::reset() noexcept
{
    for (auto& shifter : shifters)
        shifter->clear();
}

void VQStkPitchShifter::process (juce::AudioBuffer<float>& buffer, int numChannels, int start, int count) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    // Empty before the first call, so that call sets the ratio whatever the semitones are.
    if (! appliedSemitones.has_value() || ! juce::exactlyEqual (*appliedSemitones, semitones))
    {
        // 12 semitones give 2, -24 give 0.25.
        const auto ratio = std::pow (2.0f, semitones / 12.0f);
        for (auto& shifter : shifters)
            shifter->setShift (ratio);
        appliedSemitones = semitones;
    }
    for (auto& shifter : shifters)
        shifter->setEffectMix (mix);

    for (int c = 0; c < juce::jmin (numChannels, buffer.getNumChannels()); ++c)
    {
        auto& shifter = *shifters[c == 0 ? 0 : 1];
        auto* samples = buffer.getWritePointer (c, start);
        for (int i = 0; i < count; ++i)
        {
            // An exception leaving this noexcept method would end the program. Catching it per
            // sample lets the rest of the range go on.
            try
            {
                samples[i] = (float) shifter.tick (samples[i]);
            }
            catch (...) // STK reports some faults by throwing; that sample stays dry
            {
            }
        }
    }
}
