#pragma once
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// One running program per user and folder. The first launch holds an exclusive lock on a file for
// its whole life and listens on a local socket beside it; a later launch finds the lock taken,
// hands its text (its command line) over through the socket and ends. The kernel drops the lock of
// a program that dies, so a socket file it leaves behind is simply replaced.
//
// Moving parts: claim() (message thread) takes the lock and starts the listening thread; that
// thread accepts one connection at a time, accepts only peers of this user, reads one text of at
// most maxMessageBytes within a time limit, answers one byte and posts the text to the message
// thread, where the handler runs. A launch that cannot hand over within its time limit is told so.
class VQSingleInstance
{
public:
    static constexpr int maxMessageBytes = 64 * 1024;
    static constexpr const char* socketName = "Vantelmorrick.socket";
    static constexpr const char* lockName = "Vantelmorrick.lock";

    // Message thread: called with each later launch's text.
    using Handler = std::function<void (const juce::String&)>;

    enum class Role
    {
        primary,   // this is the running instance; the handler gets later launches' texts
        secondary, // another instance runs: hand over and end
        alone      // the folder or socket is unusable: run without the single-instance check
    };

    // folder: where the lock and the socket live (created when missing).
    explicit VQSingleInstance (juce::File folder);
    ~VQSingleInstance();

    // Message thread. Decides this launch's role; as primary, starts listening.
    Role claim (Handler handler);

    // Secondary: hands the text to the running instance; true once it has it.
    [[nodiscard]] bool handOver (const juce::String& text, int timeoutMs) const;

    // The user's runtime folder when the system has one, else the program's application-data
    // folder; with VQ_APPDATA_DIR set always the latter, so isolated runs never meet each other.
    [[nodiscard]] static juce::File getDefaultFolder();

    // Why the role is `alone`, for the log.
    [[nodiscard]] const juce::String& getProblem() const noexcept { return problem; }

private:
    class Listener;

    const juce::File folder;
    int lockFd = -1;
    juce::String problem;
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQSingleInstance)
};
