#pragma once
#include <juce_core/juce_core.h>

// Where the operating system keeps per-user application data and temporary files.
// VQ_APPDATA_DIR and VQ_TEMP_DIR, when set and not empty, replace them: tests and isolated runs
// point them at a scratch folder so nothing touches the user's home. They are read on every call,
// so a change takes effect at once. Safe on any thread.
struct VQPlatformFolders
{
    static constexpr const char* appDataVariable = "VQ_APPDATA_DIR";
    static constexpr const char* tempVariable = "VQ_TEMP_DIR";

    // The user's application-data root (on Linux $XDG_CONFIG_HOME when it is an absolute path,
    // else ~/.config).
    [[nodiscard]] static juce::File getAppDataRoot();

    // The system's temporary-files folder ($TMPDIR or /tmp).
    [[nodiscard]] static juce::File getTempRoot();
};
