#pragma once
#include <juce_core/juce_core.h>

#include "foundation/VQArchiveFiles.h"

// Unpacking library archives (".vqlibrary", ".zip") into the program's temporary folder and
// copying library folders. Free functions without shared state, for the file manager's opens and
// the store's installs; they block the calling thread while they read and write.

// A new folder in the program's temporary folder holding the archive's content: when the archive's
// top level is one folder (besides "__MACOSX" and ".DS_Store"), a "temp_" folder with a copy of
// that folder's content, else the extraction folder itself. An empty File (and an error in the
// log) when the archive cannot be found, read or safely unpacked. Entries that are symbolic links,
// absolute or lead outside the extraction folder fail the extraction: nothing is written outside.
[[nodiscard]] juce::File unzipLibraryToTempDir (const juce::URL& archiveUrl);

// Where a library folder named name is installed in libraryFolder: name itself, else
// "name (0)", "name (1)", ... until no folder of that name exists.
[[nodiscard]] juce::File getBundleInstallTarget (const juce::File& libraryFolder, const juce::String& name);

// Where an unpacked archive is installed: baseName, else "baseName(2)", "baseName(3)", ... until
// nothing of that name exists.
[[nodiscard]] juce::File getArchiveInstallTarget (const juce::File& libraryFolder, const juce::String& baseName);
