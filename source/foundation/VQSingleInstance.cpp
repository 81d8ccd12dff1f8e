/*
 * Settles which launch is primary with flock on the lock file, and uses a Unix stream socket only
 * to carry text between launches. One exchange is a 4-byte length in native byte order, that many
 * bytes of UTF-8, and one acknowledgement byte back. Both ends move bytes through transferAll
 * under a single deadline for the whole exchange, so small delays cannot add up past it. claim
 * must take the lock before it touches the socket file, and the destructor gives them up in
 * reverse order.
 */
#include "foundation/VQSingleInstance.h"

#include "foundation/VQFolders.h"
#include "foundation/VQPlatformFolders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
constexpr int readTimeoutMs = 2000; // a peer that stalls must not hold up the next launch
constexpr char acknowledgement = '!';

bool makeAddress (const juce::File& socketFile, sockaddr_un& address)
{
    const auto path = socketFile.getFullPathName().toStdString();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    // sun_path holds 108 bytes on Linux, so the longest path that fits has 107 bytes plus the
    // terminating zero that memcpy copies too.
    if (path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Waits until fd is ready (POLLIN or POLLOUT) or the deadline passes.
bool waitFor (int fd, short events, juce::uint32 deadline)
{
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();
        // Tested before the subtraction below: both values are unsigned, so a passed deadline
        // would wrap to a huge wait. After a signal the loop comes back here and waits only for
        // the time left.
        if (now >= deadline)
            return false;
        pollfd p{ fd, events, 0 };
        const auto n = ::poll (&p, 1, (int) (deadline - now));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// Sends or receives exactly size bytes, unless the deadline passes or the peer goes first.
bool transferAll (int fd, char* bytes, size_t size, bool sending, juce::uint32 deadline)
{
    // A stream socket may move fewer bytes than asked: if 1 byte of a 4-byte length arrives, the
    // loop goes on with the other 3. A size of 0, as for empty text, succeeds without waiting.
    while (size > 0)
    {
        if (! waitFor (fd, sending ? POLLOUT : POLLIN, deadline))
            return false;
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // which by default would end the program.
        const auto n = sending ? ::send (fd, bytes, size, MSG_NOSIGNAL) : ::recv (fd, bytes, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= (size_t) n;
    }
    return true;
}

bool writeAll (int fd, const void* data, size_t size, juce::uint32 deadline)
{
    return transferAll (fd, const_cast<char*> (static_cast<const char*> (data)), size, true, deadline);
}

bool readAll (int fd, void* data, size_t size, juce::uint32 deadline)
{
    return transferAll (fd, static_cast<char*> (data), size, false, deadline);
}

bool peerIsThisUser (int fd)
{
    // The kernel supplies these credentials, not the peer's message; if they cannot be read, the
    // peer is refused.
    ucred peer{};
    socklen_t length = sizeof (peer);
    return ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}
} // namespace

//==============================================================================
class VQSingleInstance::Listener final : private juce::Thread
{
public:
    Listener (int socketFd, juce::File file, Handler h)
        : juce::Thread ("Single Instance")
        , listenFd (socketFd)
        , socketFile (std::move (file))
        , handler (std::move (h))
    {
        if (::pipe2 (wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
            wakePipe[0] = wakePipe[1] = -1;
        startThread();
    }

    ~Listener() override
    {
        signalThreadShouldExit();
        if (wakePipe[1] >= 0)
            (void) ::write (wakePipe[1], "x", 1);
        // The thread must have ended before the descriptors are closed: run() still polls them,
        // and the system may give a closed number to another file.
        stopThread (-1); // every wait inside is bounded (readTimeoutMs, the poll's limit)
        ::close (listenFd);
        socketFile.deleteFile();
        for (auto fd : wakePipe)
            if (fd >= 0)
                ::close (fd);
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd fds[2]{ { listenFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
            // The wake pipe ends the wait at once; the time limit is for a pipe that could not be made.
            if (::poll (fds, 2, 250) < 0 && errno != EINTR)
                return;
            if (threadShouldExit() || (fds[1].revents & POLLIN) != 0)
                return;
            if ((fds[0].revents & POLLIN) == 0)
                continue;

            const auto connection = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            serve (connection);
            ::close (connection);
        }
    }

    void serve (int connection)
    {
        if (! peerIsThisUser (connection))
            return;

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) readTimeoutMs;
        juce::uint32 size = 0;
        // The size is checked before anything is allocated for it: 65536 passes, 65537 ends the
        // connection without an answer.
        if (! readAll (connection, &size, sizeof (size), deadline) || size > (juce::uint32) maxMessageBytes)
            return;
        juce::HeapBlock<char> text (size + 1, true);
        if (! readAll (connection, text.get(), size, deadline))
            return;
        (void) writeAll (connection, &acknowledgement, 1, deadline);

        // The acknowledgement above means received, not handled: the handler runs later, on the
        // message thread. The weak reference drops the text if the listener has been destroyed by
        // then.
        juce::MessageManager::callAsync (
            [weak = juce::WeakReference<Listener> (this), message = juce::String::fromUTF8 (text.get(), (int) size)]
            {
                if (auto* self = weak.get())
                    self->handler (message);
            });
    }

    const int listenFd;
    const juce::File socketFile;
    const Handler handler;
    int wakePipe[2]{ -1, -1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
};

//==============================================================================
VQSingleInstance::VQSingleInstance (juce::File f)
    : folder (std::move (f))
{
}

VQSingleInstance::~VQSingleInstance()
{
    listener.reset(); // removes the socket file while the lock still keeps others from binding
    if (lockFd >= 0)
        ::close (lockFd);
}

juce::File VQSingleInstance::getDefaultFolder()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    const auto isolated = juce::SystemStats::getEnvironmentVariable (VQPlatformFolders::appDataVariable, {});
    // isAbsolutePath comes before the File is built because juce::File expects an absolute path. A
    // runtime folder that is relative or missing falls through to the application-data folder.
    if (isolated.trim().isEmpty() && runtime.isNotEmpty() && juce::File::isAbsolutePath (runtime) &&
        juce::File (runtime).isDirectory())
        return juce::File (runtime);
    return getAppDataFolder();
}

VQSingleInstance::Role VQSingleInstance::claim (Handler handler)
{
    if (! folder.createDirectory())
    {
        problem = "cannot create " + folder.getFullPathName();
        return Role::alone;
    }

    // O_CLOEXEC matters for the lock as well: a child program that inherited this descriptor would
    // keep the lock held after this one ends. The file is left in place at exit, since deleting it
    // could let two launches lock two different files of the same name.
    lockFd = ::open (folder.getChildFile (lockName).getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
    {
        problem =
            "cannot open the lock file in " + folder.getFullPathName() + ": " + juce::String (std::strerror (errno));
        return Role::alone;
    }
    if (::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (lockFd);
        lockFd = -1;
        return Role::secondary;
    }

    const auto socketFile = folder.getChildFile (socketName);
    sockaddr_un address;
    if (! makeAddress (socketFile, address))
    {
        problem = "the socket path is too long: " + socketFile.getFullPathName();
        return Role::alone;
    }

    // Holding the lock, any socket file there is a dead instance's.
    ::unlink (address.sun_path);
    const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (fd, 8) != 0)
    {
        // Built before close, which may change errno.
        problem = "cannot listen on " + socketFile.getFullPathName() + ": " + juce::String (std::strerror (errno));
        if (fd >= 0)
            ::close (fd);
        return Role::alone;
    }
    ::chmod (address.sun_path, S_IRUSR | S_IWUSR);

    // From here the listener owns fd and closes it. Launches that connect before its thread runs
    // wait in the listen backlog.
    listener = std::make_unique<Listener> (fd, socketFile, std::move (handler));
    return Role::primary;
}

bool VQSingleInstance::handOver (const juce::String& text, int timeoutMs) const
{
    sockaddr_un address;
    if (! makeAddress (folder.getChildFile (socketName), address))
        return false;

    const auto utf8 = text.toStdString();
    if (utf8.size() > (size_t) maxMessageBytes)
        return false;
    const auto size = (juce::uint32) utf8.size();

    // The running instance may hold the lock a moment before it listens: try again until the deadline.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    // Each try uses a new socket, because the state of one whose connect failed is unspecified.
    for (;;)
    {
        const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
        {
            char answer = 0;
            const bool delivered = writeAll (fd, &size, sizeof (size), deadline) &&
                                   writeAll (fd, utf8.data(), utf8.size(), deadline) &&
                                   readAll (fd, &answer, 1, deadline) && answer == acknowledgement;
            ::close (fd);
            // No second try once connected: a missing acknowledgement does not prove that the text
            // was not taken, and sending again could deliver it twice.
            return delivered;
        }
        ::close (fd);
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep (20);
    }
}
