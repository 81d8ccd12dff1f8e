/*
 * Carries store requests from the message thread to a job thread and their results back. A request
 * takes its headers and the current token on the message thread, waits in the task runner's queue
 * and runs there as one cancellable exchange. The reply is posted back through a weak reference,
 * and its status is turned into success or an error text for the caller's callback. A 401 on a
 * request that needs a login starts a token refresh instead. The threads share the pointer to the
 * running exchange, under activeExchangeLock, and the atomic shutdown flag.
 */
#include "library/VQOnlineManager.h"

#include "foundation/VQApplicationProperties.h"
#include "foundation/VQFolders.h"
#include "library/VQCredentialStore.h"
#include "library/VQHttpExchange.h"
#include "library/VQStoreAddresses.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
const juce::String requiresAuthMessage ("This API call requires authentication.");
const juce::String connectionFailedMessage ("Unknown error when trying to connect.");

// The error text of a reply with status 400 or above: its JSON "message", else its "error", else
// the body itself.
juce::String errorMessageFor (const juce::String& body)
{
    auto message = body;
    const auto json = juce::JSON::parse (body);
    if (json.getDynamicObject() != nullptr)
    {
        if (const auto error = json.getProperty ("error", {}).toString(); error.isNotEmpty())
            message = "Server response: " + error;
        // Read second so that it overwrites the error: {"error":"a","message":"b"} gives "Server
        // response: b".
        if (const auto text = json.getProperty ("message", {}).toString(); text.isNotEmpty())
            message = "Server response: " + text;
    }
    return message;
}
} // namespace

VQOnlineManager::VQOnlineManager (VQApplicationProperties& s, VQDatabase& db, std::unique_ptr<VQCredentialStore> store)
    : settings (s)
    , database (db)
    , credentials (std::move (store))
{
    sampleLibraryFolder = [] { return getDefaultSampleLibraryFolder(); };
    // The weak reference's shared part is made here, on the owner's thread: the job thread only
    // copies it when it posts a result.
    [[maybe_unused]] const juce::WeakReference<VQOnlineManager> self (this);
}

VQOnlineManager::~VQOnlineManager()
{
    // Sets the flag before the lock below is taken. performExchange() checks it under the same
    // lock, so a job either sees the flag and sends nothing, or has already published its exchange
    // for the cancel here.
    detachFromProcessor();
    destroyDownloadRecords();
    {
        const juce::ScopedLock sl (activeExchangeLock);
        if (activeExchange != nullptr)
            activeExchange->cancel();
    }
    taskRunner.clearQueue();
    taskRunner.stopThread (-1); // the request in flight was cancelled above
}

void VQOnlineManager::detachFromProcessor()
{
    detached = true;
    shuttingDown = true;
    // The event resets manually and stays signalled, so a wait begun later returns at once.
    shutdownEvent.signal();
}

//==============================================================================
juce::URL VQOnlineManager::makeApiUrl (const juce::String& path) const
{
    return juce::URL (VQStoreAddresses::getStoreBaseUrl (settings) + path);
}

juce::String VQOnlineManager::makeRequestKey()
{
    return makeRequestKey (juce::Time::getCurrentTime());
}

juce::String VQOnlineManager::makeRequestKey (juce::Time at)
{
    // Cutting the time down to the local hour keeps the key steady: calls at 14:05 and 14:59 both
    // hash the seconds since 1970 at 14:00, and 15:00 gives a new key.
    const juce::Time hourStart (at.getYear(), at.getMonth(), at.getDayOfMonth(), at.getHours(), 0, 0, 0, true);
    const auto text = juce::String (hourStart.toMilliseconds() / 1000);
    return juce::MD5 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString();
}

void VQOnlineManager::sendApiRequest (const juce::URL& url, bool usePost, bool requiresAuth, ApiCallback callback)
{
    sendRequest (url, usePost, requiresAuth, true, std::move (callback));
}

void VQOnlineManager::sendRequest (const juce::URL& url, bool usePost, bool requiresAuth, bool refreshOnUnauthorised,
                                   ApiCallback callback)
{
    juce::String headers ("Accept: application/json");
    // Answered before this method returns, without touching the queue, so a caller must cope with
    // its callback running inside its own call.
    if (requiresAuth && token.isEmpty())
    {
        callback (false, -1, {}, requiresAuthMessage, {});
        return;
    }
    // The token is copied now, on the message thread, so the job never reads the member. A request
    // already queued keeps the old token after a refresh.
    if (token.isNotEmpty())
        headers << "\r\nAuthorization: Bearer " << token;

    const auto refresh = requiresAuth && refreshOnUnauthorised;
    queueRequest (url, headers, usePost,
                  [this, refresh, callback = std::move (callback)] (bool success, int status, const juce::String& body,
                                                                    const juce::String& message,
                                                                    const juce::StringPairArray& replyHeaders)
                  { routeApiResult (refresh, callback, success, status, body, message, replyHeaders); });
}

void VQOnlineManager::queueRequest (const juce::URL& url, const juce::String& headers, bool usePost,
                                    ApiCallback wrapped)
{
    // The job holds a plain this, which the destructor allows for by waiting for the job thread
    // before the members go.
    taskRunner.addTask ([this, url, headers, usePost, wrapped = std::move (wrapped)]
                        { runRequestJob (url, headers, usePost, wrapped); });
}

void VQOnlineManager::runRequestJob (const juce::URL& url, const juce::String& headers, bool usePost,
                                     const ApiCallback& wrapped)
{
    const auto reply = performExchange ({ url, usePost, headers });
    if (! reply || shuttingDown)
        return;

    postToMessageThread (
        [connected = reply->connected, status = reply->statusCode, body = reply->bodyText(),
         replyHeaders = reply->headers, wrapped] (VQOnlineManager& self)
        {
            if (connected)
                self.handleApiResponse (wrapped, status, body, replyHeaders);
            else
                self.handleConnectionFailure (wrapped, status, body, replyHeaders);
        });
}

std::optional<VQHttpExchange::Reply> VQOnlineManager::performExchange (const VQHttpExchange::Request& request)
{
    VQHttpExchange exchange;
    {
        const juce::ScopedLock sl (activeExchangeLock);
        if (shuttingDown)
            return std::nullopt;
        activeExchange = &exchange;
    }

    // Performed without the lock, or the destructor could not get in to cancel it.
    auto reply = exchange.perform (request);
    // The pointer is cleared under the lock before the local exchange is destroyed, so a cancel
    // cannot reach a dead object.
    const juce::ScopedLock sl (activeExchangeLock);
    activeExchange = nullptr;
    return reply;
}

void VQOnlineManager::postToMessageThread (std::function<void (VQOnlineManager&)> call)
{
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<VQOnlineManager> (this), call = std::move (call)]
        {
            if (auto* self = weak.get())
                call (*self);
        });
}

void VQOnlineManager::handleConnectionFailure (const ApiCallback& wrapped, int status, const juce::String& body,
                                               const juce::StringPairArray& headers)
{
    wrapped (false, status, body, connectionFailedMessage, headers);
}

void VQOnlineManager::handleApiResponse (const ApiCallback& wrapped, int status, const juce::String& body,
                                         const juce::StringPairArray& headers)
{
    // Redirects count as success too: 302 passes, 400 does not. A caller that needs exactly 200
    // checks for it, as handleRegisterResponse() does.
    if (status < 400)
        wrapped (true, status, body, {}, headers);
    else
        wrapped (false, status, body, errorMessageFor (body), headers);
}

void VQOnlineManager::routeApiResult (bool refreshOnUnauthorised, const ApiCallback& callback, bool success, int status,
                                      const juce::String& body, const juce::String& errorMessage,
                                      const juce::StringPairArray& headers)
{
    if (shuttingDown || detached)
        return;

    // Only a 401 on a request allowed to refresh goes past this. The refresh request itself is
    // sent with that turned off, so a rejected token cannot start a loop.
    if (success || ! refreshOnUnauthorised || status != 401)
    {
        callback (success, status, body, errorMessage, headers);
        return;
    }

    // The request is not sent again: its caller hears how the refresh went.
    refreshToken (callback);
}
