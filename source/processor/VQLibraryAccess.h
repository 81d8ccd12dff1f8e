#pragma once
#include <juce_core/juce_core.h>

#include "processor/VQFileManager.h"

class VQDatabase;

// What the file manager and the standalone program need from the library code: opening files and library folders by
// type, unpacking a library archive again, and the library database's rows. The file manager reaches them only through
// this, so the first load, the host-state restore and the command line work before (and without) that code; the library
// code installs its own implementation with VQFileManager::setLibraryAccess.
//
// The defaults: a preset file opens as itself, a library folder opens its only preset, an archive
// is not unpacked; the database's rows come from the processor's database. Message thread.
class VQLibraryAccess
{
public:
    explicit VQLibraryAccess (VQDatabase& libraryDatabase)
        : database (libraryDatabase)
    {
    }
    virtual ~VQLibraryAccess() = default;

    // Opens a preset, library folder, bundle or archive by its type, as a user's open does.
    virtual FileOpenResult openFile (VQFileManager& files, const juce::URL& url, bool install, bool fromCurrentState,
                                     int loadReason);
    virtual FileOpenResult openLibraryFolder (VQFileManager& files, const juce::URL& url, const juce::URL& canonicalUrl,
                                              bool install, bool fromCurrentState, int loadReason);

    // A new temporary folder holding the archive's library; an empty File when it cannot be made.
    [[nodiscard]] virtual juce::File unzipLibraryToTempDir (const juce::URL& archiveUrl);
    // Records an unpacked library's folder so the temporary-folder clean-up removes it in time.
    virtual void addOrUpdateTempDirectory (const juce::File& folder);
    // The file URLs of the registered libraries whose URL contains the text.
    [[nodiscard]] virtual juce::Array<juce::URL> findSampleLibrariesContaining (const juce::String& text);

protected:
    VQDatabase& database; // may not be open yet while the file manager is being built
};
