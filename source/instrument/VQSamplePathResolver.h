#pragma once
#include <juce_core/juce_core.h>

// Turns a path text from the preset (an impulse file, a sample) into the full path of an existing
// file. The file manager implements it with the preset's folder and the sample base folder; the
// model only asks. Called on the thread that reads the preset element, normally the message thread.
class VQSamplePathResolver
{
public:
    virtual ~VQSamplePathResolver() = default;

    // The full path of the first candidate that is an existing file, or empty text when none is.
    [[nodiscard]] virtual juce::String resolveSamplePath (const juce::String& pathText) const = 0;
};
