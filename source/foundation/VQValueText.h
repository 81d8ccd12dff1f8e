#pragma once
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>

// Readers of the value texts stored in preset attributes: note names, decibel texts, colours and
// alignment words. Their rules are part of the preset format, so stored presets depend on every
// detail (C3 is 60, sharps only, "dB" matched with its letter case). None of them fails: text that
// holds no number reads as 0, an unknown note name as -1, an unknown word as the centred case.
// Stateless; safe on any thread.
namespace VQValueText
{
// Index = pitch class. There are no flat names: "Db3" is not a note.
inline constexpr std::array<const char*, 12> noteNames{
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"
};

// A note name when the text holds any of a-g or A-G, otherwise a leading decimal integer.
[[nodiscard]] int parseNoteNumber (const juce::String& text);

// Name, optional sharp and octave ("C3" is 60, "A-1" is 21, "C" alone is 36); -1 for a name not in
// noteNames. Not limited to the MIDI range. A text that starts with a digit or "-" is read as an
// integer.
[[nodiscard]] int parseNoteName (const juce::String& text);

// Text holding "dB" (this letter case) is decibels, limited to -100..24, with -100 giving 0;
// anything else is a linear gain as written, unclamped. Allocates nothing (the audio thread uses it).
[[nodiscard]] double decibelTextToGain (const juce::String& text);

// The general number format with up to six significant digits and no trailing zeros, in the
// classic locale whatever the user's ("-6.0206", "0", "1e+06").
[[nodiscard]] juce::String formatGeneralNumber (double value);

// The gain as decibel text in that format, at least -100 ("-6.0206dB" for 0.5, "-100dB" for 0).
[[nodiscard]] juce::String gainToDecibelText (double gain);

// "#RRGGBB" is opaque; any other text is read as hexadecimal ARGB, so "FF0000" has alpha 0.
[[nodiscard]] juce::Colour parseColour (const juce::String& text);

// "top" / "bottom" / anything else, and "left" / "right" / anything else, compared exactly.
[[nodiscard]] juce::Justification parseJustification (const juce::String& vertical, const juce::String& horizontal);
} // namespace VQValueText
