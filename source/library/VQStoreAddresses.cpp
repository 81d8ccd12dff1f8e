/*
 * Picks the store and website addresses and refuses those that would send a request unencrypted to
 * another machine. Both getters go through configuredAddress, which takes the environment
 * variable, the user setting or the default, in that order, and tests the result. That test and
 * originOf share parseOrigin, so accepting an address and comparing two of them rest on the same
 * reading of scheme, host and port. Nothing is cached: a changed setting counts from the next
 * call.
 */
#include "library/VQStoreAddresses.h"

#include "foundation/VQApplicationProperties.h"
#include "foundation/VQLog.h"

namespace
{
struct Origin
{
    juce::String scheme, host;
    int port = -1;
};

std::optional<Origin> parseOrigin (const juce::String& url)
{
    // Without "://" this call returns the whole text, so a bare "http" would pass the scheme test;
    // hence the separate contains check below.
    const auto scheme = url.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    if (! url.contains ("://") || (scheme != "http" && scheme != "https"))
        return std::nullopt;

    auto authority = url.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
    authority = authority.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    authority = authority.fromLastOccurrenceOf ("@", false, false); // user information never names the peer

    Origin origin;
    origin.scheme = scheme;
    origin.port = scheme == "https" ? 443 : 80;
    juce::String portText;
    if (authority.startsWithChar ('['))
    {
        // The brackets stay in the host, since an IPv6 address has colons of its own: "[::1]:8080"
        // gives host "[::1]" and port text "8080".
        origin.host = authority.upToFirstOccurrenceOf ("]", true, false);
        portText = authority.fromFirstOccurrenceOf ("]", false, false).fromFirstOccurrenceOf (":", false, false);
    }
    else
    {
        origin.host = authority.upToFirstOccurrenceOf (":", false, false);
        portText = authority.fromFirstOccurrenceOf (":", false, false);
    }
    origin.host = origin.host.toLowerCase();
    if (origin.host.isEmpty())
        return std::nullopt;
    if (portText.isNotEmpty())
    {
        // Five digits at most keep getIntValue within int.
        if (! portText.containsOnly ("0123456789") || portText.length() > 5)
            return std::nullopt;
        origin.port = portText.getIntValue();
    }
    return origin;
}

bool isLoopbackHost (const juce::String& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    const auto parts = juce::StringArray::fromTokens (host, ".", {});
    // Exactly four parts, so a name that merely begins like a loopback address, such as
    // "127.0.0.1.example", is refused.
    if (parts.size() != 4 || parts[0] != "127")
        return false;
    for (const auto& p : parts)
        if (p.isEmpty() || ! p.containsOnly ("0123456789") || p.getIntValue() > 255)
            return false;
    return true;
}

juce::String configuredAddress (VQApplicationProperties& settings, const char* variable, const char* key,
                                const char* fallback)
{
    auto url = juce::SystemStats::getEnvironmentVariable (variable, {}).trim();
    if (url.isEmpty())
        url = settings.getUserSettings()->getValue (key, fallback).trim();
    // Callers append paths that begin with "/", so every trailing slash goes.
    while (url.endsWithChar ('/'))
        url = url.dropLastCharacters (1);

    if (VQStoreAddresses::isAcceptableAddress (url))
        return url;

    VQLog::getInstance().warning ("The store address " + url.quoted() + " (" + key +
                                  ") is neither HTTPS nor a loopback address; the store stays offline.");
    return {};
}
} // namespace

namespace VQStoreAddresses
{
juce::String getStoreBaseUrl (VQApplicationProperties& settings)
{
    return configuredAddress (settings, storeUrlVariable, storeUrlKey, defaultStoreUrl);
}

juce::String getWebsiteUrl (VQApplicationProperties& settings)
{
    return configuredAddress (settings, websiteUrlVariable, websiteUrlKey, defaultWebsiteUrl);
}

bool isAcceptableAddress (const juce::String& url)
{
    const auto origin = parseOrigin (url);
    if (! origin)
        return false;
    return origin->scheme == "https" || isLoopbackHost (origin->host);
}

juce::String originOf (const juce::String& url)
{
    const auto origin = parseOrigin (url);
    if (! origin)
        return {};
    // An address that spells out port 443 for https equals one that leaves it out.
    return origin->scheme + "://" + origin->host + ":" + juce::String (origin->port);
}
} // namespace VQStoreAddresses
