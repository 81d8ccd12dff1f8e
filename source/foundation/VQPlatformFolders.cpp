#include "foundation/VQPlatformFolders.h"

namespace
{
juce::File fromVariableOr (const char* variable, juce::File::SpecialLocationType otherwise)
{
    const auto path = juce::SystemStats::getEnvironmentVariable (variable, {}).trim();
    if (path.isEmpty())
        return juce::File::getSpecialLocation (otherwise);

    // A relative path is taken from the working folder, like a shell would.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace

juce::File VQPlatformFolders::getAppDataRoot()
{
    return fromVariableOr (appDataVariable, juce::File::userApplicationDataDirectory);
}

juce::File VQPlatformFolders::getTempRoot()
{
    return fromVariableOr (tempVariable, juce::File::tempDirectory);
}
