/*
 * Compares a second of sine output with std::sin, sample by sample, for fast, reversed and slow
 * playback.
 */
#include <gtest/gtest.h>

#include "engine/modulation/VQLFOWavetables.h"
#include "engine/modulation/WavetableOscillator.h"

TEST (WavetableOscillator, sineRunsAtItsFrequencyForwardsAndBackwards)
{
    const VQLFOWavetables tables;
    for (float f : { 441.0f, -441.0f, 2.5f })
    {
        SCOPED_TRACE (f);
        WavetableOscillator osc (tables.sineTable);
        osc.setFrequency (f, 44100.0f);
        double worst = 0.0;
        for (int n = 0; n < 44100; ++n)
        {
            // Calculated afresh from n, so the reference gathers no error while the oscillator's
            // own phase steps add theirs up.
            const auto expected = std::sin (juce::MathConstants<double>::twoPi * (double) f * n / 44100.0);
            worst = std::max (worst, std::abs (osc.getNextSample() - expected));
        }
        EXPECT_LT (worst, 5.0e-3) << "a fraction of a degree after a second of float phase steps";
    }
}
