/*
 * Keeps login entries in the desktop keyring through libsecret. createIfAnswering() tries one
 * lookup and gives a store only when the keyring answered; reading, writing and removing then find
 * an entry by the schema's single "entry" attribute. The calls are synchronous and block their
 * thread until the keyring replies.
 */
#include "library/VQSecretServiceStore.h"

#include "foundation/VQLog.h"

#include <libsecret/secret.h>

namespace
{
const SecretSchema* schema()
{
    static const SecretSchema s = []
    {
        // Zeroed first, so the attribute after "entry" has no name, which ends the list.
        SecretSchema made{};
        made.name = "com.quorvanty.vantelmorrick.Credential";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = { "entry", SECRET_SCHEMA_ATTRIBUTE_STRING };
        return made;
    }();
    return &s;
}

// Looks the entry up; false when the keyring did not answer.
bool lookup (const juce::String& entry, juce::String& secret)
{
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync (schema(), nullptr, &error, "entry", entry.toRawUTF8(), nullptr);
    if (error != nullptr)
    {
        g_error_free (error);
        return false;
    }
    // No error and no text means that the entry does not exist: the secret is empty, yet the
    // keyring did answer.
    secret = found != nullptr ? juce::String::fromUTF8 (found) : juce::String();
    secret_password_free (found);
    return true;
}
} // namespace

std::unique_ptr<VQCredentialStore> VQSecretServiceStore::createIfAnswering()
{
    if (juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {}).isEmpty())
        return nullptr;

    // Only the answer counts here, so a keyring without a stored login passes too.
    juce::String ignored;
    if (! lookup ("loginJwtToken", ignored))
        return nullptr;
    return std::unique_ptr<VQCredentialStore> (new VQSecretServiceStore());
}

juce::String VQSecretServiceStore::read (const juce::String& entry)
{
    // Stays empty when the lookup fails, so callers cannot tell a failure from a missing entry.
    juce::String secret;
    lookup (entry, secret);
    return secret;
}

bool VQSecretServiceStore::write (const juce::String& entry, const juce::String& secret)
{
    GError* error = nullptr;
    // The label is for people looking through the keyring; lookups go by the attribute.
    const auto label = "Vantelmorrick " + entry;
    const auto stored =
        secret_password_store_sync (schema(), SECRET_COLLECTION_DEFAULT, label.toRawUTF8(), secret.toRawUTF8(), nullptr,
                                    &error, "entry", entry.toRawUTF8(), nullptr);
    if (error != nullptr)
    {
        VQLog::getInstance().error ("Unable to store the login in the keyring: " +
                                    juce::String::fromUTF8 (error->message));
        g_error_free (error);
        return false;
    }
    return stored != FALSE;
}

void VQSecretServiceStore::remove (const juce::String& entry)
{
    // Needed only so that it can be freed: a failed removal is not reported.
    GError* error = nullptr;
    secret_password_clear_sync (schema(), nullptr, &error, "entry", entry.toRawUTF8(), nullptr);
    if (error != nullptr)
        g_error_free (error);
}
