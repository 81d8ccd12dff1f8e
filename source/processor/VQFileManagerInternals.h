#pragma once
#include <juce_core/juce_core.h>

// What the file manager's source files share: the preset root's tag and how URL and path texts
// from states and presets are read.
namespace VQFileManagerInternals
{
inline const juce::Identifier presetRootType{ "Vantelmorrick" };

inline juce::File localFileOf (const juce::URL& url)
{
    return url.isLocalFile() ? url.getLocalFile() : juce::File();
}

// Only paths this system can open as they stand: a relative `_samplePath` names no folder.
inline juce::File absoluteFolder (const juce::String& pathText)
{
    return pathText.isNotEmpty() && juce::File::isAbsolutePath (pathText) ? juce::File (pathText) : juce::File();
}

// URL texts in states and presets are normally "file:" URLs; a bare absolute path is taken as one.
inline juce::URL urlFromText (const juce::String& text)
{
    if (text.isEmpty())
        return {};
    if (! text.contains ("://") && juce::File::isAbsolutePath (text))
        return juce::URL (juce::File (text));
    return juce::URL (text);
}
} // namespace VQFileManagerInternals
