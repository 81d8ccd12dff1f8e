#pragma once
#include <juce_core/juce_core.h>

// The program's version and the comparison of dotted version texts ("1.13.3"), used by the preset
// check for a preset's minimum version and by the update check. Safe on any thread.
namespace VQVersion
{
// The project's version from the build, the same text the plug-in reports to hosts.
inline constexpr const char* programVersion = VQ_PROGRAM_VERSION;

// Whether version is newer than reference: both are split at "." into at most three parts, missing
// parts count as 0 and each part is read by its leading digits (none: 0); the first part that
// differs decides. Parts after the third are ignored.
[[nodiscard]] bool isVersionNewer (const juce::String& version, const juce::String& reference);
} // namespace VQVersion

// Whether the version text is newer than the program's own.
[[nodiscard]] bool isVersionNewerThanCurrent (const juce::String& version);
