#pragma once
#include "processor/VQLibraryAccess.h"

// The file manager's way into library folders, bundles and archives: opens them by type, unpacks
// archives into the program's temporary folder, installs folders and archives into the user's
// sample-library folder, and lists a library's presets for the chooser and the search index.
// Message thread; it blocks while archives are read and folders copied.
class VQLibraryOpener : public VQLibraryAccess
{
public:
    // Lets the user pick one of a library's presets; the UI implements it while an editor is open
    // and loads the chosen preset itself. Message thread.
    class PresetChooser
    {
    public:
        virtual ~PresetChooser() = default;
        virtual void chooseLibraryPreset (const juce::Array<juce::URL>& presets, const juce::URL& canonicalUrl) = 0;
    };

    using VQLibraryAccess::VQLibraryAccess;

    // Not owned; whoever sets it clears it (nullptr) before it goes away.
    void setPresetChooser (PresetChooser* chooser) noexcept { presetChooser = chooser; }

    FileOpenResult openFile (VQFileManager& files, const juce::URL& url, bool install, bool fromCurrentState,
                             int loadReason) override;
    FileOpenResult openLibraryFolder (VQFileManager& files, const juce::URL& url, const juce::URL& canonicalUrl,
                                      bool install, bool fromCurrentState, int loadReason) override;
    FileOpenResult openLibraryArchive (VQFileManager& files, const juce::URL& archiveUrl, bool install,
                                       bool fromCurrentState, int loadReason);
    [[nodiscard]] juce::File unzipLibraryToTempDir (const juce::URL& archiveUrl) override;

    // The library's preset files, found down to two folders deep, each entered in the search index.
    juce::Array<juce::URL> indexLibraryPresets (const juce::File& folder);

private:
    PresetChooser* presetChooser = nullptr;
};
