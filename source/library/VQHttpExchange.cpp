/*
 * Performs a store request as a chain of single exchanges. perform checks the address, calls
 * performOnce for each hop, works out the next address from the Location header and decides which
 * method, parameters and header lines go along. performOnce publishes its stream under the lock so
 * that cancel, called from another thread, can reach it; the cancelled flag is never reset, so an
 * object serves no further requests after that.
 */
#include "library/VQHttpExchange.h"

#include "library/VQStoreAddresses.h"

namespace
{
constexpr int maxRedirects = 5;

bool isRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

juce::String resolveLocation (const juce::String& current, const juce::String& location)
{
    if (location.startsWithIgnoreCase ("http://") || location.startsWithIgnoreCase ("https://"))
        return location;

    const auto schemeEnd = current.indexOf ("://") + 3;
    const auto pathStart = current.indexOfChar (schemeEnd, '/');
    const auto root = pathStart < 0 ? current : current.substring (0, pathStart);
    if (location.startsWith ("//"))
        return current.substring (0, schemeEnd - 2) + location;
    if (location.startsWithChar ('/'))
        return root + location;

    // The query goes first, so that a slash inside it is not taken for the last one of the path.
    // From /shop/a?x=1, the location "b" leads to /shop/b.
    auto base = current.upToFirstOccurrenceOf ("?", false, false);
    if (pathStart >= 0)
        base = base.upToLastOccurrenceOf ("/", true, false);
    else
        base << "/";
    return base + location;
}

juce::URL withParametersOf (juce::URL target, const juce::URL& source)
{
    const auto& names = source.getParameterNames();
    const auto& values = source.getParameterValues();
    for (int i = 0; i < names.size(); ++i)
        target = target.withParameter (names[i], values[i]);
    return target;
}
} // namespace

juce::String VQHttpExchange::withoutCredentials (const juce::String& headerLines)
{
    juce::StringArray kept;
    for (const auto& line : juce::StringArray::fromLines (headerLines))
        if (! line.trimStart().startsWithIgnoreCase ("Authorization:") && line.isNotEmpty())
            kept.add (line);
    return kept.joinIntoString ("\r\n");
}

std::optional<juce::MemoryBlock> VQHttpExchange::successfulBody (Reply reply)
{
    if (! reply.connected || reply.statusCode < 200 || reply.statusCode >= 300)
        return std::nullopt;
    return std::move (reply.body);
}

VQHttpExchange::Reply VQHttpExchange::perform (const Request& request)
{
    // The store client talks HTTPS, or plain HTTP to this machine only.
    if (! VQStoreAddresses::isAcceptableAddress (request.url.toString (false)))
        return {};

    const auto firstOrigin = VQStoreAddresses::originOf (request.url.toString (false));
    auto url = request.url;
    auto usePost = request.usePost;
    auto headers = request.extraHeaders;

    for (int hop = 0;; ++hop)
    {
        auto reply = performOnce (url, usePost, headers);
        // Hops count from 0, so five redirects mean up to six requests; a redirect in the sixth
        // reply is returned as it is.
        if (! reply.connected || ! isRedirect (reply.statusCode) || hop == maxRedirects)
            return reply;

        const auto location = reply.headers.getValue ("Location", {}).trim();
        // The parameters belong to the address for a GET but travel in the body for a POST.
        const auto current = url.toString (! usePost);
        if (location.isEmpty())
            return reply;
        const auto next = resolveLocation (current, location);
        if (! VQStoreAddresses::isAcceptableAddress (next) || next == current)
            return reply;

        // 307 and 308 repeat the request as it was; the others continue with a plain GET, as
        // browsers do.
        const auto keepsMethod = reply.statusCode == 307 || reply.statusCode == 308;
        // This must come before usePost changes. A repeated POST needs its parameters copied over,
        // because the Location header does not carry the form.
        url = keepsMethod && usePost ? withParametersOf (juce::URL (next), url) : juce::URL (next);
        usePost = keepsMethod && usePost;
        // The comparison is with the first origin, and removed lines are not restored, even if a
        // later hop leads back there.
        if (VQStoreAddresses::originOf (next) != firstOrigin)
            headers = withoutCredentials (headers);
    }
}

VQHttpExchange::Reply VQHttpExchange::performOnce (const juce::URL& url, bool usePost, const juce::String& headers)
{
    Reply reply;
    juce::WebInputStream stream (url, usePost);
    stream.withExtraHeaders (headers).withNumRedirectsToFollow (0);
    {
        // Testing the flag and publishing the stream under one lock leaves no gap: cancel either
        // finds the stream or has set the flag before this test.
        const juce::ScopedLock sl (lock);
        if (cancelled)
            return reply;
        activeStream = &stream;
    }

    // The curl back end reports a refused connection as connected with status 0.
    reply.connected = stream.connect (nullptr) && ! stream.isError() && stream.getStatusCode() > 0;
    reply.statusCode = stream.getStatusCode();
    reply.headers = stream.getResponseHeaders();
    if (reply.connected)
        stream.readIntoMemoryBlock (reply.body);

    // The pointer is cleared before the local stream is destroyed, so cancel cannot reach a dead
    // object. Reporting a cancelled exchange as not connected keeps a partly read body from
    // passing as a result and stops further hops.
    const juce::ScopedLock sl (lock);
    activeStream = nullptr;
    if (cancelled)
        reply.connected = false;
    return reply;
}

void VQHttpExchange::cancel()
{
    const juce::ScopedLock sl (lock);
    cancelled = true;
    if (activeStream != nullptr)
        activeStream->cancel();
}
