#include "foundation/VQVersion.h"

#include <array>

namespace
{
std::array<int, 3> versionParts (const juce::String& text)
{
    auto parts = juce::StringArray::fromTokens (text, ".", {});
    std::array<int, 3> numbers {};
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        numbers[(size_t) i] = parts[i].initialSectionContainingOnly ("0123456789").getIntValue();
    return numbers;
}
} // namespace

bool VQVersion::isVersionNewer (const juce::String& version, const juce::String& reference)
{
    const auto a = versionParts (version);
    const auto b = versionParts (reference);
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return a[i] > b[i];
    return false;
}

bool isVersionNewerThanCurrent (const juce::String& version)
{
    return VQVersion::isVersionNewer (version, VQVersion::programVersion);
}
