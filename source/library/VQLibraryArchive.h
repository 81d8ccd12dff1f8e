#pragma once
#include <juce_core/juce_core.h>

// Unpacking library archives (".vqlibrary", ".zip") into the program's temporary folder and
// copying library folders. Free functions without shared state, for the file manager's opens and
// the store's installs; they block the calling thread while they read and write.

// Extracts every entry of the zip stream into folder, in archive order, replacing files of the
// same names. Fails at the first entry that is a symbolic link, is absolute, leads outside folder
// (".." steps) or cannot be written; what was extracted before it stays for the caller to remove.
// Nothing is ever written outside folder.
[[nodiscard]] bool extractZipSafely (juce::InputStream& zipStream, const juce::File& folder);

// A new folder in the program's temporary folder holding the archive's content: when the archive's
// top level is one folder (besides "__MACOSX" and ".DS_Store"), a "temp_" folder with a copy of
// that folder's content, else the extraction folder itself. An empty File (and an error in the
// log) when the archive cannot be found, read or safely unpacked. Entries that are symbolic links,
// absolute or lead outside the extraction folder fail the extraction: nothing is written outside.
[[nodiscard]] juce::File unzipLibraryToTempDir (const juce::URL& archiveUrl);

// Copies the folder tree source into target (created with its parents), replacing files of the
// same names. Symbolic links are not followed. False when source is not a folder, target cannot be
// made, or any file or folder failed to copy; what was copied stays for the caller to remove.
[[nodiscard]] bool copyDirectory (const juce::File& source, const juce::File& target);

// Where a library folder named name is installed in libraryFolder: name itself, else
// "name (0)", "name (1)", ... until no folder of that name exists.
[[nodiscard]] juce::File getBundleInstallTarget (const juce::File& libraryFolder, const juce::String& name);

// Where an unpacked archive is installed: baseName, else "baseName(2)", "baseName(3)", ... until
// nothing of that name exists.
[[nodiscard]] juce::File getArchiveInstallTarget (const juce::File& libraryFolder, const juce::String& baseName);
