/*
 * Follows a user's session through the store client: logging in, keeping the token and its expiry,
 * sending it with requests, renewing it after a 401, restoring it at the next start and forgetting
 * it at logout. A local server records each request, so the tests check both what was sent and
 * what the callbacks and listeners were told. Replies are handled later, on the message queue, so
 * a test waits for a count or an event. To show that something happens no more than once, it also
 * lets the pending messages run before it counts.
 */
#include "library/VQStoreTestRig.h"

#include <sys/stat.h>

namespace
{
// The form fields of a request body, decoded, in their order.
juce::StringPairArray formFields (const juce::String& body, juce::StringArray* order = nullptr)
{
    juce::StringPairArray fields;
    // Splits before decoding, so an escaped "&" within a value does not start a new field.
    for (const auto& pair : juce::StringArray::fromTokens (body, "&", {}))
    {
        const auto name = juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false));
        // A plus sign stands for a space in a form and is replaced before the escapes are decoded;
        // afterwards a real plus, sent as %2B, would be turned into a space too.
        const auto value =
            juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false).replaceCharacter ('+', ' '));
        fields.set (name, value);
        if (order != nullptr)
            order->add (name);
    }
    return fields;
}
} // namespace

TEST_F (VQStoreTest, loginSendsTheFormAndLaterRequestsCarryTheToken)
{
    server.setHandler (
        [] (const VQTestStoreServer::Request& r)
        {
            if (r.path() == "/store/api/auth/login")
                return reply (200, tokenReply ("tok-123"));
            return reply (200, "[]");
        });

    // The password contains a form's own separators and a space, so it arrives whole only if it
    // was escaped.
    store.login ("user@example.com", "p&ss word=1");
    // A successful login fetches the catalogue by itself, hence two requests after one call.
    ASSERT_TRUE (waitFor ([&] { return server.getNumRequests() == 2 && events.has ("catalogUpdated"); }));

    const auto requests = server.getRequests();
    const auto& login = requests[0];
    EXPECT_EQ (login.method, "POST");
    EXPECT_EQ (login.target, "/store/api/auth/login");
    EXPECT_EQ (login.headers["Accept"], "application/json");
    EXPECT_TRUE (login.headers["Content-Type"].startsWith ("application/x-www-form-urlencoded"));
    EXPECT_FALSE (login.hasHeader ("Authorization"));
    juce::StringArray order;
    const auto fields = formFields (login.body, &order);
    EXPECT_EQ (order, juce::StringArray ({ "email", "password" }));
    EXPECT_EQ (fields["email"], "user@example.com");
    EXPECT_EQ (fields["password"], "p&ss word=1");

    const auto& catalog = requests[1];
    EXPECT_EQ (catalog.method, "GET");
    EXPECT_EQ (catalog.target, "/store/product_catalog.json");
    EXPECT_EQ (catalog.headers["Authorization"], "Bearer tok-123");
    // The login is announced first, before the catalogue it sets off arrives.
    EXPECT_EQ (events.lines[0], "loggedIn");
    EXPECT_TRUE (store.isLoggedIn());
    EXPECT_EQ (store.getEmail(), "user@example.com");

    // A login request made while a token is held carries it too.
    store.login ("user@example.com", "again");
    // The second login may already have been followed by another catalogue fetch, so the count is
    // a lower limit; request 2 is the login either way.
    ASSERT_TRUE (waitFor ([&] { return server.getNumRequests() >= 3; }));
    EXPECT_EQ (server.getRequests()[2].headers["Authorization"], "Bearer tok-123");
}

TEST_F (VQStoreTest, loginKeepsTheTokenOutOfTheSettingsAndEveryOtherFile)
{
    const juce::String token ("secret-token-8d1f");
    server.setHandler ([&] (const VQTestStoreServer::Request& r)
                       { return r.path().endsWith ("login") ? reply (200, tokenReply (token)) : reply (200, "[]"); });

    store.login ("user@example.com", "pw");
    ASSERT_TRUE (waitFor ([&] { return events.has ("loggedIn"); }));
    // Writes pending settings to disk; otherwise the file read below might not yet hold what the
    // login stored.
    settings.saveIfNeeded();

    const auto settingsText = settings.getSettingsFile().loadFileAsString();
    // Finding the email and the expiry proves that the login did reach this file, so the missing
    // token means something.
    EXPECT_TRUE (settingsText.contains ("loginEmail"));
    EXPECT_TRUE (settingsText.contains ("loginJwtExpiresAt"));

    const auto credentialFile = VQFileCredentialStore (getAppDataFolder()).fileFor ("loginJwtToken");
    juce::StringArray holders;
    // Looks through every file under the test's root, so a copy of the token in a database, log or
    // temporary file would be found too.
    for (const auto& entry : juce::RangedDirectoryIterator (folders.root, true, "*", juce::File::findFiles))
        if (entry.getFile().loadFileAsString().contains (token))
            holders.add (entry.getFile().getFullPathName());
    EXPECT_EQ (holders, juce::StringArray (credentialFile.getFullPathName()));

    // The keyword struct is needed because a function with the same name exists.
    struct stat info
    {
    };
    ASSERT_EQ (::stat (credentialFile.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits. What is left is read and write for the owner and nothing
    // for anyone else.
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // The log never sees it either.
    EXPECT_TRUE (VQLogLinesContaining (token).isEmpty());
}

TEST_F (VQStoreTest, loginFailuresReportTheirTexts)
{
    struct Case
    {
        int status;
        const char* body;
        const char* message;
    };
    // The status decides as well as the body: "Unauthorized" gives one text under 200 and another
    // under 401. With both fields present, "message" wins over "error", and a body that is no JSON
    // is shown as it is. A 200 without an access token is still a failed login.
    const Case cases[] = {
        { 200, R"({"error":"Unauthorized"})", "The username or password you have entered is invalid." },
        { 401, R"({"error":"Unauthorized"})", "The username or password you entered does not match our records." },
        { 500, "", "An unknown error occurred when trying to reach the Tamberlow server." },
        { 422, R"({"error":"e","message":"m"})", "Server response: m" },
        { 422, R"({"error":"e"})", "Server response: e" },
        { 422, "plain text", "plain text" },
        { 200, R"({"error":"expired"})", "The token was not valid. Server response: expired" },
        { 200, R"({"message":"locked"})", "Server response: locked" },
        { 200, R"({"expires_in":5})", "The server's response did not contain the expected access token." },
        { 200, "[1,2]", "Unable to parse the Tamberlow server's response." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.status) + " " + c.body);
        server.setHandler ([&] (const VQTestStoreServer::Request&) { return reply (c.status, c.body); });
        events.lines.clear();
        store.login ("user@example.com", "pw");
        ASSERT_TRUE (waitFor ([&] { return ! events.lines.isEmpty(); }));
        // Joining all lines makes a second event fail the comparison, so each failure is reported
        // exactly once.
        EXPECT_EQ (events.lines.joinIntoString ("|"), juce::String ("loginFailed: ") + c.message);
        EXPECT_FALSE (store.isLoggedIn());
    }
}

TEST_F (VQStoreTest, requestLayerClassifiesReplies)
{
    // Needs a token but has none: answered before the call returns, nothing sent.
    VQApiOutcome unauthenticated;
    // The two flags are "send as POST" and "needs a token".
    store.sendApiRequest (store.makeApiUrl ("/x"), false, true, unauthenticated.callback());
    EXPECT_EQ (unauthenticated.calls, 1);
    // -1 stands for a request that never got an HTTP status.
    EXPECT_EQ (unauthenticated.status, -1);
    EXPECT_EQ (unauthenticated.message, "This API call requires authentication.");

    // A redirect the client does not follow (plain HTTP beyond this machine) is a success.
    server.setHandler (
        [] (const VQTestStoreServer::Request&)
        {
            auto r = reply (302, "moved");
            r.headers.set ("Location", "http://example.invalid/elsewhere");
            return r;
        });
    VQApiOutcome redirected;
    store.sendApiRequest (store.makeApiUrl ("/x"), false, false, redirected.callback());
    ASSERT_TRUE (waitFor ([&] { return redirected.calls == 1; }));
    EXPECT_TRUE (redirected.success);
    EXPECT_EQ (redirected.status, 302);
    EXPECT_EQ (redirected.message, "");

    // Nothing listens on the discard port.
    VQApiOutcome refused;
    store.sendApiRequest (juce::URL ("http://127.0.0.1:9/none"), false, false, refused.callback());
    ASSERT_TRUE (waitFor ([&] { return refused.calls == 1; }));
    EXPECT_FALSE (refused.success) << refused.status << " " << refused.body;
    EXPECT_EQ (refused.message, "Unknown error when trying to connect.");
}

TEST_F (VQStoreTest, requestsRunOneAfterAnotherInOrder)
{
    // Echoes the path, so each callback's body tells which request it belongs to.
    server.setHandler ([] (const VQTestStoreServer::Request& r) { return reply (200, r.path()); });
    juce::StringArray completed;
    for (const auto* path : { "/first", "/second", "/third" })
        store.sendApiRequest (store.makeApiUrl (path), false, false,
                              [&completed] (bool, int, const juce::String& body, const juce::String&,
                                            const juce::StringPairArray&) { completed.add (body); });

    ASSERT_TRUE (waitFor ([&] { return completed.size() == 3; }));
    // Replies are compared first and arrivals below, because requests sent in order could still be
    // answered out of order.
    EXPECT_EQ (completed, juce::StringArray ({ "/store/first", "/store/second", "/store/third" }));
    juce::StringArray arrived;
    for (const auto& r : server.getRequests())
        arrived.add (r.path());
    EXPECT_EQ (arrived, completed);
}

TEST_F (VQStoreTest, unauthorisedReplyStartsExactlyOneRefresh)
{
    installToken ("old");
    struct Case
    {
        int refreshStatus;
        juce::String refreshBody;
        bool success;
        bool loggedInAfter;
    };
    for (const auto& c : { Case{ 200, tokenReply ("new"), true, true }, Case{ 401, R"({"error":"x"})", false, false } })
    {
        SCOPED_TRACE (c.refreshStatus);
        // The first case ends with the token "new", so the old one has to be put back for the
        // header check below.
        installToken ("old");
        // The server goes on counting across the cases, so positions are taken relative to this
        // number.
        const auto before = server.getNumRequests();
        // Everything except the refresh gets a 401. If the client sent the first request again
        // after a successful refresh, it would be turned away again and the count below would be
        // too high.
        server.setHandler (
            [&] (const VQTestStoreServer::Request& r)
            { return r.path() == "/store/api/auth/refresh" ? reply (c.refreshStatus, c.refreshBody) : reply (401); });

        VQApiOutcome outcome;
        store.sendApiRequest (store.makeApiUrl ("/api/products/1/download-url"), false, true, outcome.callback());
        ASSERT_TRUE (waitFor ([&] { return outcome.calls > 0; }));
        drainMessages();

        const auto requests = server.getRequests();
        // Exactly two: the refused request and the refresh. The refused one is not repeated, even
        // when the refresh succeeds.
        ASSERT_EQ ((int) requests.size(), before + 2);
        EXPECT_EQ (requests[(size_t) before + 1].method, "POST");
        EXPECT_EQ (requests[(size_t) before + 1].path(), "/store/api/auth/refresh");
        EXPECT_EQ (requests[(size_t) before + 1].headers["Authorization"], "Bearer old");
        EXPECT_EQ (outcome.calls, 1);
        EXPECT_EQ (outcome.success, c.success);
        EXPECT_EQ (outcome.status, c.refreshStatus);
        EXPECT_EQ (outcome.body, c.refreshBody); // the refresh's reply, not the first request's
        // A refresh that is refused ends the session.
        EXPECT_EQ (store.isLoggedIn(), c.loggedInAfter);
    }
}

TEST_F (VQStoreTest, restoreUsesTheStoredTokenOnlyWithAnHourLeft)
{
    const juce::int64 now = 1'800'000'000'000;
    struct Case
    {
        juce::int64 storedExpiry; // 0: none stored
        bool refreshes;
    };
    // The limit itself still counts: with exactly 3600 s left the stored token is used, with 3599
    // s it is refreshed first. No stored expiry is treated like one that has run out.
    for (const auto& c : { Case{ now + 3600 * 1000, false }, Case{ now + 3599 * 1000, true }, Case{ 0, true } })
    {
        SCOPED_TRACE (c.storedExpiry - now);
        // Lays out what an earlier run would have left: the token in the credential file, the
        // email and the expiry in the settings.
        VQFileCredentialStore (getAppDataFolder()).write ("loginJwtToken", "stored");
        auto& user = *settings.getUserSettings();
        user.setValue ("loginEmail", "user@example.com");
        if (c.storedExpiry > 0)
            user.setValue ("loginJwtExpiresAt", juce::String (c.storedExpiry));
        else
            user.removeValue ("loginJwtExpiresAt");

        VQOnlineManager restored (settings, database, VQCredentialStore::createForUser());
        // Fixed to the time the cases are built from, so the seconds left do not depend on the
        // real clock.
        restored.clock = [now] { return now; };
        VQStoreEvents heard;
        restored.addListener (&heard);
        const auto before = server.getNumRequests();
        server.setHandler (
            [] (const VQTestStoreServer::Request& r)
            { return r.path().endsWith ("refresh") ? reply (200, tokenReply ("fresh")) : reply (200, "[]"); });

        restored.restoreLogin();
        // Either way the catalogue is fetched once the login is settled.
        ASSERT_TRUE (waitFor ([&] { return heard.has ("catalogUpdated"); }));
        juce::StringArray paths;
        // Skips the requests of earlier cases.
        for (size_t i = (size_t) before; i < server.getRequests().size(); ++i)
            paths.add (server.getRequests()[i].path());
        EXPECT_EQ (paths.contains ("/store/api/auth/refresh"), c.refreshes) << paths.joinIntoString (" ");
        EXPECT_TRUE (heard.has ("loggedIn"));
        EXPECT_TRUE (restored.isLoggedIn());
        EXPECT_EQ (restored.getEmail(), "user@example.com");
        // heard is declared after restored and so is destroyed before it; the client must not keep
        // a pointer to it.
        restored.removeListener (&heard);
        // A lock file left here would make the next case's catalogue refresh wait.
        VQOnlineManager::getRefreshLockFile().deleteFile();
    }
}

TEST_F (VQStoreTest, tokenWithoutLifetimeExpiresAtOnceAndRestoreWithoutTokenReportsIt)
{
    store.clock = [] { return (juce::int64) 1'700'000'000'000; };
    juce::String message;
    // The reply has no "expires_in", so the expiry is the current time itself and the token has
    // run out as soon as it is stored.
    ASSERT_TRUE (store.parseLoginResponse (R"({"access_token":"t"})", message));
    EXPECT_EQ (store.getTokenExpiresAt(), 1'700'000'000'000);

    // No stored token: the refresh is refused at once, and the catalogue is still refreshed.
    VQOnlineManager restored (settings, database,
                              std::make_unique<VQFileCredentialStore> (folders.root.getChildFile ("empty")));
    server.setHandler ([] (const VQTestStoreServer::Request&) { return reply (200, "[]"); });
    restored.restoreLogin();
    // One request, not two: without a token the refresh never reaches the server, and only the
    // catalogue is asked for.
    ASSERT_TRUE (waitFor ([&] { return server.getNumRequests() == 1; }));
    EXPECT_EQ (server.getRequests()[0].path(), "/store/product_catalog.json");
    EXPECT_FALSE (server.getRequests()[0].hasHeader ("Authorization"));
    EXPECT_FALSE (restored.isLoggedIn());
}

TEST_F (VQStoreTest, legacyTokenInTheSettingsMovesToTheCredentialStore)
{
    auto& user = *settings.getUserSettings();
    user.setValue ("loginEmail", "old@example.com");
    user.setValue ("loginJwtToken", "legacy-token");
    // A day ahead by the real clock, which this client uses, so the token is taken over without a
    // refresh.
    user.setValue ("loginJwtExpiresAt", juce::String (juce::Time::currentTimeMillis() + 24 * 3600 * 1000LL));
    // Puts the old token on disk first, so that its absence further down shows that it was removed
    // from the file as well.
    settings.saveIfNeeded();

    server.setHandler ([] (const VQTestStoreServer::Request&) { return reply (200, "[]"); });
    store.restoreLogin();
    EXPECT_TRUE (store.isLoggedIn());
    // The test does not save again, so restoreLogin() itself has to write the cleaned settings to
    // disk.
    EXPECT_FALSE (settings.getSettingsFile().loadFileAsString().contains ("loginJwtToken"));
    EXPECT_FALSE (settings.getSettingsFile().loadFileAsString().contains ("legacy-token"));
    EXPECT_EQ (VQFileCredentialStore (getAppDataFolder()).read ("loginJwtToken"), "legacy-token");

    ASSERT_TRUE (waitFor ([&] { return server.getNumRequests() == 1; }));
    EXPECT_EQ (server.getRequests()[0].headers["Authorization"], "Bearer legacy-token");
}

TEST_F (VQStoreTest, logoutForgetsEverythingAndAlwaysTellsTheListeners)
{
    installToken ("t");
    auto& user = *settings.getUserSettings();
    user.setValue ("loginEmail", "user@example.com");
    // The key under which older settings held the token; logout has to clear it along with the
    // credential store.
    user.setValue ("loginJwtToken", "leftover");

    store.logout();
    EXPECT_FALSE (store.isLoggedIn());
    EXPECT_EQ (store.getEmail(), "");
    EXPECT_EQ (store.getTokenExpiresAt(), 0);
    for (const auto* key : { "loginEmail", "loginJwtExpiresAt", "loginJwtToken" })
        EXPECT_FALSE (user.containsKey (key)) << key;
    // A missing entry reads as an empty string.
    EXPECT_EQ (VQFileCredentialStore (getAppDataFolder()).read ("loginJwtToken"), "");
    EXPECT_EQ (events.lines, juce::StringArray ("loggedOut"));

    // Nobody is logged in any more, but listeners are told again.
    store.logout();
    EXPECT_EQ (events.lines, juce::StringArray ({ "loggedOut", "loggedOut" }));

    // Logged out, a request needing the token is refused locally.
    VQApiOutcome outcome;
    store.sendApiRequest (store.makeApiUrl ("/x"), false, true, outcome.callback());
    EXPECT_EQ (outcome.status, -1);
}

TEST_F (VQStoreTest, registrationReportsToItsCallerOnly)
{
    struct Case
    {
        int status;
        juce::String body;
        bool success;
        juce::String message;
        bool tokenInstalled;
    };
    // Only a 200 logs the new account in; a 201 with the same body is a success that leaves the
    // user logged out. Field errors are strung together, each followed by a space, which explains
    // the space at the end of "taken invalid short ".
    const Case cases[] = {
        { 200, tokenReply ("reg"), true, "", true },
        { 201, tokenReply ("reg"), true, "", false },
        { 422, R"({"errors":{"email":["taken","invalid"],"password":["short"]}})", false, "taken invalid short ",
          false },
        { 422, R"({"message":"nope"})", false, "Server response: nope", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        // Removes the token of the case before. The events are cleared afterwards, because logging
        // out adds one itself.
        store.logout();
        events.lines.clear();
        server.setHandler ([&] (const VQTestStoreServer::Request&) { return reply (c.status, c.body); });
        VQApiOutcome outcome;
        // The password comes last here but second in the form, as the order checked below shows.
        store.registerAccount ("new@example.com", "Ada", "Byron", "pw", outcome.callback());
        ASSERT_TRUE (waitFor ([&] { return outcome.calls == 1; }));

        juce::StringArray order;
        formFields (server.getRequests().back().body, &order);
        EXPECT_EQ (order, juce::StringArray ({ "email", "password", "first_name", "last_name" }));
        EXPECT_EQ (outcome.success, c.success);
        EXPECT_EQ (outcome.message, c.message);
        EXPECT_EQ (store.isLoggedIn(), c.tokenInstalled);
        EXPECT_TRUE (events.lines.isEmpty()); // no loggedIn for a registration
    }
}

TEST_F (VQStoreTest, redirectToAnotherHostReceivesNoToken)
{
    // Another address of this same machine: a different host for the token, yet local, so the
    // redirect is followed over plain HTTP.
    VQTestStoreServer otherHost ("127.0.0.2");
    otherHost.setHandler ([] (const VQTestStoreServer::Request&) { return reply (200, "elsewhere"); });
    server.setHandler (
        [&] (const VQTestStoreServer::Request& r)
        {
            // "/away" leads to the other host. The second redirect is a 307, which keeps the
            // method and the body, and its relative target stays on this server.
            auto moved = reply (r.path().endsWith ("/away") ? 302 : 307);
            moved.headers.set ("Location",
                               r.path().endsWith ("/away") ? otherHost.getBaseUrl() + "/landing" : "/store/here-now");
            return r.path().endsWith ("/here-now") ? reply (200, "here:" + r.body) : moved;
        });
    installToken ("tok");

    VQApiOutcome away;
    store.sendApiRequest (store.makeApiUrl ("/away"), false, true, away.callback());
    ASSERT_TRUE (waitFor ([&] { return away.calls == 1; }));
    // The other host's body proves that the redirect was followed, so the missing header is not
    // simply a request that never came.
    EXPECT_EQ (away.body, "elsewhere");
    ASSERT_EQ (otherHost.getNumRequests(), 1);
    EXPECT_FALSE (otherHost.getRequests()[0].hasHeader ("Authorization"));
    EXPECT_EQ (otherHost.getRequests()[0].headers["Accept"], "application/json");

    // Within the store's own origin the token and a POST body go along.
    VQApiOutcome here;
    // Sent as a POST, the URL's parameter travels as the body "a=1", which the server echoes after
    // the redirect.
    store.sendApiRequest (store.makeApiUrl ("/here").withParameter ("a", "1"), true, true, here.callback());
    ASSERT_TRUE (waitFor ([&] { return here.calls == 1; }));
    EXPECT_EQ (here.body, "here:a=1");
    EXPECT_EQ (server.getRequests().back().headers["Authorization"], "Bearer tok");
}

TEST_F (VQStoreTest, nothingIsHeardOnceTheClientIsGoing)
{
    juce::WaitableEvent release;
    // Set by the server while the test is waiting, hence atomic.
    std::atomic<bool> requestArrived{ false };
    server.setHandler (
        [&] (const VQTestStoreServer::Request&)
        {
            requestArrived = true;
            // Keeps the reply back until the client is gone. The limit of ten seconds stops a
            // failed test from hanging here for good.
            release.wait (10000);
            return reply (200, "late");
        });

    // Declared outside the block, so that it still exists if a late callback should come after
    // all.
    VQApiOutcome outcome;
    {
        VQOnlineManager going (settings, database, VQCredentialStore::createForUser());
        going.sendApiRequest (going.makeApiUrl ("/slow"), false, false, outcome.callback());
        // The request has to have reached the server, otherwise the destructor would cancel one
        // that is merely queued.
        ASSERT_TRUE (waitFor ([&] { return requestArrived.load(); }));
        going.detachFromProcessor();
    } // the destructor cancels the request in flight
    release.signal();
    drainMessages();
    EXPECT_EQ (outcome.calls, 0);

    // Detached but alive: a reply that comes back is dropped too.
    server.setHandler ([] (const VQTestStoreServer::Request&) { return reply (200, "ok"); });
    VQApiOutcome dropped;
    store.sendApiRequest (store.makeApiUrl ("/x"), false, false, dropped.callback());
    store.detachFromProcessor();
    drainMessages();
    EXPECT_EQ (dropped.calls, 0);
}

TEST (VQOnlineManagerRequestKey, isTheSameWithinAnHourAndChangesAcrossIt)
{
    // JUCE counts months from 0, so this is 12 May, nine o'clock local time.
    const juce::Time start (2026, 4, 12, 9, 0, 0, 0, true);
    const auto key = VQOnlineManager::makeRequestKey (start);
    EXPECT_EQ (key.length(), 32);
    EXPECT_TRUE (key.containsOnly ("0123456789abcdef"));
    // 59.9 minutes later is 9:59:54, still the same hour. The full 60 minutes and one second
    // before the start both fall into other hours.
    EXPECT_EQ (VQOnlineManager::makeRequestKey (start + juce::RelativeTime::minutes (59.9)), key);
    EXPECT_NE (VQOnlineManager::makeRequestKey (start + juce::RelativeTime::minutes (60)), key);
    EXPECT_NE (VQOnlineManager::makeRequestKey (start - juce::RelativeTime::seconds (1)), key);
}

TEST_F (VQStoreTest, autoLoginLinkCarriesPathAndTokenWithoutBreakingOut)
{
    // Without a token there is no link at all.
    EXPECT_TRUE (store.getAutoLoginUrl ("/my-account/").isEmpty());

    installToken ("a.b-c_d");
    // The placeholder in double braces is sent literally. toString (false) omits parameters that
    // juce::URL holds separately, so the whole query has to be part of the address text.
    const auto prefix = server.getBaseUrl() + "/?rest_route=/simple-jwt-login/v1/autologin&redirectUrl={{site_url}}";
    EXPECT_EQ (store.getAutoLoginUrl ("/my-account/").toString (false), prefix + "/my-account/&JWT=a.b-c_d");
    EXPECT_EQ (store.getAutoLoginUrl ("").toString (false), prefix + "&JWT=a.b-c_d");

    // A path cannot add a parameter or cut the token off.
    const auto link = store.getAutoLoginUrl ("/x&JWT=evil#frag").toString (false);
    // "&", "=" and "#" become %26, %3D and %23, while the slash stays, so the real token remains
    // the only JWT parameter.
    EXPECT_EQ (link, prefix + "/x%26JWT%3Devil%23frag&JWT=a.b-c_d");
}
