#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// One 101-point segment shape of the envelope, rising from 0 at t = 0 to 1 at t = 1. Filled once
// with pow() at construction so the per-sample path is a table lookup. Immutable afterwards.
class CurveTable
{
public:
    enum class Kind : uint8_t
    {
        mirrored = 0, // the concave counterpart of the direct shape
        direct = 1    // convex when base > 1, the straight line when base == 1
    };

    static constexpr int numPoints = 101;

    CurveTable (float base, Kind kind);

    // Linear interpolation between the points; t is clamped to 0 .. 1.
    [[nodiscard]] float getValue (float t) const noexcept
    {
        const auto pos = (t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f) * (float) (numPoints - 1);
        const auto i = (int) pos;
        const auto next = i + 1 < numPoints ? points[(std::size_t) i + 1] : points[(std::size_t) i];
        return points[(std::size_t) i] + (next - points[(std::size_t) i]) * (pos - (float) i);
    }

private:
    float base;
    float range = 10.0f; // the exponent runs from -1 to range - 1
    std::array<float, numPoints> points{};
    Kind kind;
};
