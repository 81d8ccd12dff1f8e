/*
 * Starts a program with its chosen output streams joined to one pipe, reads that pipe to its end,
 * then waits for the process and turns its status into an exit code. A failure before the program
 * starts returns the default Run, with code -1 and no output.
 */
#include "support/VQTestProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

VQTestProcess::Run VQTestProcess::run (const juce::StringArray& command, int streams)
{
    Run result;
    int fds[2];
    // Close-on-exec: a program that another thread starts meanwhile must not keep the pipe open.
    if (command.isEmpty() || pipe2 (fds, O_CLOEXEC) != 0)
        return result;
    const auto readEnd = fds[0], writeEnd = fds[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    for (const auto& [flag, target] : { std::pair{ (int) juce::ChildProcess::wantStdOut, STDOUT_FILENO },
                                        std::pair{ (int) juce::ChildProcess::wantStdErr, STDERR_FILENO } })
    {
        // Both streams may share the write end, so their text arrives in the order written. The
        // duplicate made by dup2 does not inherit close-on-exec and survives into the program.
        if ((streams & flag) != 0)
            posix_spawn_file_actions_adddup2 (&actions, writeEnd, target);
        else
            posix_spawn_file_actions_addopen (&actions, target, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    // The pointers refer to the strings in command, which outlive the spawn call.
    for (const auto& argument : command)
        argv.push_back (const_cast<char*> (argument.toRawUTF8()));
    argv.push_back (nullptr);

    pid_t pid = 0;
    const auto spawnError = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    // The parent must drop its write end, or the read loop below would never see the end of the
    // output.
    close (writeEnd);
    if (spawnError != 0)
    {
        close (readEnd);
        return result;
    }

    juce::MemoryOutputStream printed;
    for (;;)
    {
        char buffer[4096];
        const auto n = read (readEnd, buffer, sizeof (buffer));
        // Zero means that every write end is closed; errno counts only for a negative result, and
        // an interrupted read is tried again.
        if (n > 0)
            printed.write (buffer, (size_t) n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    close (readEnd);
    result.output = printed.toString();

    // The output can end before the program does, and its files are complete only once it has exited.
    int status = 0;
    pid_t waited = 0;
    do
        waited = waitpid (pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited == pid)
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return result;
}
