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
    // The framework reads XDG_CONFIG_HOME only from the user-dirs file, not from the environment,
    // where users set it; a relative value is invalid and ignored, as the XDG rules say.
    if (juce::SystemStats::getEnvironmentVariable (appDataVariable, {}).trim().isEmpty())
        if (const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}).trim();
            juce::File::isAbsolutePath (xdg) && xdg.startsWithChar ('/'))
            return juce::File (xdg);
    return fromVariableOr (appDataVariable, juce::File::userApplicationDataDirectory);
}

juce::File VQPlatformFolders::getTempRoot()
{
    return fromVariableOr (tempVariable, juce::File::tempDirectory);
}
