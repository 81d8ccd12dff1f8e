#pragma once
#include "foundation/VQApplicationProperties.h"
#include "foundation/VQFolders.h"
#include "library/VQCredentialStore.h"
#include "library/VQDatabase.h"
#include "library/VQOnlineManager.h"
#include "support/VQMessageLoop.h"
#include "support/VQTestFolders.h"
#include "support/VQTestStoreServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Sets an environment variable for its lifetime.
class VQScopedEnvironmentVariable
{
public:
    VQScopedEnvironmentVariable (const char* n, const juce::String& value)
        : name (n)
        , previous (juce::SystemStats::getEnvironmentVariable (n, {}))
    {
        ::setenv (name, value.toRawUTF8(), 1);
    }
    ~VQScopedEnvironmentVariable()
    {
        if (previous.isEmpty())
            ::unsetenv (name);
        else
            ::setenv (name, previous.toRawUTF8(), 1);
    }

private:
    const char* name;
    juce::String previous;
};

// What a store request's completion received.
struct VQApiOutcome
{
    int calls = 0;
    bool success = false;
    int status = 0;
    juce::String body, message;
    juce::StringPairArray headers;

    VQOnlineManager::ApiCallback callback()
    {
        return [this] (bool s, int st, const juce::String& b, const juce::String& m, const juce::StringPairArray& h)
        {
            ++calls;
            success = s;
            status = st;
            body = b;
            message = m;
            headers = h;
        };
    }
};

// The store listeners' calls as text lines ("loggedIn", "loginFailed: ...").
struct VQStoreEvents final : VQOnlineManager::Listener
{
    juce::StringArray lines;
    void loggedIn() override { lines.add ("loggedIn"); }
    void loginFailed (const juce::String& message) override { lines.add ("loginFailed: " + message); }
    void loggedOut() override { lines.add ("loggedOut"); }
    void catalogUpdated() override { lines.add ("catalogUpdated"); }
    void serverError (const juce::String& message) override { lines.add ("serverError: " + message); }
    [[nodiscard]] bool has (const juce::String& line) const { return lines.contains (line); }
};

// A store client in a fresh application-data folder, talking to a stand-in server on 127.0.0.1.
class VQStoreTest : public testing::Test
{
protected:
    VQStoreTest() { store.addListener (&events); }
    ~VQStoreTest() override { store.removeListener (&events); }

    // A server reply from a status and a JSON (or any) body.
    static VQTestStoreServer::Reply reply (int status, const juce::String& body = {})
    {
        VQTestStoreServer::Reply r;
        r.status = status;
        r.body = body;
        return r;
    }

    static juce::String tokenReply (const juce::String& token, int expiresIn = 3600)
    {
        return "{\"access_token\":\"" + token + "\",\"expires_in\":" + juce::String (expiresIn) + "}";
    }

    bool waitFor (const std::function<bool()>& condition) { return VQRunMessageLoopUntil (condition, 10000); }

    // Runs the message queue until everything posted before this call has been delivered.
    void drainMessages()
    {
        bool reached = false;
        juce::MessageManager::callAsync ([&reached] { reached = true; });
        ASSERT_TRUE (waitFor ([&] { return reached; }));
    }

    // Installs a token as a successful login reply would, without a request.
    void installToken (const juce::String& token)
    {
        juce::String message;
        ASSERT_TRUE (store.parseLoginResponse (tokenReply (token), message)) << message;
    }

    VQTestFolders folders;
    VQTestStoreServer server;
    VQScopedEnvironmentVariable storeUrl{ "VQ_STORE_URL", server.getBaseUrl() + "/store" };
    VQScopedEnvironmentVariable websiteUrl{ "VQ_WEBSITE_URL", server.getBaseUrl() };
    VQApplicationProperties settings{ "Vantelmorrick.xml" };
    VQDatabase database; // SampleLibrary.db in the test's own application-data folder
    VQStoreEvents events;
    VQOnlineManager store{ settings, database, VQCredentialStore::createForUser() };
};
