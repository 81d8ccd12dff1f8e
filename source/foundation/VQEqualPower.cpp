/*
 * Fades are read from a table built on first use: getEqualPowerGain turns a position into a step,
 * and getEqualPowerTableGain limits the step and reads the gain.
 */
#include "foundation/VQEqualPower.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr int lastStep = 100;

const std::array<float, lastStep + 1>& fallingTable() noexcept
{
    static const auto table = []
    {
        std::array<float, lastStep + 1> t{};
        for (int i = 0; i <= lastStep; ++i)
            t[(size_t) i] = (float) std::sqrt (1.0 - i / 100.0);
        return t;
    }();
    return table;
}
} // namespace

namespace VQEqualPower
{
float getEqualPowerTableGain (int step) noexcept
{
    return fallingTable()[(size_t) (step < 0 ? 0 : step > lastStep ? lastStep : step)];
}

float getEqualPowerGain (float position, bool falling) noexcept
{
    // Limit before converting: an out-of-range or NaN float must not reach the int conversion.
    const float scaled = position * 100.0f;
    // NaN fails the comparison and gives step 0.
    const int step = scaled > 0.0f ? (int) std::round (std::min (scaled, 100.0f)) : 0;
    // Position 0.25 is step 25: falling reads sqrt (0.75), about 0.866; rising reads entry 75,
    // 0.5.
    return getEqualPowerTableGain (falling ? step : lastStep - step);
}
} // namespace VQEqualPower
