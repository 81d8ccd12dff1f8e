/*
 * Reads dotted version text into three integers and compares versions by those numbers, so "1.10"
 * ranks above "1.9" although it sorts below it as text. Each comparison builds two temporary
 * values from the texts and keeps nothing between calls.
 */
#include "foundation/VQVersion.h"

#include <limits>

namespace
{
// atol's reading of one piece, saturating at the range of int.
int readVersionPiece (const juce::String& piece)
{
    auto p = piece.getCharPointer();
    while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (p.getAndAdvance() == '-');

    juce::int64 value = 0;
    // One above the int maximum: a minus sign can then reach the int minimum, and value * 10 stays
    // well inside 64 bits however many digits follow.
    constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;
    while (! p.isEmpty() && juce::CharacterFunctions::isDigit (*p))
    {
        value = juce::jmin (limit, value * 10 + (juce::int64) (p.getAndAdvance() - '0'));
    }

    if (negative)
        return (int) juce::jmax ((juce::int64) std::numeric_limits<int>::min(), -value);
    return (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), value);
}
} // namespace

VersionNumber::VersionNumber (const juce::String& text)
{
    if (text.isEmpty())
        return;

    juce::StringArray pieces;
    int start = 0;
    for (;;)
    {
        const auto dot = text.indexOfChar (start, '.');
        // Added before the test for the end, so the text after the last dot counts even when
        // empty: "2." gives "2" and "", read as 2 and 0.
        pieces.add (text.substring (start, dot < 0 ? text.length() : dot));
        if (dot < 0 || pieces.size() >= 3)
            break;
        start = dot + 1;
    }

    int* const parts[] = { &major, &minor, &patch };
    for (int i = 0; i < pieces.size() && i < 3; ++i)
        *parts[i] = readVersionPiece (pieces[i]);
}

juce::String VersionNumber::toString() const
{
    return juce::String (major) + "." + juce::String (minor) + "." + juce::String (patch);
}

bool VQVersion::isVersionNewer (const juce::String& version, const juce::String& reference)
{
    return VersionNumber (version) > VersionNumber (reference);
}

bool isVersionNewerThanCurrent (const juce::String& version)
{
    return VQVersion::isVersionNewer (version, VQVersion::programVersion);
}
