#pragma once
#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// A stand-in for the store service: plain HTTP on a loopback address at a free port, answering
// one connection at a time from the test's handler and recording every request. It answers at most
// maxRequests requests, then stops listening; the destructor stops it in any case.
class VQTestStoreServer : private juce::Thread
{
public:
    struct Request
    {
        juce::String method, target;   // target: path and query as sent
        juce::StringPairArray headers; // names compared without regard to case
        juce::String body;
        [[nodiscard]] juce::String path() const { return target.upToFirstOccurrenceOf ("?", false, false); }
        [[nodiscard]] bool hasHeader (const juce::String& name) const { return headers.containsKey (name); }
    };

    struct Reply
    {
        int status = 200;
        juce::String body;
        juce::StringPairArray headers;
        juce::MemoryBlock binaryBody; // sent instead of body when not empty
    };

    using Handler = std::function<Reply (const Request&)>;

    explicit VQTestStoreServer (const juce::String& loopbackAddress = "127.0.0.1", int maxRequests = 64);
    ~VQTestStoreServer() override;

    // Runs on the server's thread; the default answers 404.
    void setHandler (Handler newHandler);

    // "http://127.0.0.1:PORT", without a trailing "/".
    [[nodiscard]] juce::String getBaseUrl() const;
    [[nodiscard]] std::vector<Request> getRequests() const;
    [[nodiscard]] int getNumRequests() const;

private:
    void run() override;
    bool serveOne (juce::StreamingSocket& connection);

    const juce::String address;
    const int maxRequests;
    juce::StreamingSocket listener; // the server thread's once it has started
    int port = -1;
    mutable juce::CriticalSection lock; // guards the two members below
    Handler handler;
    std::vector<Request> requests;
};
