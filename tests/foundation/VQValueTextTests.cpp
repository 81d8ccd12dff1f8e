#include <gtest/gtest.h>

#include "foundation/VQValueText.h"

#include <algorithm>
#include <cmath>
#include <limits>

TEST (VQValueText, noteTextsReadAsNamesOrIntegers)
{
    struct Case
    {
        const char* text;
        int note;
    };
    for (const auto& c : { Case{ "C3", 60 }, Case{ "c3", 60 }, Case{ "c#3", 61 }, Case{ "A-1", 21 }, Case{ "C-2", 0 },
                           Case{ "C", 36 }, Case{ "G9", 139 }, Case{ "e5", 88 }, Case{ " C3 ", 60 }, Case{ "B2", 59 },
                           // Sharps only, and the sharp must touch the letter.
                           Case{ "Db3", -1 }, Case{ "B#2", -1 }, Case{ "E#2", -1 }, Case{ "c #3", -1 },
                           // No note letter: the leading integer, 0 when there is none.
                           Case{ "64", 64 }, Case{ " 60", 60 }, Case{ "-5", -5 }, Case{ "+7", 7 }, Case{ "H3", 0 },
                           Case{ "", 0 }, Case{ "12xyz", 12 },
                           // A letter anywhere makes it a name; a leading digit still reads as a number.
                           Case{ "12abc", 12 }, Case{ "99999999999", std::numeric_limits<int>::max() },
                           Case{ "C99999999999", std::numeric_limits<int>::max() } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (VQValueText::parseNoteNumber (c.text), c.note);
    }
}

TEST (VQValueText, noteNameReaderDoesNotSkipLeadingSpaceBeforeDigits)
{
    // Only the number reader skips leading spaces: as a name, " 60" is the empty name.
    EXPECT_EQ (VQValueText::parseNoteName (" 60"), -1);
    EXPECT_EQ (VQValueText::parseNoteName ("-1"), -1);
    EXPECT_EQ (VQValueText::parseNoteName ("60"), 60);
    EXPECT_EQ (VQValueText::parseNoteName ("a#"), 46);
}

TEST (VQValueText, decibelTextsBecomeLinearGains)
{
    struct Case
    {
        const char* text;
        double gain;
    };
    for (const auto& c :
         { Case{ "-6dB", std::pow (10.0, -0.3) }, Case{ " -3 dB", std::pow (10.0, -0.15) }, Case{ "0dB", 1.0 },
           Case{ "dB", 1.0 }, Case{ "24dB", std::pow (10.0, 1.2) }, Case{ "30dB", std::pow (10.0, 1.2) },
           Case{ "-99dB", std::pow (10.0, -4.95) }, Case{ "-100dB", 0.0 }, Case{ "-120 dB", 0.0 },
           // The number ends at the first "dB" in any letter case.
           Case{ "-6db dB", std::pow (10.0, -0.3) },
           // Without "dB" in exactly this case: a linear gain, unclamped.
           Case{ "0.5", 0.5 }, Case{ "2", 2.0 }, Case{ "-6DB", -6.0 }, Case{ "-6db", -6.0 }, Case{ "", 0.0 },
           Case{ "loud", 0.0 },
           // Texts that parse as NaN would poison every gain stage downstream.
           Case{ "nan", 0.0 }, Case{ "nandB", 0.0 } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_NEAR (VQValueText::decibelTextToGain (c.text), c.gain, 1.0e-12 * std::max (1.0, c.gain));
    }
}

TEST (VQValueText, coloursAreOpaqueOnlyInHashRgbForm)
{
    struct Case
    {
        const char* text;
        juce::uint32 argb;
    };
    for (const auto& c : { Case{ "#00FF00", 0xFF00FF00 }, Case{ "#00ff00", 0xFF00FF00 }, Case{ "#FF0000", 0xFFFF0000 },
                           Case{ "#80FF0000", 0x80FF0000 }, Case{ "FF0000", 0x00FF0000 },
                           Case{ "00FFFFFF", 0x00FFFFFF }, Case{ "#FFF", 0x00000FFF }, Case{ "123456789", 0x23456789 },
                           Case{ "#GG0000", 0x00FF0000 }, Case{ "", 0x00000000 } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (VQValueText::parseColour (c.text).getARGB(), c.argb);
    }
}

TEST (VQValueText, justificationWordsCombineExactly)
{
    struct Case
    {
        const char* vertical;
        const char* horizontal;
        int flags;
    };
    for (const auto& c :
         { Case{ "top", "left", 9 }, Case{ "top", "right", 10 }, Case{ "top", "", 12 }, Case{ "bottom", "left", 17 },
           Case{ "bottom", "right", 18 }, Case{ "bottom", "centre", 20 }, Case{ "middle", "left", 33 },
           Case{ "", "right", 34 }, Case{ "", "", 36 }, Case{ "Top", "Left", 36 }, Case{ "TOP", "right", 34 } })
    {
        SCOPED_TRACE (juce::String (c.vertical) + "/" + c.horizontal);
        EXPECT_EQ (VQValueText::parseJustification (c.vertical, c.horizontal).getFlags(), c.flags);
    }
}
