#pragma once
#include <juce_core/juce_core.h>

#include "foundation/VQResult.h"

// The program's own folders and the searches the browsers and the file manager run over folder
// trees. Free functions without shared state; safe on any thread. The roots come from
// VQPlatformFolders (the user's application data and the system's temporary folder).

// APPDATA/Quorvanty/Vantelmorrick, created when missing; when it cannot be created or written,
// the product folder below. Settings files and the default sample-library folder follow it.
[[nodiscard]] juce::File getAppDataFolder();

// APPDATA/Vantelmorrick: the fall-back application-data folder and the log folder. Creates nothing.
[[nodiscard]] juce::File getProductAppDataFolder();

// getAppDataFolder()/Sample Libraries. Creates nothing.
[[nodiscard]] juce::File getDefaultSampleLibraryFolder();

// TEMP/Vantelmorrick, created when missing; TEMP itself when that name is taken by a file or
// cannot be created.
[[nodiscard]] juce::File getTempFolder();

// getTempFolder()/Images, created when missing; an empty File (and a logged error) when it
// cannot be created.
[[nodiscard]] juce::File getThumbnailFolder();

// A folder "temp_<random hex>" in getTempFolder() that does not exist yet. Creates nothing, so
// another caller may take the name first: to use the folder, call createTempExtractionFolder().
[[nodiscard]] juce::File getUniqueTempSubfolder();

// Creates a fresh, empty folder in getTempFolder() that no other caller has been given.
[[nodiscard]] VQResult<juce::File> createTempExtractionFolder();

// The files or the folders (kind) in folder whose names match a pattern of the list, then those
// of its sub-folders down to depth levels (0: the folder's own children only). Patterns are
// wildcards ("*", "?"; letter case ignored) separated by ",", ";" or "|"; a part in double quotes
// is one pattern. Names beginning with "." are skipped, and so is everything inside such folders.
// Results go pattern by pattern for each folder, then sub-folder by sub-folder; a missing folder
// gives nothing.
[[nodiscard]] juce::Array<juce::File> findFilesRecursively (const juce::File& folder, int depth,
                                                            juce::File::TypesOfFileToFind kind,
                                                            const juce::String& patterns);

// Presets, products, libraries, bundles and zip archives in folder down to depth levels, with
// each library folder (a folder named *.vqbundle, or one holding a file VQLibraryInfo.xml) listed
// once in place of everything found inside it.
[[nodiscard]] juce::Array<juce::File> findPresetsAndLibraries (const juce::File& folder, int depth);
