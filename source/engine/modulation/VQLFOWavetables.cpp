#include "engine/modulation/VQLFOWavetables.h"

#include <cmath>

namespace
{
template <typename Shape> juce::AudioBuffer<float> createTable (int numPoints, Shape shape)
{
    jassert (numPoints > 0); // a table needs at least one point
    juce::AudioBuffer<float> table (1, numPoints + 1);
    auto* data = table.getWritePointer (0);

    // The phase is accumulated, not computed per index: that fixes on which side of pi the middle
    // samples fall, and with it the exact balance of the square tables.
    const double step = juce::MathConstants<double>::twoPi / (double) numPoints;
    double x = 0.0;
    for (int i = 0; i < numPoints; ++i)
    {
        data[i] = (float) shape (x);
        x += step;
    }
    data[numPoints] = data[0];
    return table;
}

template <typename Create> VQLFOWavetables::TableSet createSet (Create create)
{
    VQLFOWavetables::TableSet set;
    for (size_t j = 0; j < set.size(); ++j)
        set[j] = create (VQLFOWavetables::wavetableSize >> j);
    return set;
}
} // namespace

VQLFOWavetables::VQLFOWavetables()
    : sineTable (createSineTable (wavetableSize))
    , sawTables (createSet (&createSawTable))
    , squareTables (createSet (&createSquareTable))
{
}

juce::AudioBuffer<float> VQLFOWavetables::createSineTable (int numPoints)
{
    return createTable (numPoints, [] (double x) { return std::sin (x); });
}

juce::AudioBuffer<float> VQLFOWavetables::createSawTable (int numPoints)
{
    return createTable (numPoints, [] (double x) { return juce::MathConstants<double>::halfPi - x / 2.0; });
}

juce::AudioBuffer<float> VQLFOWavetables::createSquareTable (int numPoints)
{
    return createTable (numPoints, [] (double x) { return x < juce::MathConstants<double>::pi ? 1.0 : -1.0; });
}
