/*
 * Turns the texts of preset attributes into numbers, colours and alignments, and writes numbers
 * and gains back as text. A note text passes a letter test that picks the name reader, which
 * itself falls back to the integer reader when a digit or minus comes first. Integers are worked
 * out in 64 bits and narrowed at the end, so oversized input saturates instead of wrapping.
 */
#include "foundation/VQValueText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace
{
int saturateToInt (int64_t value) noexcept
{
    return (int) juce::jlimit<int64_t> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
}

bool isCSpace (juce::juce_wchar c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads like the C library's atol: leading white space, an optional sign, decimal digits up to the
// first other character, 0 when there are none. Saturates instead of overflowing.
int readLeadingInteger (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    while (isCSpace (*p))
        ++p;

    const bool isNegative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    int64_t magnitude = 0;
    // One above the int maximum, so that negation can reach the int minimum exactly. Clamping at
    // each digit also keeps the product inside 64 bits: "99999999999" stops at 2147483648 and
    // reads as 2147483647, or as -2147483648 with a minus sign.
    constexpr int64_t limit = int64_t (std::numeric_limits<int>::max()) + 1;
    for (; *p >= '0' && *p <= '9'; ++p)
        magnitude = std::min (limit, magnitude * 10 + (*p - '0'));

    return saturateToInt (isNegative ? -magnitude : magnitude);
}
} // namespace

namespace VQValueText
{
int parseNoteNumber (const juce::String& text)
{
    // "60 dB" takes the name path because of its letters, and still reads as 60 there because it
    // starts with a digit.
    if (text.containsAnyOf ("abcdefgABCDEFG"))
        return parseNoteName (text);
    return readLeadingInteger (text);
}

int parseNoteName (const juce::String& text)
{
    const int octaveStart = text.indexOfAnyOf ("0123456789-");
    if (octaveStart == 0)
        return readLeadingInteger (text);

    juce::String name = text;
    int64_t octaveTerm = 3;
    if (octaveStart > 0)
    {
        name = text.substring (0, octaveStart);
        // Octave -2 starts at 0, so "C#3" is 1 + 12 * 5 = 61. The sum is 64-bit because the octave
        // itself may already sit at the int limit.
        octaveTerm = int64_t (readLeadingInteger (text.substring (octaveStart))) + 2;
    }

    name = name.trim().toUpperCase();
    for (size_t index = 0; index < noteNames.size(); ++index)
        if (name == noteNames[index])
            return saturateToInt (int64_t (index) + 12 * octaveTerm);

    return -1;
}

double decibelTextToGain (const juce::String& text)
{
    if (! text.contains ("dB"))
    {
        const double gain = text.getDoubleValue();
        return std::isnan (gain) ? 0.0 : gain; // "nan" parses; it must never reach a gain stage
    }

    // The number ends where "dB" begins, so it reads from the whole text, which allocates nothing.
    const double decibels = text.getDoubleValue();
    if (! (decibels > -100.0)) // also catches NaN
        return 0.0;
    // Amplitude decibels, 20 per factor of ten: "6dB" gives about 1.995, and anything above 24
    // gives about 15.85.
    return std::pow (10.0, std::min (decibels, 24.0) * 0.05);
}

juce::String formatGeneralNumber (double value)
{
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out << std::setprecision (6) << value;
    return out.str();
}

juce::String gainToDecibelText (double gain)
{
    // A logarithm needs a positive argument, so zero, negative and NaN gains take the floor
    // directly.
    const auto decibels = gain > 0.0 ? std::max (-100.0, 20.0 * std::log10 (gain)) : -100.0;
    return formatGeneralNumber (decibels) + "dB";
}

juce::Colour parseColour (const juce::String& text)
{
    // "#FF8000" becomes "FFFF8000": the added pair is the alpha byte.
    const bool isOpaqueRgb = text.startsWithChar ('#') && text.length() == 7;
    const auto argbText = isOpaqueRgb ? "FF" + text.substring (1) : text;
    return juce::Colour ((juce::uint32) argbText.getHexValue32());
}

juce::Justification parseJustification (const juce::String& vertical, const juce::String& horizontal)
{
    const int verticalFlag = vertical == "top"      ? juce::Justification::top
                             : vertical == "bottom" ? juce::Justification::bottom
                                                    : juce::Justification::verticallyCentred;
    const int horizontalFlag = horizontal == "left"    ? juce::Justification::left
                               : horizontal == "right" ? juce::Justification::right
                                                       : juce::Justification::horizontallyCentred;
    return juce::Justification (verticalFlag | horizontalFlag);
}
} // namespace VQValueText
