/*
 * Converts loosely typed preset values to bounded numbers. toInt clamps whole numbers through
 * saturate or in double; toGain builds on toFinite, so the default replaces inf or NaN before
 * clamping.
 */
#include "foundation/VQPresetNumber.h"

#include <cmath>
#include <limits>

namespace
{
int saturate (juce::int64 value) noexcept
{
    return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
}
} // namespace

int VQPresetNumber::toInt (const juce::var& value) noexcept
{
    if (value.isInt() || value.isInt64() || value.isBool())
        return saturate ((juce::int64) value);
    if (value.isDouble())
    {
        const auto d = (double) value;
        if (! std::isfinite (d))
            return 0;
        // Clamped while still a double, because casting an out-of-range double to int is
        // undefined: 1e30 gives 2147483647, -2.9 gives -2.
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(),
                                   std::trunc (d));
    }
    if (! value.isString())
        return 0;

    auto p = value.toString().getCharPointer();
    p.incrementToEndOfWhitespace();
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    juce::int64 magnitude = 0;
    // Capping after each digit stops long texts overflowing 64 bits: "99999999999" sticks at
    // 4294967296, which saturate turns into 2147483647.
    for (; *p >= '0' && *p <= '9'; ++p)
        magnitude = juce::jmin (magnitude * 10 + (*p - '0'), (juce::int64) 1 << 32); // past int either way
    return saturate (negative ? -magnitude : magnitude);
}

double VQPresetNumber::toFinite (const juce::var& value, double defaultValue)
{
    const auto d = (double) value;
    return std::isfinite (d) ? d : defaultValue;
}

float VQPresetNumber::toGain (const juce::var& value, float defaultGain)
{
    // The default is clamped too.
    return (float) juce::jlimit ((double) -maxGain, (double) maxGain, toFinite (value, (double) defaultGain));
}
