#pragma once
#include <juce_core/juce_core.h>

#include <compare>

// A three-part version (major.minor.patch) read from and written as dotted text: library
// description files, the library database's rows and the store's products carry one. A plain
// value, safe on any thread.
//
//     VersionNumber ("1.2").toString()   // "1.2.0"
//     VersionNumber ("1.10") > VersionNumber ("1.9.9")
struct VersionNumber
{
    int major = 0, minor = 0, patch = 0;

    VersionNumber() = default;
    VersionNumber (int majorNumber, int minorNumber, int patchNumber) noexcept
        : major (majorNumber)
        , minor (minorNumber)
        , patch (patchNumber)
    {
    }

    // Splits the text at every "." (two dots in a row give an empty piece) and reads the first
    // three pieces as decimal integers the way atol does (leading blanks skipped, an optional sign,
    // digits up to the first other character, no digits 0), saturating at the 32-bit range. Missing
    // pieces and pieces after the third: 0 and ignored. "2" is 2.0.0, "1..3" 1.0.3, "v1.2" 0.2.0.
    explicit VersionNumber (const juce::String& text);

    // "major.minor.patch" in decimal, e.g. "1.13.3".
    [[nodiscard]] juce::String toString() const;

    // True for 0.0.0, the value that means "no version" in the database and the description file.
    [[nodiscard]] bool isZero() const noexcept { return major == 0 && minor == 0 && patch == 0; }

    // Ordered by major, then minor, then patch.
    friend auto operator<=> (const VersionNumber&, const VersionNumber&) = default;
    friend bool operator== (const VersionNumber&, const VersionNumber&) = default;
};

// The program's version and the comparison of dotted version texts ("1.13.3"), used by the preset
// check for a preset's minimum version and by the update check. Safe on any thread.
namespace VQVersion
{
// The project's version from the build, the same text the plug-in reports to hosts.
inline constexpr const char* programVersion = VQ_PROGRAM_VERSION;

// Whether version is newer than reference, both read as VersionNumber: missing parts count as 0,
// parts after the third are ignored, the first part that differs decides.
[[nodiscard]] bool isVersionNewer (const juce::String& version, const juce::String& reference);
} // namespace VQVersion

// Whether the version text is newer than the program's own.
[[nodiscard]] bool isVersionNewerThanCurrent (const juce::String& version);
