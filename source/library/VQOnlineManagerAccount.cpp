// The account side of the store client: login, registration, token refresh, logout, the stored
// login and the website link. Message thread throughout.
#include "library/VQOnlineManager.h"

#include "foundation/VQApplicationProperties.h"
#include "foundation/VQLog.h"
#include "library/VQCredentialStore.h"
#include "library/VQStoreAddresses.h"

namespace
{
constexpr const char* emailKey = "loginEmail";
// Holds milliseconds since 1970 as decimal text.
constexpr const char* expiresAtKey = "loginJwtExpiresAt";
constexpr const char* tokenEntry = "loginJwtToken"; // the credential entry; once also a settings key
constexpr float minimumSecondsLeft = 3600.0f;

const juce::String parseFailedMessage ("Unable to parse the Tamberlow server's response.");

// Percent-encodes everything but the unreserved characters (and "/" where a path is allowed), so
// that a path or token cannot add or change parameters of the link.
juce::String escapeForQuery (const juce::String& text, bool keepSlashes)
{
    // Works on the UTF-8 bytes, so a character outside ASCII becomes one escape per byte: "é"
    // gives "%C3%A9", and "a&b" gives "a%26b".
    juce::String escaped;
    const auto utf8 = text.toStdString();
    for (const auto c : utf8)
    {
        // Unsigned first: a negative char would widen to a negative int and come out as eight hex
        // digits. The padding below gives low bytes two digits, so a line feed becomes "%0A".
        const auto byte = (unsigned char) c;
        if (juce::CharacterFunctions::isLetterOrDigit ((char) byte) && byte < 128)
            escaped << (char) byte;
        else if (byte == '-' || byte == '_' || byte == '.' || byte == '~' || (keepSlashes && byte == '/'))
            escaped << (char) byte;
        else
            escaped << "%" << juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();
    }
    return escaped;
}
} // namespace

// Login, registration and refresh all end here. Refusals are looked for before the token, and the
// login state changes only once a token is found, so a false return leaves token, expiry and
// loggedIn as they were. On success message is not touched.
bool VQOnlineManager::parseLoginResponse (const juce::String& body, juce::String& message)
{
    const auto json = juce::JSON::parse (body);
    if (json.getDynamicObject() == nullptr)
    {
        message = parseFailedMessage;
        return false;
    }

    const auto error = json.getProperty ("error", {}).toString();
    if (error == "Unauthorized")
    {
        message = "The username or password you have entered is invalid.";
        return false;
    }
    if (error.isNotEmpty())
    {
        message = "The token was not valid. Server response: " + error;
        return false;
    }
    if (const auto text = json.getProperty ("message", {}).toString(); text.isNotEmpty())
    {
        message = "Server response: " + text;
        return false;
    }

    const auto accessToken = json.getProperty ("access_token", {}).toString();
    if (accessToken.isEmpty())
    {
        message = "The server's response did not contain the expected access token.";
        return false;
    }

    // expires_in counts seconds from now: at clock 1000000 a value of 3600 gives 4600000. A
    // missing value counts as 0, so the next restoreLogin() refreshes first.
    const auto expiresInSeconds = (juce::int64) json.getProperty ("expires_in", 0);
    tokenExpiresAt = clock() + (juce::int64) ((double) expiresInSeconds * 1000.0);
    token = accessToken;
    loggedIn = true;

    // During shutdown the state in memory still changes but nothing is written.
    if (! shuttingDown)
    {
        credentials->write (tokenEntry, token);
        settings.getUserSettings()->setValue (expiresAtKey, juce::String (tokenExpiresAt));
        saveSettingsIfNeeded();
    }
    return true;
}

void VQOnlineManager::saveSettingsIfNeeded()
{
    settings.saveIfNeeded();
}

void VQOnlineManager::login (const juce::String& loginEmail, const juce::String& password)
{
    // Set before the reply comes: getEmail() gives the address being tried, while the stored
    // setting follows only after a successful login.
    email = loginEmail;
    const auto url =
        makeApiUrl ("/api/auth/login").withParameter ("email", loginEmail).withParameter ("password", password);
    // Sent as a request that needs no login, so a 401 reaches the handler as wrong credentials and
    // does not start a token refresh.
    sendApiRequest (url, true, false,
                    [this, loginEmail] (bool success, int status, const juce::String& body, const juce::String& message,
                                        const juce::StringPairArray&)
                    { handleLoginResponse (loginEmail, success, status, body, message); });
}

void VQOnlineManager::handleLoginResponse (const juce::String& loginEmail, bool success, int status,
                                           const juce::String& body, const juce::String& errorMessage)
{
    auto message = errorMessage;
    if (status == 401)
        message = "The username or password you entered does not match our records.";

    if (! success)
    {
        // Happens when a failed reply has an empty body, since errorMessageFor() then hands back
        // that empty text.
        if (message.isEmpty())
            message = "An unknown error occurred when trying to reach the Tamberlow server.";
        listeners.call ([&] (Listener& l) { l.loginFailed (message); });
        return;
    }

    // A status below 400 is not enough: a 200 with {"error":"Unauthorized"} still ends in
    // loginFailed.
    if (! parseLoginResponse (body, message))
    {
        listeners.call ([&] (Listener& l) { l.loginFailed (message); });
        return;
    }

    // loginEmail travelled with the request; the email member may have been changed since by
    // another login() or by logout().
    settings.getUserSettings()->setValue (emailKey, loginEmail);
    listeners.call ([] (Listener& l) { l.loggedIn(); });
    fetchProductCatalog();
}

void VQOnlineManager::registerAccount (const juce::String& registerEmail, const juce::String& firstName,
                                       const juce::String& lastName, const juce::String& password, ApiCallback callback)
{
    const auto url = makeApiUrl ("/api/auth/register")
                         .withParameter ("email", registerEmail)
                         .withParameter ("password", password)
                         .withParameter ("first_name", firstName)
                         .withParameter ("last_name", lastName);
    sendApiRequest (url, true, false,
                    [this, registerEmail, callback = std::move (callback)] (
                        bool success, int status, const juce::String& body, const juce::String& message,
                        const juce::StringPairArray& headers)
                    { handleRegisterResponse (registerEmail, callback, success, status, body, message, headers); });
}

void VQOnlineManager::handleRegisterResponse (const juce::String& registeredEmail, const ApiCallback& callback,
                                              bool success, int status, const juce::String& body,
                                              const juce::String& errorMessage, const juce::StringPairArray& headers)
{
    // Only a 200 is read for a token. No listener is called here: the caller learns of the login
    // through callback, whose success tells whether a token was found.
    if (success && status == 200)
    {
        juce::String message;
        const auto parsed = parseLoginResponse (body, message);
        if (parsed)
        {
            settings.getUserSettings()->setValue (emailKey, registeredEmail);
            saveSettingsIfNeeded();
        }
        callback (parsed, 200, body, message, headers);
        return;
    }

    juce::String collected;
    const auto json = juce::JSON::parse (body);
    // errors points into an object that json keeps alive. The texts of the fields are joined:
    // {"errors":{"email":["Taken."],"name":["Too short."]}} gives "Taken. Too short. ". A field
    // that holds no list is passed over, and with nothing collected the general error text is
    // used.
    if (const auto* errors = json.getProperty ("errors", {}).getDynamicObject())
        for (const auto& field : errors->getProperties())
            if (const auto* messages = field.value.getArray())
                for (const auto& text : *messages)
                    collected << text.toString() << " ";

    callback (success, status, body, collected.isNotEmpty() ? collected : errorMessage, headers);
}

void VQOnlineManager::refreshToken (ApiCallback callback)
{
    // Checked here although sendRequest() checks too: the caller gets status 0 and this text
    // instead of -1, before this method returns.
    if (token.isEmpty())
    {
        callback (false, 0, {}, "Can't refresh the JWT token because we don't have one.", {});
        return;
    }

    // A 401 here is a failed refresh, not a reason for another one.
    sendRequest (makeApiUrl ("/api/auth/refresh"), true, true, false,
                 [this, callback = std::move (callback)] (bool success, int status, const juce::String& body,
                                                          const juce::String& message,
                                                          const juce::StringPairArray& headers)
                 { completeTokenRefresh (callback, success, status, body, message, headers); });
}

void VQOnlineManager::completeTokenRefresh (const ApiCallback& callback, bool, int status, const juce::String& body,
                                            const juce::String& errorMessage, const juce::StringPairArray& headers)
{
    if (detached || shuttingDown)
        return;

    // A refusal drops the token in memory only; the credential store keeps its entry until a new
    // token or logout() changes it. loggedIn must be false before the callback, because
    // handleRefreshResponse() decides by it.
    if (status >= 400)
    {
        loggedIn = false;
        token.clear();
        callback (false, status, body, errorMessage, headers);
        return;
    }

    juce::String message;
    const auto parsed = parseLoginResponse (body, message);
    callback (parsed, status, body, message, headers);
}

juce::String VQOnlineManager::takeStoredToken()
{
    // Earlier installations kept the token in the settings file in clear: it moves to the
    // credential store once and leaves the file at once.
    auto& user = *settings.getUserSettings();
    juce::String legacy;
    if (user.containsKey (tokenEntry))
    {
        legacy = user.getValue (tokenEntry);
        // An empty legacy value counts as moved, so it never overwrites the credential entry.
        const auto moved = legacy.isEmpty() || credentials->write (tokenEntry, legacy);
        user.removeValue (tokenEntry);
        saveSettingsIfNeeded();
        if (! moved)
            return legacy; // kept in memory for this run only
    }
    return credentials->read (tokenEntry);
}

void VQOnlineManager::restoreLogin()
{
    // Comes first, so that listeners told of the login below find the stored products loaded.
    loadProductsFromDatabase();

    auto& user = *settings.getUserSettings();
    email = user.getValue (emailKey);
    token = takeStoredToken();
    const auto storedExpiry = user.getValue (expiresAtKey).getLargeIntValue();
    if (storedExpiry > 0)
        tokenExpiresAt = storedExpiry;

    // Without a token a stored expiry means nothing: the refresh below then reports that.
    const auto secondsLeft = (float) ((double) (storedExpiry - clock()) / 1000.0);
    // The times are subtracted as integers before the narrowing to float, which cannot hold
    // milliseconds since 1970 exactly. With an expiry of 7200000, a clock of 3600000 leaves 3600
    // seconds and logs in at once; 3601000 leaves 3599 and goes to the refresh, as does an expiry
    // already past.
    if (token.isNotEmpty() && storedExpiry > 0 && secondsLeft >= minimumSecondsLeft)
    {
        loggedIn = true;
        listeners.call ([] (Listener& l) { l.loggedIn(); });
        refreshCatalogIfNeeded();
        return;
    }

    // Without a token the handler runs before restoreLogin() returns, with status 0.
    refreshToken ([this] (bool, int status, const juce::String& body, const juce::String& message,
                          const juce::StringPairArray&) { handleRefreshResponse (status, body, message); });
}

void VQOnlineManager::handleRefreshResponse (int status, const juce::String& body, const juce::String& errorMessage)
{
    if (loggedIn)
    {
        listeners.call ([] (Listener& l) { l.loggedIn(); });
        refreshCatalogIfNeeded();
        return;
    }

    // This one refusal ends the start with a log entry and no catalogue refresh.
    // completeTokenRefresh() has already cleared the token, as 500 is above its limit.
    if (status == 500)
    {
        const auto json = juce::JSON::parse (body);
        if (json.getDynamicObject() != nullptr &&
            json.getProperty ("message", {}).toString() == "The token has been blacklisted")
        {
            VQLog::getInstance().warning ("Not logged in. Status code: " + juce::String (status) +
                                          "\nResponse: " + body + "\n" + errorMessage);
            return;
        }
    }

    // Other failures, a missing token included, still let the catalogue refresh.
    refreshCatalogIfNeeded();
}

void VQOnlineManager::logout()
{
    // Memory is cleared first and listeners are told last, so in loggedOut() they find
    // isLoggedIn() false and the email empty.
    loggedIn = false;
    token.clear();
    tokenExpiresAt = 0;
    email.clear();

    auto& user = *settings.getUserSettings();
    user.removeValue (emailKey);
    user.removeValue (expiresAtKey);
    // The old settings entry must go too, or takeStoredToken() would move it back into the
    // credential store at the next start.
    user.removeValue (tokenEntry);
    credentials->remove (tokenEntry);
    saveSettingsIfNeeded();

    listeners.call ([] (Listener& l) { l.loggedOut(); });
}

// With redirectPath "/my account" and token "a.b" the link ends in
// "redirectUrl={{site_url}}/my%20account&JWT=a.b".
juce::URL VQOnlineManager::getAutoLoginUrl (const juce::String& redirectPath) const
{
    if (! loggedIn)
        return {};

    const auto website = VQStoreAddresses::getWebsiteUrl (settings);
    if (website.isEmpty())
        return {};

    // Taken as written: parsing would re-encode the fixed "{{site_url}}" part.
    return juce::URL::createWithoutParsing (
        website + "/?rest_route=/simple-jwt-login/v1/autologin&redirectUrl={{site_url}}" +
        escapeForQuery (redirectPath, true) + "&JWT=" + escapeForQuery (token, false));
}
