#pragma once
#include <juce_core/juce_core.h>

#include "library/VQDatabaseRows.h"

#include <functional>
#include <vector>

// The questions and choices the file manager puts to the user. The editor implements them while it
// is open and hands itself to VQFileManager::setDialogs; without one (no editor, a headless run)
// nothing is asked and the open that needed an answer reports that nothing was loaded.
// Message thread; every answer arrives later on the message thread.
class VQFileDialogs
{
public:
    virtual ~VQFileDialogs() = default;

    // A yes/no question; answer gets true for the first button.
    virtual void askYesNo (const juce::String& text, const juce::String& yesText, const juce::String& noText,
                           std::function<void (bool)> answer) = 0;
    // "CHOOSE PRESET": the chosen preset is loaded through VQFileManager::loadPresetFromUrl.
    virtual void chooseLibraryPreset (const juce::Array<juce::URL>& presets, const juce::URL& canonicalUrl) = 0;
    // "CHOOSE SAMPLE LIBRARY": the chosen row's file URL goes to VQFileManager::openFileOfferingInstall.
    virtual void chooseProductLibrary (const std::vector<VQDatabaseSampleLibrary>& libraries) = 0;
};
