#pragma once
#include <juce_events/juce_events.h>

#include "foundation/TaskRunner.h"
#include "library/VQHttpExchange.h"
#include "library/VQStoreProduct.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class VQApplicationProperties;
class VQCredentialStore;
class VQDatabase;

// The client of the maker's store service: the account's login, the product catalogue and the
// request machinery that every store request goes through.
//
// Threads: every public operation, every completion and every listener call belongs to the message
// thread, and so do the login state and the catalogue. Requests run one at a time, in the order
// sent, on the "OnlineManager TaskRunner", together with the store's background jobs (thumbnail
// prefetches, the catalogue notification, the hourly refresh's wait for the lock shared between
// processes). Results come back through calls posted to the message thread that hold a weak
// reference, so nothing runs on a destroyed client. Once detachFromProcessor() has been called no
// callback or listener hears anything more, and the destructor cancels the request in flight
// before it stops the job thread.
//
// The bearer token lives in memory and in the credential store only; it is sent only to the store's
// own origin (see VQHttpExchange) and never logged.
//
// Product downloads: the link request goes through the request machinery; the framework's download
// task writes the archive into a fresh temporary file on a thread of its own and reports progress
// and its end through progress() and finished(), which only post to the message thread. There,
// under downloadLock, the archive is unpacked beside itself and each library folder found in it is
// installed into the sample-library folder. downloadLock guards downloadRecords and nothing else.
class VQOnlineManager : private juce::URL::DownloadTaskListener
{
public:
    // Called on the message thread; every operation has an empty default.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void loggedIn() {}
        virtual void loginFailed (const juce::String& /*message*/) {}
        virtual void loggedOut() {}
        virtual void catalogUpdated() {}
        virtual void serverError (const juce::String& /*message*/) {}
        virtual void downloadProgress (const juce::String& /*productId*/, double /*progress*/) {}
        virtual void downloadFinished (bool /*success*/, const juce::String& /*productId*/,
                                       const juce::String& /*message*/)
        {
        }
    };

    // The completion of a store request: called once, on the message thread (or never, once the
    // client is detached). errorMessage is empty on success.
    using ApiCallback = std::function<void (bool success, int statusCode, const juce::String& body,
                                            const juce::String& errorMessage, const juce::StringPairArray& headers)>;

    // settings: the user settings ("loginEmail", "loginJwtExpiresAt", the store addresses);
    // database: keeps the catalogue's copy and the installed libraries; credentials: where the
    // token is kept.
    VQOnlineManager (VQApplicationProperties& settings, VQDatabase& database,
                     std::unique_ptr<VQCredentialStore> credentials);
    ~VQOnlineManager();

    // From now on replies are dropped and nothing is stored. The owner calls it first thing in its
    // destructor.
    void detachFromProcessor();

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    //==============================================================================
    // Requests
    [[nodiscard]] juce::URL makeApiUrl (const juce::String& path) const;
    // 32 lowercase hex digits, the same for every call within one local hour.
    [[nodiscard]] static juce::String makeRequestKey();
    [[nodiscard]] static juce::String makeRequestKey (juce::Time at);
    void sendApiRequest (const juce::URL& url, bool usePost, bool requiresAuth, ApiCallback callback);

    //==============================================================================
    // Account
    void login (const juce::String& email, const juce::String& password);
    void registerAccount (const juce::String& email, const juce::String& firstName, const juce::String& lastName,
                          const juce::String& password, ApiCallback callback);
    void refreshToken (ApiCallback callback);
    void logout();
    // Starts the client once the owner is ready: the stored catalogue, the stored login (refreshed
    // when it expires within the hour) and the hourly catalogue refresh.
    void restoreLogin();

    [[nodiscard]] bool isLoggedIn() const noexcept { return loggedIn; }
    [[nodiscard]] const juce::String& getEmail() const noexcept { return email; }
    [[nodiscard]] juce::int64 getTokenExpiresAt() const noexcept { return tokenExpiresAt; }
    // Reads a token reply; on success installs the token. false with message set otherwise.
    bool parseLoginResponse (const juce::String& body, juce::String& message);

    // The website address that logs the browser in and forwards it to redirectPath; empty when
    // logged out. It carries the token: open it, never log or show it.
    [[nodiscard]] juce::URL getAutoLoginUrl (const juce::String& redirectPath) const;

    //==============================================================================
    // Catalogue
    void fetchProductCatalog();
    // Fetches when the last catalogue is more than an hour old, deciding under the lock file that
    // all running instances share. The wait for that lock happens on the job thread.
    void refreshCatalogIfNeeded();
    [[nodiscard]] const std::vector<std::shared_ptr<VQStoreProduct>>& getProducts() const noexcept { return products; }
    [[nodiscard]] std::shared_ptr<VQStoreProduct> getProductById (const juce::String& id) const;
    void loadProductsFromDatabase();
    void markLibraryDownloaded (int productNumber);
    [[nodiscard]] juce::int64 getLastCatalogFetch() const noexcept { return lastCatalogFetch; }

    //==============================================================================
    // Downloads
    struct DownloadRecord
    {
        juce::File libraryArchiveFile; // named after the link's file; only shown in messages
        juce::String productId;
        juce::File downloadFile; // a fresh temporary ".zip" file
        std::unique_ptr<juce::URL::DownloadTask> task;
        bool isUpdate = false;
    };

    // Thrown while a download is installed; caught inside the client, never beyond it.
    class DownloadHandlingError : public std::exception
    {
    public:
        explicit DownloadHandlingError (juce::String text)
            : message (std::move (text))
            , utf8 (message.toStdString())
        {
        }
        [[nodiscard]] const char* what() const noexcept override { return utf8.c_str(); }
        [[nodiscard]] const juce::String& getMessage() const noexcept { return message; }

    private:
        juce::String message;
        std::string utf8;
    };

    // Asks the store for the product's download link and downloads and installs it; listeners
    // hear downloadProgress and exactly one downloadFinished. isUpdate: older installed versions
    // of the product are removed once the new one is in.
    void requestDownloadUrl (const juce::String& productId, bool isUpdate);

    // What downloadProgress reports: the fraction downloaded; negative while the size is unknown
    // (the server announced none, or 0).
    [[nodiscard]] static double downloadProgressFraction (juce::int64 bytesDownloaded,
                                                          juce::int64 totalLength) noexcept;

    // How many steps from an archive to its contents or from a folder to its children a download
    // may take before archives inside it are left unopened.
    static constexpr int downloadNestingBudget = 10;

    // Unpacks a zip or ".vqlibrary" archive into a "tmpDir" folder beside it and installs what it
    // holds; other files and a spent budget do nothing. Throws DownloadHandlingError.
    void unzipDownload (const juce::File& archive, const juce::String& title, const juce::String& productId,
                        const VersionNumber& version, int& installedCount, int budget);
    // Installs folder as a ".vqbundle" when it is a library folder, else searches its children.
    // Throws DownloadHandlingError.
    void installDownloadedLibrary (const juce::File& folder, const juce::String& title, const juce::String& productId,
                                   const VersionNumber& version, int& installedCount, int budget);

    // The user's sample-library folder, where downloads are installed; the owner replaces it.
    std::function<juce::File()> sampleLibraryFolder;

    // The lock file that serialises the hourly decision between processes.
    [[nodiscard]] static juce::File getRefreshLockFile();

    // Milliseconds since 1970 for token expiry and catalogue age; tests replace it.
    std::function<juce::int64()> clock = [] { return juce::Time::currentTimeMillis(); };

private:
    void sendRequest (const juce::URL& url, bool usePost, bool requiresAuth, bool refreshOnUnauthorised,
                      ApiCallback callback);
    void queueRequest (const juce::URL& url, const juce::String& headers, bool usePost, ApiCallback wrapped);
    void runRequestJob (const juce::URL& url, const juce::String& headers, bool usePost, const ApiCallback& wrapped);
    void handleApiResponse (const ApiCallback& wrapped, int status, const juce::String& body,
                            const juce::StringPairArray& headers);
    void handleConnectionFailure (const ApiCallback& wrapped, int status, const juce::String& body,
                                  const juce::StringPairArray& headers);
    void routeApiResult (bool refreshOnUnauthorised, const ApiCallback& callback, bool success, int status,
                         const juce::String& body, const juce::String& errorMessage,
                         const juce::StringPairArray& headers);
    // Job thread: the exchange, cancellable by shutdown; nothing once shutdown has begun.
    std::optional<VQHttpExchange::Reply> performExchange (const VQHttpExchange::Request& request);
    void postToMessageThread (std::function<void (VQOnlineManager&)> call);

    void handleLoginResponse (const juce::String& loginEmail, bool success, int status, const juce::String& body,
                              const juce::String& errorMessage);
    void handleRegisterResponse (const juce::String& registeredEmail, const ApiCallback& callback, bool success,
                                 int status, const juce::String& body, const juce::String& errorMessage,
                                 const juce::StringPairArray& headers);
    void completeTokenRefresh (const ApiCallback& callback, bool success, int status, const juce::String& body,
                               const juce::String& errorMessage, const juce::StringPairArray& headers);
    void handleRefreshResponse (int status, const juce::String& body, const juce::String& errorMessage);
    void saveSettingsIfNeeded();
    [[nodiscard]] juce::String takeStoredToken();

    void handleCatalogResponse (bool success, int status, const juce::String& body, const juce::String& errorMessage,
                                const juce::StringPairArray& headers);
    void storeCatalog (const juce::Array<juce::var>& list);
    void removeMissingProducts (const juce::Array<juce::var>& list);
    void syncProductsFromCatalog();
    [[nodiscard]] std::optional<juce::MemoryBlock> fetchThumbnailBytes (const juce::URL& url);
    void refreshCatalogDecision();

    void handleDownloadUrlResponse (const juce::String& productId, bool isUpdate, bool success, int status,
                                    const juce::String& body, const juce::String& errorMessage);
    void startDownload (const juce::String& productId, bool isUpdate, const juce::String& link);
    // Download threads: both only post to the message thread.
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;
    void finished (juce::URL::DownloadTask* task, bool success) override;
    // target: the finished task's file, taken on its thread; task is only compared, never used,
    // until a record that still owns it has been found.
    void handleDownloadFinished (juce::URL::DownloadTask* task, bool success, const juce::File& target);
    // The record of a task, by the task or by its file: a task's first reports can come before
    // its record holds it. Under downloadLock.
    DownloadRecord* findDownloadRecord (const juce::URL::DownloadTask* task, const juce::File& target) const;
    void installDownload (DownloadRecord& record);
    void removeOlderVersions (const VQStoreProduct& product);
    void notifyDownloadFinished (bool success, const juce::String& productId, const juce::String& message);
    void destroyDownloadRecords();

    juce::ListenerList<Listener> listeners;
    VQApplicationProperties& settings;
    VQDatabase& database;
    std::unique_ptr<VQCredentialStore> credentials;

    juce::String token;
    bool loggedIn = false;
    std::atomic<bool> shuttingDown{ false };
    bool detached = false;
    juce::String email;
    juce::int64 tokenExpiresAt = 0;
    juce::int64 lastCatalogFetch = 0;
    std::vector<std::shared_ptr<VQStoreProduct>> products;

    // The exchange in flight on the job thread, so that shutdown can cancel it; guarded by its lock.
    juce::CriticalSection activeExchangeLock;
    VQHttpExchange* activeExchange = nullptr;
    juce::WaitableEvent shutdownEvent{ true };

    juce::CriticalSection downloadLock; // guards downloadRecords; held while a download is installed
    juce::OwnedArray<DownloadRecord> downloadRecords;

    TaskRunner taskRunner{ "OnlineManager TaskRunner" }; // last: stopped first, before what its jobs use

    JUCE_DECLARE_WEAK_REFERENCEABLE (VQOnlineManager)
    JUCE_DECLARE_NON_COPYABLE (VQOnlineManager)
};
