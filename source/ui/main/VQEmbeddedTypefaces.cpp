/*
 * Creates the typefaces and the fonts based on them from font data linked into the program, on the
 * first call to getEmbeddedTypefaces, and hands the same object to later callers.
 */
#include "ui/main/VQEmbeddedTypefaces.h"

#include <BinaryData.h>

#include <mutex>

namespace
{
juce::Typeface::Ptr makeTypeface (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

std::recursive_mutex creationLock; // recursive, so a call from inside the construction can answer null
// Read and written only while creationLock is held, so it needs no atomic.
bool underConstruction = false;
} // namespace

// The fonts are built from the typefaces, which are declared first and so initialised first.
VQEmbeddedTypefaces::VQEmbeddedTypefaces()
    : regularTypeface (makeTypeface (BinaryData::WorkSans_400Regular_ttf, BinaryData::WorkSans_400Regular_ttfSize))
    , boldTypeface (makeTypeface (BinaryData::WorkSans_700Bold_ttf, BinaryData::WorkSans_700Bold_ttfSize))
    , lightTypeface (makeTypeface (BinaryData::WorkSans_300Light_ttf, BinaryData::WorkSans_300Light_ttfSize))
    , regularFont (juce::FontOptions (regularTypeface).withStyle ("Regular"))
    , boldFont (juce::FontOptions (boldTypeface).withStyle ("Regular"))
    , plainFont (juce::FontOptions (regularTypeface).withStyle ({}).withHeight (14.0f))
{
}

VQEmbeddedTypefaces* VQEmbeddedTypefaces::getEmbeddedTypefaces()
{
    // Deliberately never deleted: fonts copied from it may outlive any shutdown order.
    static VQEmbeddedTypefaces* instance = nullptr;
    // Other threads wait here until the object is finished; the constructing thread passes, finds
    // the flag set and gets null.
    const std::lock_guard<std::recursive_mutex> lock (creationLock);
    if (instance == nullptr && ! underConstruction)
    {
        underConstruction = true;
        instance = new VQEmbeddedTypefaces();
        underConstruction = false;
    }
    return instance;
}
