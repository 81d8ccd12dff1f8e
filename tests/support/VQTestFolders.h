#pragma once
#include <juce_core/juce_core.h>

// A fresh scratch folder for one test, with the program's application-data and temporary roots
// redirected into it (appData/ and temp/, not created) until it goes out of scope.
// The whole test run is already redirected to a scratch folder of its own (see VQTestFolders.cpp),
// so no test touches the real home folder; use this where a test needs an empty one.
class VQTestFolders
{
public:
    VQTestFolders();
    ~VQTestFolders();

    const juce::File root;
    const juce::File appDataRoot;
    const juce::File tempRoot;

    // Writes a small file, creating missing folders; returns it.
    static juce::File write (const juce::File& file, const juce::String& text = "x");

private:
    juce::String previousAppData, previousTemp;
    JUCE_DECLARE_NON_COPYABLE (VQTestFolders)
};

// Lines of the process-wide log file that contain the text.
juce::StringArray VQLogLinesContaining (const juce::String& text);

// Writes debug lines to the log while it exists (tests that look for them), then restores the
// threshold it found.
class VQScopedDebugLogging
{
public:
    VQScopedDebugLogging();
    ~VQScopedDebugLogging();

private:
    int previousLevel;
    JUCE_DECLARE_NON_COPYABLE (VQScopedDebugLogging)
};
