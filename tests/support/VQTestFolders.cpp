/*
 * Keeps the files of a test run inside scratch folders, by pointing the application-data and
 * temporary environment variables there. One folder serves the whole run through a global test
 * environment, and each VQTestFolders adds a nested one and puts the earlier values back when it
 * ends. The variables and the log level are process-wide, so overlapping scopes must end in
 * reverse order.
 */
#include "support/VQTestFolders.h"

#include "foundation/VQLog.h"
#include "foundation/VQPlatformFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The random hex part keeps parallel test processes from picking the same name between the check
// for a free name and the creation.
juce::File makeScratchFolder (const juce::File& parent, const juce::String& prefix)
{
    auto folder =
        parent.getNonexistentChildFile (prefix + juce::String::toHexString (juce::Random().nextInt64()), {}, false);
    folder.createDirectory();
    return folder;
}

// An empty value removes the variable, so a variable that was unset when saved, and so read as
// empty, is unset again on restore.
void setVariable (const char* name, const juce::String& value)
{
    if (value.isEmpty())
        ::unsetenv (name);
    else
        ::setenv (name, value.toRawUTF8(), 1);
}

// Redirects the whole run before the first test, so even tests that never ask for a scratch folder
// (and the process-wide log, created here) stay out of the user's home.
class VQScratchEnvironment final : public testing::Environment
{
public:
    void SetUp() override
    {
        runFolder = makeScratchFolder (juce::File::getSpecialLocation (juce::File::tempDirectory), "vq_tests_");
        setVariable (VQPlatformFolders::appDataVariable, runFolder.getChildFile ("appData").getFullPathName());
        setVariable (VQPlatformFolders::tempVariable, runFolder.getChildFile ("temp").getFullPathName());
        [[maybe_unused]] auto& log = VQLog::getInstance();
    }

    void TearDown() override { runFolder.deleteRecursively(); }

private:
    juce::File runFolder;
};

// Registered during static initialisation, before main adds its own environment; GoogleTest sets
// environments up in that order and deletes them itself.
[[maybe_unused]] const auto* const scratchEnvironment = testing::AddGlobalTestEnvironment (new VQScratchEnvironment);
} // namespace

// The root is created before the variables change, so it lies under the temporary root in force
// outside this object.
VQTestFolders::VQTestFolders()
    : root (makeScratchFolder (VQPlatformFolders::getTempRoot(), "case_"))
    , appDataRoot (root.getChildFile ("appData"))
    , tempRoot (root.getChildFile ("temp"))
    , previousAppData (juce::SystemStats::getEnvironmentVariable (VQPlatformFolders::appDataVariable, {}))
    , previousTemp (juce::SystemStats::getEnvironmentVariable (VQPlatformFolders::tempVariable, {}))
{
    setVariable (VQPlatformFolders::appDataVariable, appDataRoot.getFullPathName());
    setVariable (VQPlatformFolders::tempVariable, tempRoot.getFullPathName());
}

VQTestFolders::~VQTestFolders()
{
    setVariable (VQPlatformFolders::appDataVariable, previousAppData);
    setVariable (VQPlatformFolders::tempVariable, previousTemp);
    root.deleteRecursively();
}

juce::File VQTestFolders::write (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

// The log is read afresh on each call and the match is case-sensitive; a missing file gives an
// empty list.
juce::StringArray VQLogLinesContaining (const juce::String& text)
{
    juce::StringArray matching;
    for (const auto& line : juce::StringArray::fromLines (VQLog::getInstance().getLogFile().loadFileAsString()))
        if (line.contains (text))
            matching.add (line);
    return matching;
}

VQScopedDebugLogging::VQScopedDebugLogging()
    : previousLevel (VQLog::getInstance().getMinimumLevel())
{
    VQLog::getInstance().setMinimumLevel (VQLog::debugLevel);
}

VQScopedDebugLogging::~VQScopedDebugLogging()
{
    VQLog::getInstance().setMinimumLevel (previousLevel);
}
