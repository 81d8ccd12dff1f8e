#pragma once
#include "processor/VQLibraryAccess.h"

// The file manager's way into library folders, bundles and archives: opens them by type, unpacks
// archives into the program's temporary folder, installs folders and archives into the user's
// sample-library folder, and lets the user choose among a library's presets.
// Message thread; it blocks while archives are read and folders copied.
class VQLibraryOpener : public VQLibraryAccess
{
public:
    using VQLibraryAccess::VQLibraryAccess;

    FileOpenResult openFile (VQFileManager& files, const juce::URL& url, bool install, bool fromCurrentState,
                             int loadReason) override;
    FileOpenResult openLibraryFolder (VQFileManager& files, const juce::URL& url, const juce::URL& canonicalUrl,
                                      bool install, bool fromCurrentState, int loadReason) override;
    FileOpenResult openLibraryArchive (VQFileManager& files, const juce::URL& archiveUrl, bool install,
                                       bool fromCurrentState, int loadReason);
    [[nodiscard]] juce::File unzipLibraryToTempDir (const juce::URL& archiveUrl) override;
};
