#pragma once
#include <juce_core/juce_core.h>

#include "foundation/VQVersion.h"

// The library description file "VQLibraryInfo.xml" that lies directly in a library folder, and the
// tests of what makes a folder a sample library. Free functions without shared state; any thread.
//
// The file is one element <VantelmorrickLibraryInfo name="..." productId="..." coverArt="..."
// version="1.2.0"/>; other attributes and children already in it stay when it is rewritten.

namespace VQLibraryInfo
{
inline constexpr const char* fileName = "VQLibraryInfo.xml";
inline constexpr const char* rootTag = "VantelmorrickLibraryInfo";
} // namespace VQLibraryInfo

// True for a folder that directly holds a file (not a folder) "VQLibraryInfo.xml", and for any
// path whose extension is ".vqlibrary" or ".vqbundle" (letter case ignored; it need not exist).
[[nodiscard]] bool isSampleLibrary (const juce::File& file);

// True for an existing folder that directly holds a file "VQLibraryInfo.xml" or at least one
// "*.vqpreset" file.
[[nodiscard]] bool isLibraryFolder (const juce::File& folder);

// Writes the description file of folder (which must exist as a folder or be named *.vqbundle):
// name always; productId when not empty; coverArt, the cover file's path relative to the folder,
// when coverArtUrl is a local file; version when not 0.0.0. Values not written keep what the file
// holds. The framework's default XML format (declaration, lines wrapped at 60, CR LF). A file that
// already holds exactly that text is left untouched. False (and an error in the log) when the
// file cannot be written.
bool writeLibraryInfo (const juce::File& folder, const juce::String& name, const juce::String& productId,
                       const juce::URL& coverArtUrl, const VersionNumber& version);

// Reads folder's description file into the values present in it; the others, and all of them when
// there is no description file, stay as they are. coverArt is taken only when it names a file
// inside the folder (a description file cannot point outside its library).
void readLibraryInfo (const juce::File& folder, juce::String& name, juce::String& productId, juce::URL& coverArtUrl,
                      VersionNumber& version);
