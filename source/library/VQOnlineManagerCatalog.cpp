// The catalogue side of the store client: fetching, merging into the shared products, the
// database's copy, the hourly refresh under the lock shared between processes, and the thumbnail
// prefetch. Message thread, except where a step says it runs on the job thread.
#include "library/VQOnlineManager.h"

#include "foundation/VQFolders.h"
#include "library/VQDatabase.h"
#include "library/VQHttpExchange.h"
#include "library/VQLockFile.h"

#include <algorithm>
#include <set>

namespace
{
constexpr int lockStaleAfterSeconds = 10;
constexpr int lockWaitStepMs = 500;
// Compared with an age in seconds, while clock() and lastCatalogFetch count milliseconds.
constexpr double refreshAfterSeconds = 3600.0;

// Product rows keep URLs as written: parsing would drop or re-encode their queries.
juce::URL urlOf (const juce::String& text)
{
    return juce::URL::createWithoutParsing (text);
}

std::shared_ptr<VQStoreProduct> productFor (const VQDatabaseProduct& row)
{
    auto product = std::make_shared<VQStoreProduct>();
    product->id = juce::String (row.productId);
    product->title = row.name;
    product->shortDescription = row.shortDescription;
    product->longDescription = row.longDescription;
    // One sign and two decimals: 9.5 becomes "$9.50". syncProductsFromCatalog cuts off exactly one
    // character before it reads the number back, so a longer prefix here would break that.
    product->price = "$" + juce::String (row.price, 2);
    product->priceRaw = row.price;
    product->setThumbnailUrl (row.coverArtUrl.toString (true));
    product->url = row.onlineUrl.toString (true);
    product->publisherName = row.publisherName;
    product->publisherId = juce::String (row.publisherId);
    product->releaseDate = row.releaseDate;
    product->version = row.latestVersion;
    product->downloadedVersion = row.downloadedVersion;
    return product;
}
} // namespace

juce::File VQOnlineManager::getRefreshLockFile()
{
    return getAppDataFolder().getChildFile ("VQRefreshCatalog.lock");
}

// Only starts the request. A failed fetch leaves lastCatalogFetch as it was, so the next refresh
// can try again.
void VQOnlineManager::fetchProductCatalog()
{
    sendApiRequest (makeApiUrl ("/product_catalog.json"), false, loggedIn,
                    [this] (bool success, int status, const juce::String& body, const juce::String& message,
                            const juce::StringPairArray& headers)
                    { handleCatalogResponse (success, status, body, message, headers); });
}

void VQOnlineManager::handleCatalogResponse (bool success, int status, const juce::String& body,
                                             const juce::String& errorMessage, const juce::StringPairArray& headers)
{
    if (! success || status != 200)
    {
        listeners.call ([&] (Listener& l) { l.serverError (errorMessage); });
        return;
    }

    // A missing header says nothing about the login and leaves it alone; when present, any value
    // but exactly "true" ends the login. The catalogue in the same reply is still used.
    if (headers.containsKey ("X-User-Logged-In") && headers.getValue ("X-User-Logged-In", {}) != "true")
        logout();

    const auto json = juce::JSON::parse (body);
    // Null for text that does not parse as well as for JSON of another kind. An empty array
    // passes, and then removes every product from the list and from the database.
    const auto* list = json.getArray();
    if (list == nullptr)
    {
        listeners.call ([] (Listener& l) { l.serverError ("Unable to parse the Tamberlow server's response."); });
        return;
    }

    storeCatalog (*list);
    removeMissingProducts (*list);
    // Must follow both steps above: it writes a row for each product left in the list and deletes
    // the other rows.
    syncProductsFromCatalog();
    lastCatalogFetch = clock();

    // Each task holds its product by shared pointer, so the product outlives a removal from the
    // list while its picture is still being fetched.
    for (const auto& product : products)
        taskRunner.addTask (
            [this, product]
            {
                // A task that starts after shutdown began ends here, without a network call.
                if (shuttingDown)
                    return;
                const auto image =
                    product->getThumbnail ([this] (const juce::URL& url) { return fetchThumbnailBytes (url); });
                juce::ignoreUnused (image);
            });

    // Behind the prefetches on the same thread: listeners hear of the catalogue with its pictures.
    taskRunner.addTask (
        [this]
        {
            if (! shuttingDown)
                postToMessageThread ([] (VQOnlineManager& self)
                                     { self.listeners.call ([] (Listener& l) { l.catalogUpdated(); }); });
        });
}

std::optional<juce::MemoryBlock> VQOnlineManager::fetchThumbnailBytes (const juce::URL& url)
{
    auto reply = performExchange ({ url, false, {} });
    if (! reply)
        return std::nullopt;
    return VQHttpExchange::successfulBody (std::move (*reply));
}

void VQOnlineManager::storeCatalog (const juce::Array<juce::var>& list)
{
    for (const auto& object : list)
    {
        const auto id = object.getProperty ("id", {}).toString();
        auto libraries = database.getSampleLibrariesForProduct (id);
        bool matched = false;
        // Runs on after a match, which is why libraries is copied here and moved only when no
        // product took it. A known product is changed in place, so whoever holds its pointer sees
        // the new values.
        for (auto& product : products)
        {
            if (product->id == id)
            {
                product->updateFromJson (object);
                product->installedLibraries = libraries;
                matched = true;
            }
        }
        if (! matched)
        {
            auto product = VQStoreProduct::fromJson (object);
            product->installedLibraries = std::move (libraries);
            products.push_back (std::move (product));
        }
    }
}

void VQOnlineManager::removeMissingProducts (const juce::Array<juce::var>& list)
{
    std::set<juce::String> listed;
    for (const auto& object : list)
        listed.insert (object.getProperty ("id", {}).toString());

    // Only the list lets go of these products: another holder of the pointer keeps its own.
    products.erase (std::remove_if (products.begin(), products.end(),
                                    [&] (const auto& product) { return listed.count (product->id) == 0; }),
                    products.end());
}

void VQOnlineManager::syncProductsFromCatalog()
{
    std::set<int> kept;
    // The key given back is compared with productId below, so the rows of products still listed
    // survive the clean-up.
    for (const auto& p : products)
        kept.insert (database.addOrUpdateProduct (
            p->id.getIntValue(), p->title, urlOf (p->getThumbnailUrl()), p->version, p->downloadedVersion,
            p->shortDescription, p->longDescription,
            p->price.substring (1).getFloatValue(), // after the currency sign
            p->publisherName, p->publisherId.getIntValue(), p->releaseDate, urlOf (p->url)));

    // Rows without a listed product go, or loadProductsFromDatabase would bring withdrawn products
    // back.
    for (const auto& row : database.getAllProducts())
        if (kept.count (row.productId) == 0)
            database.removeProduct (row.productId);
}

// Appends without looking for products already there, so a second call would list the stored ones
// twice.
void VQOnlineManager::loadProductsFromDatabase()
{
    for (const auto& row : database.getAllProducts())
        products.push_back (productFor (row));
}

void VQOnlineManager::markLibraryDownloaded (int productNumber)
{
    for (auto it = products.begin(); it != products.end();)
    {
        if ((*it)->id.getIntValue() != productNumber)
        {
            ++it;
            continue;
        }

        const auto row = database.getProductByProductId (productNumber);
        if (row.id == -1)
        {
            // erase leaves the iterator invalid, so the method returns instead of going on with
            // the loop.
            products.erase (it);
            return;
        }
        (*it)->version = row.latestVersion;
        (*it)->downloadedVersion = row.downloadedVersion;
        (*it)->installedLibraries = database.getSampleLibrariesForProduct (juce::String (productNumber));
        ++it;
    }
}

// Compares ids as text, so "07" does not find "7", while markLibraryDownloaded compares their
// numbers. Null when the product is not listed, which installDownload checks for.
std::shared_ptr<VQStoreProduct> VQOnlineManager::getProductById (const juce::String& id) const
{
    for (const auto& product : products)
        if (product->id == id)
            return product;
    return nullptr;
}

void VQOnlineManager::refreshCatalogIfNeeded()
{
    // Another instance may hold the lock for up to ten seconds: that wait happens on the job
    // thread, and the decision comes back here.
    taskRunner.addTask (
        [this]
        {
            VQLockFile lock (getRefreshLockFile(), lockStaleAfterSeconds);
            // The callback says whether to go on waiting. The event's wait gives true once
            // shutdown is signalled, which becomes false here and ends the attempt; a plain
            // timeout of 500 ms allows another try.
            const auto acquired = lock.acquire ([this] { return ! shutdownEvent.wait (lockWaitStepMs); });
            if (! acquired || shuttingDown)
                return; // a lock left behind turns stale by itself
            postToMessageThread ([] (VQOnlineManager& self) { self.refreshCatalogDecision(); });
        });
}

void VQOnlineManager::refreshCatalogDecision()
{
    const auto lockFile = getRefreshLockFile();
    if (shuttingDown)
        return;

    // An age of 3,599,000 ms is 3599 seconds and not yet due; 3,601,000 ms is. A time of 0 stands
    // for no catalogue fetched so far and makes the fetch due whatever the clock says.
    if ((double) (clock() - lastCatalogFetch) * 0.001 > refreshAfterSeconds || lastCatalogFetch == 0)
        fetchProductCatalog();

    // The lock covers the decision alone; the reply comes in later without it.
    lockFile.deleteFile();
}
