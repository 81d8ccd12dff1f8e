#include "support/VQTestDisplay.h"

#include "support/VQTestProcess.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

// Outside tests/ui/: run alone, as ctest runs it, this process has no server of its own.
TEST (VQTestDisplay, aProcessWithoutItsOwnServerAndTheProgramsItStartsReachNone)
{
    if (VQTestDisplay::isRunning())
        GTEST_SKIP() << "a test under tests/ui/ in this run started the private server";

    // Unset, the framework would try :0, where another process's server may come and go.
    const auto* name = std::getenv ("DISPLAY");
    ASSERT_NE (name, nullptr);
    if (auto* display = XOpenDisplay (nullptr))
    {
        XCloseDisplay (display);
        ADD_FAILURE() << "reached the server at " << name;
    }
    EXPECT_EQ (VQTestProcess::run ({ "/bin/sh", "-c", "printf %s \"$DISPLAY\"" }).output, juce::String (name));
}
