#pragma once
#include <juce_core/juce_core.h>

class VQApplicationProperties;

// Where the store client talks to: the store service and the maker's website. Both come from the
// user settings ("storeBaseUrl", "websiteUrl"), with the maker's own addresses as defaults; the
// variables VQ_STORE_URL and VQ_WEBSITE_URL replace them (tests and isolated runs). Any thread.
//
// The bearer token travels with every store request and inside the website link, so an address
// is taken only when it is HTTPS, or plain HTTP to this machine's loopback interface.
namespace VQStoreAddresses
{
inline constexpr const char* storeUrlKey = "storeBaseUrl";
inline constexpr const char* websiteUrlKey = "websiteUrl";
inline constexpr const char* storeUrlVariable = "VQ_STORE_URL";
inline constexpr const char* websiteUrlVariable = "VQ_WEBSITE_URL";
inline constexpr const char* defaultStoreUrl = "https://www.quorvanty.com/store";
inline constexpr const char* defaultWebsiteUrl = "https://www.quorvanty.com";

// The address without a trailing "/", or an empty text (and a logged warning) when the configured
// one is not acceptable: requests then fail as if there were no connection.
[[nodiscard]] juce::String getStoreBaseUrl (VQApplicationProperties& settings);
[[nodiscard]] juce::String getWebsiteUrl (VQApplicationProperties& settings);

// HTTPS to any host, or HTTP to 127.0.0.0/8, ::1 or "localhost".
[[nodiscard]] bool isAcceptableAddress (const juce::String& url);

// "scheme://host:port" in lower case, with the scheme's default port filled in; empty when the
// text is not an absolute http(s) address. Two addresses with the same origin reach the same peer.
[[nodiscard]] juce::String originOf (const juce::String& url);
} // namespace VQStoreAddresses
