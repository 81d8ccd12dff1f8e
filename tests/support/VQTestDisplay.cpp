#include "support/VQTestDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace
{
bool running = false;

// DISPLAY in a process without a private server: a name X cannot parse, so no connection is tried.
constexpr const char* headlessDisplay = "headless";

bool anySelectedTestNeedsDisplay()
{
    const auto& unitTest = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unitTest.total_test_suite_count(); ++s)
    {
        const auto& suite = *unitTest.GetTestSuite (s);
        for (int t = 0; t < suite.total_test_count(); ++t)
            if (const auto& info = *suite.GetTestInfo (t);
                info.should_run() && std::string (info.file()).find ("/tests/ui/") != std::string::npos)
                return true;
    }
    return false;
}

// The framework looks these up without creating them, as a window manager would have, and sets
// window properties with them; on a bare server they would be None and X would end the process.
bool internWindowManagerAtoms()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    const char* names[] = { "WM_PROTOCOLS",
                            "WM_TAKE_FOCUS",
                            "WM_DELETE_WINDOW",
                            "_NET_WM_PING",
                            "WM_CHANGE_STATE",
                            "WM_STATE",
                            "_NET_WM_WINDOW_TYPE",
                            "_NET_WM_STATE",
                            "_NET_WM_STATE_HIDDEN",
                            "_NET_WM_WINDOW_TYPE_NORMAL",
                            "_NET_WM_WINDOW_TYPE_COMBO",
                            "_MOTIF_WM_HINTS",
                            "_NET_WM_ALLOWED_ACTIONS",
                            "_NET_FRAME_EXTENTS",
                            "_NET_WM_STATE_FULLSCREEN" };
    for (const auto* name : names)
        XInternAtom (display, name, False);
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}

// Starts Xvfb on the given display and answers once it accepts clients; false when that display
// is taken (Xvfb then exits at once) or the server does not come up.
bool startXvfbOn (int display)
{
    int fds[2];
    if (pipe2 (fds, O_CLOEXEC) != 0)
        return false;
    const auto readEnd = fds[0], writeEnd = fds[1];
    auto displayText = std::string (":"); // appended, not ":" + ...: GCC 12 warns falsely on that
    displayText += std::to_string (display);
    const auto writeEndText = std::to_string (writeEnd);
    const auto parent = getpid();

    const auto pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        // Only async-signal-safe calls here: the test process may already run threads.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit (1);
        fcntl (writeEnd, F_SETFD, 0); // the one descriptor Xvfb inherits
        if (const auto devNull = open ("/dev/null", O_WRONLY); devNull >= 0)
        {
            dup2 (devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);
        }
        // -noreset keeps the atoms interned below when their client disconnects.
        execlp ("Xvfb", "Xvfb", displayText.c_str(), "-displayfd", writeEndText.c_str(), "-screen", "0", "1280x1024x24",
                "-nolisten", "tcp", "-noreset", (char*) nullptr);
        _exit (127);
    }

    close (writeEnd);
    std::string answer; // Xvfb writes its display number once it is ready
    pollfd pfd{ readEnd, POLLIN, 0 };
    while (answer.find ('\n') == std::string::npos && poll (&pfd, 1, 30000) > 0)
    {
        char buffer[16];
        const auto n = read (readEnd, buffer, sizeof (buffer));
        if (n <= 0)
            break;
        answer.append (buffer, (size_t) n);
    }
    close (readEnd);
    if (answer.find ('\n') == std::string::npos)
    {
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
        return false;
    }
    setenv ("DISPLAY", displayText.c_str(), 1);
    return true;
}

// Far above :0, which the framework connects to when DISPLAY is not set: a test process running
// headless beside this one must never reach this server and lose it when this process ends.
bool startXvfb()
{
    const auto first = 300 + (int) (getpid() % 3000);
    for (int display = first; display < first + 40; ++display)
        if (startXvfbOn (display))
            return internWindowManagerAtoms();
    std::fprintf (stderr, "Xvfb did not start (is the xvfb package installed?)\n");
    return false;
}

class DisplayEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        if (! running && anySelectedTestNeedsDisplay())
            running = startXvfb();
        // With DISPLAY unset the framework connects to :0, and with it set to an outside server it
        // uses that one: either way this process and every vqtool it starts would depend on a
        // server that may end mid-test, and X ends its clients with it.
        if (! running)
            setenv ("DISPLAY", headlessDisplay, 1);
    }
};
} // namespace

testing::Environment* VQTestDisplay::makeEnvironment()
{
    return new DisplayEnvironment(); // gtest owns environments
}

bool VQTestDisplay::isRunning()
{
    return running;
}
