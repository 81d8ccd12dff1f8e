#pragma once
#include <juce_graphics/juce_graphics.h>

// The Work Sans faces built into the program, made once on first use and kept for the whole
// process. Readers copy a font and set the height and style flags they need on the copy.
// getEmbeddedTypefaces may be called from any thread; the fonts are only read afterwards.
class VQEmbeddedTypefaces
{
public:
    // Never null once constructed. Null only for a call made from inside the construction itself,
    // which would otherwise wait on its own lock.
    [[nodiscard]] static VQEmbeddedTypefaces* getEmbeddedTypefaces();

    juce::Typeface::Ptr regularTypeface, boldTypeface, lightTypeface;
    juce::Font regularFont;
    juce::Font boldFont;
    juce::Font plainFont;

private:
    VQEmbeddedTypefaces();

    JUCE_DECLARE_NON_COPYABLE (VQEmbeddedTypefaces) // no leak detector: it lives past shutdown on purpose
};
