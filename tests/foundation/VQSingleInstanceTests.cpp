/*
 * Runs several instances in one process against a shared folder, where the first to claim it
 * becomes primary and later ones hand their text over and are done. Delivery is awaited by running
 * the message loop, so a test that only waited would not see the text arrive. The other tests
 * cover leftovers in the folder, a silent peer and an absent listener.
 */
#include <gtest/gtest.h>

#include "foundation/VQSingleInstance.h"
#include "support/VQMessageLoop.h"
#include "support/VQTestFolders.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
struct Received
{
    juce::StringArray texts;
    // The returned function points at this object, so it must outlive the instance it is given to
    // and must not be moved.
    VQSingleInstance::Handler handler()
    {
        return [this] (const juce::String& text) { texts.add (text); };
    }
};
} // namespace

TEST (VQSingleInstance, aSecondLaunchHandsItsTextToTheFirst)
{
    VQTestFolders scratch;
    const auto folder = scratch.root.getChildFile ("run");
    Received first;
    VQSingleInstance running (folder);
    ASSERT_EQ (running.claim (first.handler()), VQSingleInstance::Role::primary);

    // Covers a plain path, one with a non-ASCII letter, and an empty text, which must still arrive
    // as a message of its own.
    const juce::String texts[]{ "/home/u/Grand Piano.vqpreset",
                                juce::CharPointer_UTF8 ("/tmp/Fl\xc3\xbc"
                                                        "gel.zip"),
                                "" };
    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        VQSingleInstance second (folder);
        Received unused;
        ASSERT_EQ (second.claim (unused.handler()), VQSingleInstance::Role::secondary);
        ASSERT_TRUE (second.handOver (text, 5000));
        ASSERT_TRUE (VQRunMessageLoopUntil ([&] { return first.texts.contains (text); }, 5000));
    }
    // Exactly three, so no text was delivered twice.
    EXPECT_EQ (first.texts.size(), 3);

    // An x takes one byte in UTF-8, so this text is a single byte over the limit.
    VQSingleInstance tooMuch (folder);
    Received unused;
    ASSERT_EQ (tooMuch.claim (unused.handler()), VQSingleInstance::Role::secondary);
    EXPECT_FALSE (tooMuch.handOver (juce::String::repeatedString ("x", VQSingleInstance::maxMessageBytes + 1), 1000));
}

// The kernel drops the lock of an instance that died; the socket file it left must not stop the
// next launch from becoming the running instance.
TEST (VQSingleInstance, aLaunchAfterTheRunningInstanceEndedRunsItself)
{
    VQTestFolders scratch;
    const auto folder = scratch.root.getChildFile ("run");
    // An ordinary file under the socket's name is enough to get in the way of creating the socket.
    VQTestFolders::write (folder.getChildFile (VQSingleInstance::socketName), "left behind");

    Received received;
    {
        // The inner scope ends the first instance before the next one claims the folder.
        VQSingleInstance first (folder);
        ASSERT_EQ (first.claim (received.handler()), VQSingleInstance::Role::primary);
    }
    VQSingleInstance next (folder);
    ASSERT_EQ (next.claim (received.handler()), VQSingleInstance::Role::primary);

    VQSingleInstance second (folder);
    ASSERT_EQ (second.claim (received.handler()), VQSingleInstance::Role::secondary);
    ASSERT_TRUE (second.handOver ("after", 5000));
    EXPECT_TRUE (VQRunMessageLoopUntil ([&] { return received.texts.contains ("after"); }, 5000));
}

// A peer that connects and sends nothing holds the running instance only for its time limit.
TEST (VQSingleInstance, aStalledPeerDoesNotBlockTheNextLaunch)
{
    VQTestFolders scratch;
    const auto folder = scratch.root.getChildFile ("run");
    Received received;
    VQSingleInstance running (folder);
    ASSERT_EQ (running.claim (received.handler()), VQSingleInstance::Role::primary);

    const auto stalled = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = folder.getChildFile (VQSingleInstance::socketName).getFullPathName();
    // The structure was zeroed and at most size minus one bytes are copied, so the path stays
    // terminated.
    std::strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);
    ASSERT_EQ (::connect (stalled, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    VQSingleInstance second (folder);
    ASSERT_EQ (second.claim (received.handler()), VQSingleInstance::Role::secondary);
    // A longer limit than elsewhere, since the running instance may first have to wait out the
    // stalled peer.
    EXPECT_TRUE (second.handOver ("next", 10000));
    EXPECT_TRUE (VQRunMessageLoopUntil ([&] { return received.texts.contains ("next"); }, 5000));
    ::close (stalled);
}

TEST (VQSingleInstance, handingOverWithNobodyListeningGivesUpInTime)
{
    VQTestFolders scratch;
    VQSingleInstance lone (scratch.root.getChildFile ("empty"));
    // No instance has claimed this folder, so handOver has to return false once its limit of 100
    // runs out.
    EXPECT_FALSE (lone.handOver ("anything", 100));
}
