#pragma once
#include <juce_core/juce_core.h>

// Unpacking zip archives and copying folder trees, shared by the library archives a user opens and
// the store's downloads. Free functions without shared state; they block the calling thread while
// they read and write.

// Extracts every entry of the zip archive read from stream into folder, in the archive's order,
// replacing files of the same names. Stops at the first entry that fails: one that is a symbolic
// link, absolute, or leads outside folder is refused before anything of it is written, so nothing
// lands outside folder. False when an entry failed; what was extracted before it stays. A stream
// that is no zip archive has no entries and extracts nothing.
[[nodiscard]] bool extractZipSafely (juce::InputStream& stream, const juce::File& folder);

// Copies the folder tree source into target (created with its parents), replacing files of the
// same names. Symbolic links are not followed. False when source is not a folder, target cannot be
// made, or any file or folder failed to copy; what was copied stays for the caller to remove.
[[nodiscard]] bool copyDirectory (const juce::File& source, const juce::File& target);
