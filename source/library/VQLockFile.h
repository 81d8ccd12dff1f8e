#pragma once
#include <juce_core/juce_core.h>

#include <functional>

// A lock shared between processes through a file: whoever creates the file holds the lock, and a
// file older than staleAfterSeconds is taken to be left behind by a process that ended and is
// removed. The age is read from the file's modification time (the file is created empty and never
// written, so that is its creation time on every platform).
//
// acquire() blocks its thread while another process holds the lock: call it off the message
// thread.
class VQLockFile
{
public:
    VQLockFile (juce::File lockFile, int staleAfterSeconds);

    // Waits while a fresh lock file exists, calling waitStep between looks (it returns false to
    // give up, e.g. at shutdown, and acquire() then returns false). A stale file is deleted; when
    // that fails the error is logged and acquire() returns true without creating the file.
    bool acquire (const std::function<bool()>& waitStep);
    bool acquire(); // waits 500 ms between looks

    void release();

    [[nodiscard]] const juce::File& getFile() const noexcept { return file; }

    // The clock the age is measured by; tests replace it.
    std::function<juce::Time()> now = [] { return juce::Time::getCurrentTime(); };

private:
    [[nodiscard]] bool isFresh() const;

    const juce::File file;
    const int staleAfterSeconds;
};
