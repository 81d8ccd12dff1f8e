/*
 * Plays one waveform from tables of several lengths: construction starts on the longest, and
 * setFrequency() switches table, rescales the phase and sets the step by which getNextSample() and
 * skip() move.
 */
#include "engine/modulation/SteppedWavetableOscillator.h"

#include <cmath>

SteppedWavetableOscillator::SteppedWavetableOscillator (const VQLFOWavetables::TableSet& tableSet)
    : tables (&tableSet)
    , table (tableSet[0].getReadPointer (0))
    , tableLength (VQLFOWavetables::numPointsOf (tableSet[0]))
{
}

void SteppedWavetableOscillator::setFrequency (float newFrequency, float newSampleRate) noexcept
{
    if (juce::exactlyEqual (newFrequency, frequency) && juce::exactlyEqual (newSampleRate, sampleRate))
        return;
    frequency = newFrequency;
    sampleRate = newSampleRate;

    // A reversed LFO has the same period as a forward one, so it reads the same table.
    const auto samplesPerPeriod = sampleRate / std::abs (frequency);
    int chosen = 0; // also for a standing LFO (infinite period)
    constexpr int lastTable = VQLFOWavetables::numSteppedTables - 1;
    // Goes from the shortest table up to the first that is too long and takes the one before it.
    // At 44100 Hz, a 100 Hz LFO has a period of 441 samples: 512 points are too many, so 256 are
    // used. If even 4 points are too many, the shortest table still serves.
    for (int j = lastTable; j >= 0; --j)
    {
        if ((float) VQLFOWavetables::numPointsOf ((*tables)[(size_t) j]) > samplesPerPeriod)
        {
            chosen = std::min (j + 1, lastTable);
            break;
        }
    }

    const auto& chosenTable = (*tables)[(size_t) chosen];
    const auto chosenLength = VQLFOWavetables::numPointsOf (chosenTable);
    if (chosenLength != tableLength)
    {
        // Position 512 of 1024 becomes 128 of 256, still half a period.
        phase = wrapPhase ((double) phase * chosenLength / tableLength, chosenLength);
        tableLength = chosenLength;
    }
    table = chosenTable.getReadPointer (0);

    increment = incrementFor (tableLength, frequency, sampleRate);
}
