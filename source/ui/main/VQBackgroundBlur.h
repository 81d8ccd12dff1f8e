#pragma once
#include <juce_graphics/juce_graphics.h>

// The backdrop behind the performance panel: a heavy blur of the preset's background image and a
// fade of the sharp copy's lower edge. Integer arithmetic throughout, so results are exact and
// repeatable. Message thread (each runs once per new image).

// Stack Blur of radius 100 in place: rows first, then columns; edges repeat the outermost pixel.
// ARGB (premultiplied bytes as they are), RGB and single-channel images; other formats are left alone.
void stackBlur (juce::Image& image);

// Fades the lowest 200 rows of an image shorter than the screen: row height - 200 + i keeps
// (200 - i) / 200 of its opacity. RGB images have no opacity and are left alone.
void fadeLowerEdge (juce::Image& image, int screenHeight);
