// vqtool store: the store client against the configured store address (VQ_STORE_URL, else the
// settings), with the login kept where the program keeps it (VQ_APPDATA_DIR for an isolated run).
#include "VQHostSession.h"
#include "VQJsonWriter.h"
#include "VQToolCommands.h"

#include "foundation/VQApplicationProperties.h"
#include "library/VQCredentialStore.h"
#include "library/VQDatabase.h"
#include "library/VQOnlineManager.h"
#include "library/VQUpdateCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <string>

namespace
{
// Runs one store action from the command line and turns the store client's asynchronous callbacks
// into a result the caller can wait for. Except for check-update, which runs directly, an action
// uses two threads: the store objects are created, used and destroyed on the message thread, while
// the host thread waits on Outcome. The listener is registered before the first request, so an
// early reply is kept. Each branch then waits for its own events, prints what came and sets the
// exit code, and a common teardown follows whatever happened.
constexpr int replyTimeoutMs = 60000;
// 14,400,000 ms, well within an int.
constexpr int downloadTimeoutMs = 4 * 3600 * 1000; // a whole library over a slow line

// Collects what the store client tells its listeners, for the host thread to wait on.
struct Outcome final : VQOnlineManager::Listener
{
    void loggedIn() override { finish ("loggedIn", {}); }
    void loginFailed (const juce::String& m) override { finish ("loginFailed", m); }
    void loggedOut() override { finish ("loggedOut", {}); }
    void catalogUpdated() override { finish ("catalogUpdated", {}); }
    void serverError (const juce::String& m) override { finish ("serverError", m); }
    void downloadProgress (const juce::String&, double progress) override
    {
        // Whole percents only; a negative value means the size is unknown.
        const auto percent = progress < 0.0 ? -1 : (int) (progress * 100.0);
        if (percent != lastPercent)
            std::cout << (percent < 0 ? juce::String ("downloading") : "downloaded " + juce::String (percent) + "%")
                      << "\n";
        lastPercent = percent;
    }
    void downloadFinished (bool success, const juce::String&, const juce::String& m) override
    {
        finish (success ? "downloadSucceeded" : "downloadFailed", m);
    }

    // Events are added and never removed, so a wait that starts after its event still finds it.
    // lastMessage holds the text of the latest event alone, and an event without text empties it.
    void finish (const juce::String& what, const juce::String& message)
    {
        const juce::ScopedLock sl (lock);
        events.add (what);
        lastMessage = message;
        changed.signal();
    }

    // Host thread: waits until one of the events has been heard.
    bool waitFor (const juce::StringArray& wanted, int timeoutMs = replyTimeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        for (;;)
        {
            {
                // The lock is released before the wait below, since finish() needs it to record an
                // event.
                const juce::ScopedLock sl (lock);
                for (const auto& e : events)
                    if (wanted.contains (e))
                        return true;
            }
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= deadline)
                return false;
            // A signal sent between the check and this wait isn't lost, because the event stays
            // set until a wait takes it. An unwanted event also wakes the loop, which then waits
            // for the rest: 50,000 ms if it came 10 s into a 60 s wait.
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
    // Starts at a value no progress gives, so the first report is printed even when it is -1.
    int lastPercent = -2; // message thread
    juce::StringArray events;
    juce::String lastMessage;
    juce::WaitableEvent changed;
};

// Reads the store's product list, so it is called on the message thread.
juce::var catalogueAsJson (const VQOnlineManager& store)
{
    juce::Array<juce::var> list;
    for (const auto& p : store.getProducts())
    {
        // The var made from this raw pointer below holds it by reference count, so there is no
        // delete.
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
                 "       vqtool store logout | catalog | link [PATH] | download PRODUCT_ID | check-update\n";
    return 2;
}

// An update when the product's libraries are installed from a release older than the latest.
bool isUpdate (const VQStoreProduct& product)
{
    return ! product.installedLibraries.empty() && product.downloadedVersion.major != 0 &&
           product.downloadedVersion < product.version;
}

// Works on the calling thread and needs no store login. Both "up to date" and a newer version
// return 0, so a script has to read the output to tell them apart; 1 means the lookup failed.
int checkForUpdate()
{
    VQApplicationProperties settings ("Vantelmorrick.xml");
    VQUpdateCheck check (settings,
                         juce::AudioProcessor::getWrapperTypeDescription (juce::AudioProcessor::wrapperType_Standalone),
                         juce::PluginHostType().getHostDescription());
    // Checked before the fetch, so a user who has switched the query off causes no request.
    if (check.isDontQueryForUpdate())
    {
        std::cout << "not asking: dontQueryForUpdate is set\n";
        return 0;
    }
    const auto latest = check.fetchLatestVersion();
    if (latest == nullptr)
    {
        std::cerr << "Unable to lookup latest version.\n";
        return 1;
    }
    if (! isVersionNewerThanCurrent (latest->tagName))
    {
        std::cout << "up to date: " << VQVersion::programVersion << " (latest " << latest->tagName << ")\n";
        return 0;
    }
    std::cout << VQUpdateCheck::titleFor (*latest) << "\n" << latest->body << "\n";
    return 0;
}
} // namespace

int runStoreCommand (const juce::StringArray& args)
{
    // With no arguments this is an empty string, as StringArray gives for an index past its end,
    // and the list below rejects it.
    const auto action = args[0];
    if (! juce::StringArray ({ "login", "logout", "catalog", "link", "download", "check-update" }).contains (action) ||
        ((action == "login" || action == "download") && args.size() != 2) || (action == "link" && args.size() > 2) ||
        ((action == "logout" || action == "catalog" || action == "check-update") && args.size() != 1))
        return usage();
    if (action == "check-update")
        return checkForUpdate();

    juce::String password;
    if (action == "login")
    {
        std::string line;
        std::getline (std::cin, line);
        // getline drops the line feed but keeps the carriage return of a CRLF line, which would
        // otherwise become part of the password. Spaces are kept.
        password = juce::String::fromUTF8 (line.c_str()).trimCharactersAtEnd ("\r");
    }

    return VQHostSession::run (
        [&]
        {
            std::unique_ptr<VQApplicationProperties> settings;
            std::unique_ptr<VQDatabase> database;
            std::unique_ptr<VQOnlineManager> store;
            Outcome outcome;
            // The code below relies on this call returning after the lambda has finished: store is
            // used straight away, and later known and link are read right after they are set.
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

            // Stays 1 unless a branch succeeds. A login, catalog or download whose wait runs out
            // fails its condition, matches no later action and ends in the last else.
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
                // Printed once the logout call has returned, without waiting for loggedOut.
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
            else if (action == "download" && outcome.waitFor ({ "catalogUpdated", "serverError" }))
            {
                // The product is looked up in the catalogue, so the catalogue's reply is awaited
                // before this second request. known separates a wrong id from a store that doesn't
                // answer.
                bool known = false;
                VQHostSession::callOnMessageThread (
                    [&]
                    {
                        if (const auto product = store->getProductById (args[1]))
                        {
                            known = true;
                            store->requestDownloadUrl (args[1], isUpdate (*product));
                        }
                    });
                if (! known)
                    std::cerr << "no product " << args[1] << " in the catalogue\n";
                else if (! outcome.waitFor ({ "downloadSucceeded", "downloadFailed" }, downloadTimeoutMs))
                    std::cerr << "no answer from the store\n";
                else if (outcome.heard ("downloadSucceeded"))
                {
                    VQHostSession::callOnMessageThread (
                        [&]
                        {
                            // Looked up again, because the list of installed libraries is wanted
                            // as it stands after the download.
                            if (const auto product = store->getProductById (args[1]))
                                for (const auto& row : product->installedLibraries)
                                    std::cout << "installed " << row.fileUrl.getLocalFile().getFullPathName() << "\n";
                        });
                    result = 0;
                }
                else
                    std::cerr << "download failed: " << outcome.message() << "\n";
            }
            else if (action == "link")
            {
                // The result isn't checked, since the link itself decides: an empty one is
                // reported as not logged in, even after a timeout. Without PATH, args[1] is an
                // empty string.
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
                    // outcome lives on this function's stack, so the store must drop it before the
                    // lambda returns. The store was built on the database and the settings and
                    // goes before both; the settings are saved last, which includes changes made
                    // during the teardown.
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
