#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The LFO waveforms: one sine table and sets of nine saw and square tables of halving length, so a
// fast LFO can read a short, coarse table. The sampler builds one instance at construction (message
// thread) and every LFO oscillator reads it without locks; nothing changes it afterwards.
// Each table of N points holds N + 1 samples: the last repeats the first so interpolation at the
// end of a period reads a valid neighbour.
class VQLFOWavetables
{
public:
    static constexpr int wavetableSize = 1024;
    static constexpr int numSteppedTables = 9; // 1024, 512, ... 4 points
    using TableSet = std::array<juce::AudioBuffer<float>, numSteppedTables>;

    VQLFOWavetables();

    [[nodiscard]] static juce::AudioBuffer<float> createSineTable (int numPoints);
    [[nodiscard]] static juce::AudioBuffer<float> createSawTable (int numPoints); // pi/2 down to just above -pi/2
    [[nodiscard]] static juce::AudioBuffer<float> createSquareTable (int numPoints);

    // Points in a table (its sample count less the guard sample).
    [[nodiscard]] static int numPointsOf (const juce::AudioBuffer<float>& table) noexcept
    {
        return table.getNumSamples() - 1;
    }

    const juce::AudioBuffer<float> sineTable;
    const TableSet sawTables;
    const TableSet squareTables;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQLFOWavetables)
};
