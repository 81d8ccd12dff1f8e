/*
 * Turns a note's velocity into a filter cutoff and resonance. The cutoff comes from a piecewise
 * linear curve chosen by filter kind, or directly from the binding when its range is not the unit
 * range; both results are limited before they are returned.
 */
#include "engine/zones/VQVelocityFilterTables.h"

#include <juce_core/juce_core.h>

#include <array>

namespace
{
// x is the velocity and y the cutoff in Hz. Points must rise strictly in x, since interpolate()
// divides by the difference.
struct Point
{
    double x, y;
};

// The last point sits just past 1 so that velocity 1 falls inside the last segment.
constexpr std::array<Point, 7> stateVariableCurve{ { { 0.0, 140.0 },
                                                     { 0.3, 350.0 },
                                                     { 0.4, 450.0 },
                                                     { 0.5, 1100.0 },
                                                     { 0.7, 4100.0 },
                                                     { 0.9, 11000.0 },
                                                     { 1.0001, 22000.0 } } };
// Differs from the other curve only in its first two points; from 0.4 upwards they are equal.
constexpr std::array<Point, 7> onePoleCurve{ { { 0.0, 33.0 },
                                               { 0.3, 150.0 },
                                               { 0.4, 450.0 },
                                               { 0.5, 1100.0 },
                                               { 0.7, 4100.0 },
                                               { 0.9, 11000.0 },
                                               { 1.0001, 22000.0 } } };

// Same rule as a binding's table translation: the first segment that holds v, the last one closed;
// outside the table the value passes unchanged.
double interpolate (const std::array<Point, 7>& points, double v) noexcept
{
    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const auto& a = points[i];
        const auto& b = points[i + 1];
        const bool last = i + 2 == points.size();
        // A velocity of 0.6 lies halfway between 0.5 and 0.7, giving 1100 + 3000 * 0.5 = 2600 Hz.
        // A shared point such as 0.5 belongs to the segment that starts there.
        if (a.x <= v && (v < b.x || (last && v <= b.x)))
            return a.y + (b.y - a.y) * (v - a.x) / (b.x - a.x);
    }
    return v;
}
} // namespace

double VQVelocityFilterTables::tableCutoffHz (FilterKind kind, double velocity) noexcept
{
    return interpolate (kind == FilterKind::onePoleLowpass ? onePoleCurve : stateVariableCurve, velocity);
}

double VQVelocityFilterTables::cutoffHz (FilterKind kind, const BindingResponse& binding, double velocity,
                                         double highestHz) noexcept
{
    // A binding running from 0 to 1 selects the curve, which is entered with the velocity itself.
    // One that reaches 8000 supplies its own value as Hz.
    const bool unitRange = binding.atZero >= 0.0 && binding.atOne <= 1.01;
    const auto hz = unitRange ? tableCutoffHz (kind, velocity) : binding.atVelocity;
    // The inner jmax keeps the upper limit from falling below the lower one. The one-pole curve's
    // 33 Hz at velocity 0 comes out as 60.
    return juce::jlimit (60.0, juce::jmax (60.0, highestHz), hz);
}

double VQVelocityFilterTables::resonance (const BindingResponse& binding, double velocity) noexcept
{
    const auto q = binding.isDefaultTranslation ? 0.00001 + (5.0 - 0.00001) * velocity : binding.atVelocity;
    // The default line gives 0.00001 at velocity 0, which is raised to 0.01 here; velocity 1 gives
    // 5.
    return juce::jlimit (0.01, 5.0, q);
}
