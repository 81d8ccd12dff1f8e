/*
 * Turns a raw note-on velocity into the one the user's curve asks for. mapVelocity works in 0..1
 * through fixed stages: drive, compression, output range, then random spread, each fed by the one
 * before. The constructor tabulates both compression curves once, so a note costs lookups, while
 * the settings are loaded afresh at every call.
 */
#include "engine/zones/VQVelocitySettings.h"

#include "foundation/VQShapingTables.h"

#include <cmath>

namespace
{
constexpr size_t curvePoints = 1024;

// The halves are split because pow of a negative base with exponent 0.2 is NaN. 0.75 gives 0.5 +
// 0.758 / 1.74, about 0.94.
float pushFromMiddle (float x)
{
    return x > 0.5f ? 0.5f + std::pow (x - 0.5f, 0.2f) / 1.74f : 0.5f - std::pow (0.5f - x, 0.2f) / 1.74f;
}

float pullToMiddle (float x)
{
    return (float) (std::pow ((double) ((x - 0.5f) * 1.74f), 5.0) + 0.5);
}
} // namespace

VQVelocitySettings::VQVelocitySettings()
    : positiveCompressionCurve (pushFromMiddle, 0.0f, 1.0f, curvePoints)
    , negativeCompressionCurve (pullToMiddle, 0.0f, 1.0f, curvePoints)
{
}

int VQVelocitySettings::mapVelocity (int velocity) const noexcept
{
    auto x = (float) juce::jlimit (0, 127, velocity) / 127.0f;

    // Settings come from files and hosts: out-of-range (or NaN) amounts must not bend the curve
    // outside 0 .. 1. A NaN fails both tests below and leaves its stage out.
    const auto d = juce::jlimit (-1.0f, 1.0f, drive.load (std::memory_order_relaxed));
    if (d > 0.0f)
    {
        x = d * VQShapingTables::tanhTable() (5.0f * x) + (1.0f - d) * x;
    }
    else if (d < 0.0f)
    {
        // atanh is infinite at 1, so its input stops at 0.999.
        const auto h = VQShapingTables::atanhTable() (juce::jlimit (0.001f, 0.999f, x)) / 5.0f;
        x = (1.0f + d) * x - d * juce::jlimit (0.0f, 1.0f, h);
    }

    const auto c = juce::jlimit (-1.0f, 1.0f, compression.load (std::memory_order_relaxed));
    if (c > 0.0f)
        x = c * positiveCompressionCurve (x) + (1.0f - c) * x;
    else if (c < 0.0f)
        x = (1.0f + c) * x - c * negativeCompressionCurve (x);

    const auto low = outLow.load (std::memory_order_relaxed);
    const auto high = outHigh.load (std::memory_order_relaxed);
    auto g = (float) low / 127.0f + (float) (high - low) / 127.0f * x;

    if (const auto spread = juce::jlimit (0, 64, random.load (std::memory_order_relaxed)); spread > 0)
    {
        const auto u = juce::Random::getSystemRandom().nextFloat();
        g = juce::jlimit (0.0f, 1.0f, g + (float) spread / 127.0f * (2.0f * u - 1.0f));
    }

    const auto scaled = 127.0f * g;
    // The fraction is dropped: 63.9 gives 63. A NaN fails the test and gives 0.
    return scaled > 0.0f ? (int) std::min (scaled, 127.0f) : 0;
}
