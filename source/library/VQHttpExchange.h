#pragma once
#include <juce_core/juce_core.h>

#include <optional>

// One HTTP request of the store client and its reply, performed on the calling (job) thread with
// the framework's web stream. Redirects are followed here rather than by the stream, at most five,
// so that the rules for secrets hold on every hop: the extra header lines that carry credentials
// ("Authorization") are sent only to the origin of the first address, and a hop to an address that
// is neither HTTPS nor loopback is not taken (its 3xx reply is the result).
//
// cancel() may be called from any thread; it ends a connection attempt or a read in progress and
// every later perform() of this object ends at once without a connection.
class VQHttpExchange
{
public:
    struct Request
    {
        juce::URL url;             // carries its form or query parameters
        bool usePost = false;      // POST sends the parameters form-encoded in the body
        juce::String extraHeaders; // lines separated by "\r\n"
    };

    struct Reply
    {
        bool connected = false;
        int statusCode = 0;
        juce::MemoryBlock body;
        juce::StringPairArray headers; // names compared without regard to case

        [[nodiscard]] juce::String bodyText() const { return body.toString(); }
    };

    VQHttpExchange() = default;

    [[nodiscard]] Reply perform (const Request& request);
    void cancel();

    // The body of a 2xx reply; nothing for a failed connection or another status.
    [[nodiscard]] static std::optional<juce::MemoryBlock> successfulBody (Reply reply);

    // The header block without the lines that must not leave the first origin.
    [[nodiscard]] static juce::String withoutCredentials (const juce::String& headerLines);

private:
    Reply performOnce (const juce::URL& url, bool usePost, const juce::String& headers);

    juce::CriticalSection lock; // guards the two members below; never held across a read
    juce::WebInputStream* activeStream = nullptr;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE (VQHttpExchange)
};
