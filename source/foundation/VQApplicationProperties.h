#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// A persistent settings store: one XML properties file in the application-data folder (see
// getAppDataFolder), keys compared without regard to letter case, written 3000 ms after the last
// change, at saveIfNeeded() and on destruction. A save that fails is logged as a warning; the
// changes stay in memory.
//
// The user settings and the common settings are read from the same file; the common ones are the
// read fallback of the user ones, and owners write only the user settings. The values have their
// own lock, so reads and writes may come from any thread; opening the files is not locked and
// happens on first access, normally while the owner is being built. The delayed save runs on the
// message thread.
class VQApplicationProperties
{
public:
    // fileName: e.g. "Vantelmorrick.xml". Fixes the file's place; opens nothing.
    explicit VQApplicationProperties (const juce::String& fileName);
    ~VQApplicationProperties();

    [[nodiscard]] static juce::PropertiesFile::Options makeOptions();

    // Opens the files on first use; never null.
    [[nodiscard]] juce::PropertiesFile* getUserSettings();

    void openFiles();

    // Writes whatever has unsaved changes now; false (and a logged warning) when a write failed.
    bool saveIfNeeded();

    [[nodiscard]] const juce::File& getSettingsFile() const noexcept { return settingsFile; }

private:
    const juce::File settingsFile;
    const juce::PropertiesFile::Options options;
    std::unique_ptr<juce::PropertiesFile> userSettings, commonSettings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQApplicationProperties)
};
