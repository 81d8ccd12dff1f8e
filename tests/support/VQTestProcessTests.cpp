/*
 * Checks the process runner against real shell scripts: which streams it keeps, how it reports
 * exits, signals and failed starts, and that it waits for the exit itself.
 */
#include "support/VQTestProcess.h"

#include "support/VQTestFolders.h"

#include <csignal>
#include <gtest/gtest.h>

TEST (VQTestProcess, keepsTheStreamsAskedForAndTheCodeTheProgramEndedWith)
{
    constexpr int outOnly = juce::ChildProcess::wantStdOut;
    constexpr int both = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr;
    struct Case
    {
        const char* script;
        int streams, exitCode;
        const char* output;
    };
    // The first case drops "err" because only standard output was asked for; the second expects
    // both lines in the order written. In the third the shell kills itself through $$, so with
    // SIGSEGV as 11 the code is 139.
    for (const auto& c : { Case{ "echo out; echo err >&2; exit 3", outOnly, 3, "out\n" },
                           Case{ "echo out; echo err >&2", both, 0, "out\nerr\n" },
                           // A crash after printing what success prints is still no success.
                           Case{ "echo done; kill -SEGV $$", outOnly, 128 + SIGSEGV, "done\n" } })
    {
        SCOPED_TRACE (c.script);
        const auto run = VQTestProcess::run ({ "/bin/sh", "-c", c.script }, c.streams);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_EQ (run.output, c.output);
    }
    // A program that cannot be started leaves the default code.
    EXPECT_EQ (VQTestProcess::run ({ "/nonexistent/vq-program" }).exitCode, -1);
}

TEST (VQTestProcess, returnsOnceTheProgramHasExitedNotWhenItsOutputEnds)
{
    VQTestFolders folders;
    const auto written = folders.root.getChildFile ("written");
    // Closes its output, then takes a while before it writes its file and exits.
    const auto run = VQTestProcess::run (
        { "/bin/sh", "-c", "exec >&- 2>&-; sleep 0.2; echo x > \"$1\"; exit 4", "sh", written.getFullPathName() });
    // Code 4 and the file both come after the sleep, so a runner that stopped at the end of the
    // output would miss them. The argument "sh" fills $0, which makes the path $1.
    EXPECT_EQ (run.exitCode, 4);
    EXPECT_TRUE (written.existsAsFile());
}
