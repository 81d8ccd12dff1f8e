#include "engine/zones/VQMPECurveSettings.h"

#include <cmath>

namespace
{
constexpr int max14Bit = 16383;

juce::NormalisableRange<double> makeExponentRange()
{
    juce::NormalisableRange<double> range (0.001, 20.0, 0.001);
    range.setSkewForCentre (1.0);
    return range;
}
} // namespace

VQMPECurveSettings::VQMPECurveSettings()
    : exponentRange (makeExponentRange())
{
}

VQMPECurveSettings::Curve VQMPECurveSettings::makeCurve (const std::atomic<float>& sensitivity,
                                                         const std::atomic<float>& low,
                                                         const std::atomic<float>& high) const noexcept
{
    // Clamped here rather than by the range, which asserts on out-of-range input; a NaN from a
    // damaged setting counts as the middle (a straight line).
    auto proportion = ((double) sensitivity.load (std::memory_order_relaxed) + 100.0) / 200.0;
    proportion = std::isnan (proportion) ? 0.5 : juce::jlimit (0.0, 1.0, proportion);
    return { exponentRange.convertFrom0to1 (proportion), (double) low.load (std::memory_order_relaxed),
             (double) high.load (std::memory_order_relaxed) };
}

double VQMPECurveSettings::apply (const Curve& curve, double x) noexcept
{
    // Clamped so a stray input cannot take a fractional power of a negative number.
    return curve.low + (curve.high - curve.low) * std::pow (juce::jlimit (0.0, 1.0, x), curve.exponent);
}

int VQMPECurveSettings::apply14Bit (const Curve& curve, int value) noexcept
{
    const auto y = apply (curve, (double) juce::jlimit (0, max14Bit, value) / (double) max14Bit) * max14Bit;
    if (! (y > 0.0)) // also NaN from a damaged minimum or maximum
        return 0;
    if (y >= (double) max14Bit)
        return max14Bit;
    // Halves to even: the default round-to-nearest mode, which the audio thread never changes.
    return (int) std::nearbyint (y);
}

float VQMPECurveSettings::mapTimbre (float value) const noexcept
{
    return (float) apply (makeCurve (timbreSensitivity, timbreMin, timbreMax), (double) value);
}

float VQMPECurveSettings::mapPressure (float value) const noexcept
{
    return (float) apply (makeCurve (pressureSensitivity, pressureMin, pressureMax), (double) value);
}

int VQMPECurveSettings::mapTimbre14Bit (int value) const noexcept
{
    return apply14Bit (makeCurve (timbreSensitivity, timbreMin, timbreMax), value);
}

int VQMPECurveSettings::mapPressure14Bit (int value) const noexcept
{
    return apply14Bit (makeCurve (pressureSensitivity, pressureMin, pressureMax), value);
}
