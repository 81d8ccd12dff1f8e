/*
 * Serves canned HTTP replies to tests from a background thread. The constructor binds a free port
 * and starts the thread, whose loop accepts one connection at a time; each is read whole, split
 * into a Request, passed to the handler, recorded, answered and closed. The test thread shares
 * only the handler and the recorded requests with it, both under the lock.
 */
#include "support/VQTestStoreServer.h"

#include <sys/socket.h>

namespace
{
// Limits each wait for more data, not the whole request.
constexpr int readTimeoutMs = 5000;

juce::String reasonFor (int status)
{
    switch (status)
    {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 302:
            return "Found";
        case 307:
            return "Temporary Redirect";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 422:
            return "Unprocessable Entity";
        case 500:
            return "Internal Server Error";
        // Codes not listed still give a well-formed status line, such as "HTTP/1.1 503 Status".
        default:
            return "Status";
    }
}

// Reads until the text holds the end of the header block and the body it announces.
bool readRequestText (juce::StreamingSocket& socket, juce::MemoryBlock& data, int& headerEnd)
{
    char buffer[4096];
    for (;;)
    {
        const auto text = data.toString();
        // This character index also serves as a byte offset into the data, which holds as long as
        // the header block is ASCII.
        headerEnd = text.indexOf ("\r\n\r\n");
        if (headerEnd >= 0)
        {
            const auto head = text.substring (0, headerEnd);
            int contentLength = 0;
            for (const auto& line : juce::StringArray::fromLines (head))
                if (line.startsWithIgnoreCase ("Content-Length:"))
                    contentLength = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
            // With the header ending at 100 and a Content-Length of 20, 124 bytes are needed, 4 of
            // them for the blank line. Without that header the length is 0 and the request ends at
            // the blank line.
            if ((int) data.getSize() >= headerEnd + 4 + contentLength)
                return true;
        }
        if (socket.waitUntilReady (true, readTimeoutMs) != 1)
            return false;
        // Takes whatever has arrived; blocking until the buffer is full would hang on a short
        // request.
        const auto n = socket.read (buffer, (int) sizeof (buffer), false);
        if (n <= 0)
            return false;
        data.append (buffer, (size_t) n);
    }
}
} // namespace

VQTestStoreServer::VQTestStoreServer (const juce::String& loopbackAddress, int maximum)
    : juce::Thread ("Test store server")
    , address (loopbackAddress)
    , maxRequests (maximum)
{
    jassert (address.startsWith ("127.")); // the stand-in never listens beyond this machine
    // Port 0 lets the system choose a free port. If binding fails, port stays -1 and no thread
    // starts.
    if (! listener.createListener (0, address))
        return;
    port = listener.getBoundPort();
    // The port is set before the thread starts and never changes afterwards, so getBaseUrl needs
    // no lock.
    startThread();
}

VQTestStoreServer::~VQTestStoreServer()
{
    // The thread looks for the exit flag every 100 ms and closes the listener itself.
    signalThreadShouldExit();
    // The limit leaves room for a full 5000 ms read wait on a stalled client.
    stopThread (10000);
    listener.close();
}

void VQTestStoreServer::setHandler (Handler newHandler)
{
    const juce::ScopedLock sl (lock);
    handler = std::move (newHandler);
}

juce::String VQTestStoreServer::getBaseUrl() const
{
    return "http://" + address + ":" + juce::String (port);
}

std::vector<VQTestStoreServer::Request> VQTestStoreServer::getRequests() const
{
    const juce::ScopedLock sl (lock);
    return requests;
}

int VQTestStoreServer::getNumRequests() const
{
    const juce::ScopedLock sl (lock);
    return (int) requests.size();
}

void VQTestStoreServer::run()
{
    // Only requests read completely are recorded, so a connection dropped halfway does not use up
    // the maximum.
    while (! threadShouldExit() && getNumRequests() < maxRequests)
    {
        // waitForNextConnection blocks, so it is called only once a client is waiting; otherwise
        // the exit flag would go unseen.
        if (listener.waitUntilReady (true, 100) != 1)
            continue;
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
        if (connection != nullptr)
            serveOne (*connection);
    }
    listener.close();
}

bool VQTestStoreServer::serveOne (juce::StreamingSocket& connection)
{
    juce::MemoryBlock data;
    int headerEnd = -1;
    if (! readRequestText (connection, data, headerEnd))
        return false;

    const auto text = data.toString();
    const auto lines = juce::StringArray::fromLines (text.substring (0, headerEnd));
    Request request;
    request.method = lines[0].upToFirstOccurrenceOf (" ", false, false);
    // The target lies between the first and last space: "GET /a?b=1 HTTP/1.1" gives "/a?b=1".
    request.target = lines[0].fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" ", false, false);
    // A repeated header name keeps its last value.
    for (int i = 1; i < lines.size(); ++i)
        request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                             lines[i].fromFirstOccurrenceOf (":", false, false).trim());
    request.body = juce::String::fromUTF8 (static_cast<const char*> (data.getData()) + headerEnd + 4,
                                           (int) data.getSize() - headerEnd - 4);

    Handler current;
    {
        // The handler is copied and then called without the lock, so a slow one does not block
        // getRequests, and setHandler can replace it during the call.
        const juce::ScopedLock sl (lock);
        current = handler;
    }
    Reply reply;
    if (current != nullptr)
        reply = current (request);
    else
        reply.status = 404;
    {
        // Recorded after the handler but before the reply is sent: a client that has its answer
        // finds its request in the list, while the handler does not yet see the current one.
        const juce::ScopedLock sl (lock);
        requests.push_back (request);
    }

    // Held as bytes so that Content-Length counts UTF-8 bytes rather than characters, and binary
    // data may contain zeros.
    const auto bodyUtf8 =
        reply.binaryBody.isEmpty()
            ? reply.body.toStdString()
            : std::string (static_cast<const char*> (reply.binaryBody.getData()), reply.binaryBody.getSize());
    juce::String head;
    head << "HTTP/1.1 " << reply.status << " " << reasonFor (reply.status) << "\r\n";
    for (const auto& key : reply.headers.getAllKeys())
        head << key << ": " << reply.headers[key] << "\r\n";
    head << "Content-Length: " << (int) bodyUtf8.size() << "\r\nConnection: close\r\n\r\n";
    const auto headUtf8 = head.toStdString();
    // A client that gave up has closed its end: that must not raise SIGPIPE in the test process.
    const auto send = [&connection] (const std::string& bytes)
    { ::send (connection.getRawSocketHandle(), bytes.data(), bytes.size(), MSG_NOSIGNAL); };
    send (headUtf8);
    send (bodyUtf8);
    connection.close();
    return true;
}
