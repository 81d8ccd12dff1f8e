// vqtool store: the store client against the configured store address (VQ_STORE_URL, else the
// settings), with the login kept where the program keeps it (VQ_APPDATA_DIR for an isolated run).
#include "VQHostSession.h"
#include "VQJsonWriter.h"
#include "VQToolCommands.h"

#include "foundation/VQApplicationProperties.h"
#include "library/VQCredentialStore.h"
#include "library/VQDatabase.h"
#include "library/VQOnlineManager.h"

#include <iostream>
#include <string>

namespace
{
constexpr int replyTimeoutMs = 60000;

// Collects what the store client tells its listeners, for the host thread to wait on.
struct Outcome final : VQOnlineManager::Listener
{
    void loggedIn() override { finish ("loggedIn", {}); }
    void loginFailed (const juce::String& m) override { finish ("loginFailed", m); }
    void loggedOut() override { finish ("loggedOut", {}); }
    void catalogUpdated() override { finish ("catalogUpdated", {}); }
    void serverError (const juce::String& m) override { finish ("serverError", m); }

    void finish (const juce::String& what, const juce::String& message)
    {
        const juce::ScopedLock sl (lock);
        events.add (what);
        lastMessage = message;
        changed.signal();
    }

    // Host thread: waits until one of the events has been heard.
    bool waitFor (const juce::StringArray& wanted)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) replyTimeoutMs;
        for (;;)
        {
            {
                const juce::ScopedLock sl (lock);
                for (const auto& e : events)
                    if (wanted.contains (e))
                        return true;
            }
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= deadline)
                return false;
            changed.wait ((int) (deadline - now));
        }
    }

    [[nodiscard]] bool heard (const juce::String& e) const
    {
        const juce::ScopedLock sl (lock);
        return events.contains (e);
    }

    [[nodiscard]] juce::String message() const
    {
        const juce::ScopedLock sl (lock);
        return lastMessage;
    }

    juce::CriticalSection lock;
    juce::StringArray events;
    juce::String lastMessage;
    juce::WaitableEvent changed;
};

juce::var catalogueAsJson (const VQOnlineManager& store)
{
    juce::Array<juce::var> list;
    for (const auto& p : store.getProducts())
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", p->id);
        object->setProperty ("title", p->title);
        object->setProperty ("price", p->price);
        object->setProperty ("priceRaw", p->priceRaw);
        object->setProperty ("version", p->version.toString());
        object->setProperty ("publisher", p->publisherName);
        object->setProperty ("thumbnail", p->getThumbnailUrl());
        object->setProperty ("url", p->url);
        list.add (juce::var (object));
    }
    return list;
}

int usage()
{
    std::cerr << "usage: vqtool store login EMAIL   (the password is read from standard input)\n"
                 "       vqtool store logout | catalog | link [PATH]\n";
    return 2;
}
} // namespace

int runStoreCommand (const juce::StringArray& args)
{
    const auto action = args[0];
    if (! juce::StringArray ({ "login", "logout", "catalog", "link" }).contains (action) ||
        (action == "login" && args.size() != 2) || (action == "link" && args.size() > 2) ||
        ((action == "logout" || action == "catalog") && args.size() != 1))
        return usage();

    juce::String password;
    if (action == "login")
    {
        std::string line;
        std::getline (std::cin, line);
        password = juce::String::fromUTF8 (line.c_str()).trimCharactersAtEnd ("\r");
    }

    return VQHostSession::run (
        [&]
        {
            std::unique_ptr<VQApplicationProperties> settings;
            std::unique_ptr<VQDatabase> database;
            std::unique_ptr<VQOnlineManager> store;
            Outcome outcome;
            VQHostSession::callOnMessageThread (
                [&]
                {
                    settings = std::make_unique<VQApplicationProperties> ("Vantelmorrick.xml");
                    database = std::make_unique<VQDatabase>();
                    store =
                        std::make_unique<VQOnlineManager> (*settings, *database, VQCredentialStore::createForUser());
                    store->addListener (&outcome);
                    if (action == "login")
                        store->login (args[1], password);
                    else if (action == "logout")
                        store->logout();
                    else
                        store->restoreLogin();
                });

            int result = 1;
            if (action == "login" && outcome.waitFor ({ "loggedIn", "loginFailed" }))
            {
                if (outcome.heard ("loggedIn"))
                {
                    std::cout << "logged in as " << args[1] << "\n";
                    result = 0;
                }
                else
                    std::cerr << "login failed: " << outcome.message() << "\n";
            }
            else if (action == "logout")
            {
                std::cout << "logged out\n";
                result = 0;
            }
            else if (action == "catalog" && outcome.waitFor ({ "catalogUpdated", "serverError" }))
            {
                if (outcome.heard ("catalogUpdated"))
                {
                    VQHostSession::callOnMessageThread ([&]
                                                        { VQJsonWriter::write (std::cout, catalogueAsJson (*store)); });
                    result = 0;
                }
                else
                    std::cerr << "catalogue failed: " << outcome.message() << "\n";
            }
            else if (action == "link")
            {
                outcome.waitFor ({ "loggedIn", "catalogUpdated", "serverError" });
                juce::String link;
                VQHostSession::callOnMessageThread ([&] { link = store->getAutoLoginUrl (args[1]).toString (false); });
                if (link.isNotEmpty())
                {
                    std::cout << link << "\n";
                    result = 0;
                }
                else
                    std::cerr << "not logged in\n";
            }
            else
                std::cerr << "no answer from the store\n";

            VQHostSession::callOnMessageThread (
                [&]
                {
                    store->removeListener (&outcome);
                    store->detachFromProcessor();
                    store.reset();
                    database.reset();
                    settings->saveIfNeeded();
                    settings.reset();
                });
            return result;
        });
}
