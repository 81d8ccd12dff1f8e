/*
 * Feeds catalogue replies from a local test server to the store client and compares what comes out
 * in three places: the events heard, the products in memory and the rows of the product table. A
 * fetch returns before its reply is handled, so the tests wait for an event before they look at
 * any result. Where a test fetches more than once, it clears the recorded events first, or the
 * wait would end on an old one. The refresh tests add a replaceable clock and a lock file shared
 * between instances.
 */
#include "library/VQStoreTestRig.h"

namespace
{
// The id goes in without quotes and becomes a JSON number. Further fields are appended as they
// are, so extra has to start with a comma.
juce::String product (const juce::String& id, const juce::String& title, const juce::String& extra = {})
{
    return "{\"id\":" + id + ",\"title\":\"" + title + "\"" + extra + "}";
}

juce::StringArray idsOf (const std::vector<std::shared_ptr<VQStoreProduct>>& products)
{
    juce::StringArray ids;
    for (const auto& p : products)
        ids.add (p->id);
    return ids;
}

// Turns the table's numeric ids into strings, so that the table and the store can be compared with
// the same literals.
juce::StringArray idsOf (const std::vector<VQDatabaseProduct>& rows)
{
    juce::StringArray ids;
    for (const auto& r : rows)
        ids.add (juce::String (r.productId));
    return ids;
}
} // namespace

TEST_F (VQStoreTest, catalogueMergeKeepsIdentityDropsOmittedAndMirrorsTheTable)
{
    // Product 2 checks two conversions: release_date is in seconds and is kept in milliseconds
    // (1700000000 becomes 1'700'000'000'000), and publisher_id arrives as the string "7" but is
    // stored as the number 7.
    juce::String catalogue = "[" + product ("1", "Alpha", R"(,"price":"$4.99","price_raw":4.99,"version":"1.2.0")") +
                             "," + product ("2", "Beta", R"(,"release_date":1700000000,"publisher_id":"7")") + "]";
    server.setHandler ([&] (const VQTestStoreServer::Request&) { return reply (200, catalogue); });
    // The library row exists before the fetch, so the merge has something to attach to product 1.
    ASSERT_GE (database.addOrUpdateSampleLibraryRecord ("Alpha Library", juce::URL (folders.root.getChildFile ("A")),
                                                        "1", {}, {}, VersionNumber (1, 0, 0)),
               0);

    store.fetchProductCatalog();
    ASSERT_TRUE (waitFor ([&] { return events.has ("catalogUpdated"); }));
    EXPECT_EQ (idsOf (store.getProducts()), juce::StringArray ({ "1", "2" }));
    ASSERT_EQ (store.getProductById ("1")->installedLibraries.size(), 1u);
    EXPECT_EQ (store.getProductById ("1")->installedLibraries[0].name, "Alpha Library");
    EXPECT_TRUE (store.getProductById ("2")->installedLibraries.empty());
    // Held across the second fetch, so that the test can tell an updated object from a replaced
    // one.
    const auto alpha = store.getProductById ("1");
    ASSERT_NE (alpha, nullptr);
    EXPECT_FLOAT_EQ (alpha->priceRaw, 4.99f);
    EXPECT_EQ (store.getProductById ("2")->releaseDate, 1'700'000'000'000);
    // Ids are matched as text, not as numbers: "01" does not find product "1".
    EXPECT_EQ (store.getProductById ("01"), nullptr);
    EXPECT_NE (store.getLastCatalogFetch(), 0);
    EXPECT_EQ (idsOf (database.getAllProducts()), juce::StringArray ({ "1", "2" }));
    EXPECT_FLOAT_EQ (database.getProductByProductId (1).price, 4.99f);
    EXPECT_EQ (database.getProductByProductId (2).publisherId, 7);

    // The next catalogue drops 2, adds 3 at the end and changes 1 without "price_raw".
    catalogue = "[" + product ("3", "Gamma") + "," + product ("1", "Alpha II") + "]";
    // Without this the wait below would end at once on the first fetch's event.
    events.lines.clear();
    store.fetchProductCatalog();
    ASSERT_TRUE (waitFor ([&] { return events.has ("catalogUpdated"); }));
    // The reply lists 3 before 1, yet product 1 keeps its place and the new one goes behind it.
    EXPECT_EQ (idsOf (store.getProducts()), juce::StringArray ({ "1", "3" }));
    EXPECT_EQ (store.getProductById ("1"), alpha); // the same object, updated
    EXPECT_EQ (alpha->title, "Alpha II");
    // A field the new reply leaves out keeps its earlier value, as the price and the version do
    // here; a product that is new starts with a price of 0.
    EXPECT_FLOAT_EQ (alpha->priceRaw, 4.99f);
    EXPECT_EQ (alpha->version, VersionNumber (1, 2, 0));
    EXPECT_FLOAT_EQ (store.getProductById ("3")->priceRaw, 0.0f);
    EXPECT_EQ (idsOf (database.getAllProducts()), juce::StringArray ({ "1", "3" }));
}

TEST_F (VQStoreTest, storedPricesComeBackAsTheyWereShown)
{
    server.setHandler (
        [&] (const VQTestStoreServer::Request&)
        {
            return reply (200, "[" + product ("5", "Five", R"(,"price":"$4.99","price_raw":4.99)") + "," +
                                   product ("6", "Six", R"(,"price":"$0","price_raw":0)") + "]");
        });
    store.fetchProductCatalog();
    ASSERT_TRUE (waitFor ([&] { return events.has ("catalogUpdated"); }));

    // Shares the settings and the database with the first client but never fetches, so its
    // products can only come from the table.
    VQOnlineManager nextRun (settings, database, VQCredentialStore::createForUser());
    nextRun.loadProductsFromDatabase();
    ASSERT_EQ (idsOf (nextRun.getProducts()), juce::StringArray ({ "5", "6" }));
    EXPECT_EQ (nextRun.getProductById ("5")->price, "$4.99");
    EXPECT_FLOAT_EQ (nextRun.getProductById ("5")->priceRaw, 4.99f);
    // Served as "$0" but read back with two decimals, so the price text is not stored word for
    // word.
    EXPECT_EQ (nextRun.getProductById ("6")->price, "$0.00");
}

TEST_F (VQStoreTest, catalogueFailuresKeepWhatWasThere)
{
    struct Case
    {
        int status;
        juce::String body;
        juce::String event;
    };
    // The 204 has no body and thus no text after the prefix. The second reply is valid JSON, but
    // an object where the catalogue has to be an array. The third shows that the server's own
    // message is passed on.
    const Case cases[] = {
        { 204, "", "serverError: " },
        { 200, R"({"id":1})", "serverError: Unable to parse the Tamberlow server's response." },
        { 500, R"({"message":"down"})", "serverError: Server response: down" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        events.lines.clear();
        server.setHandler ([&] (const VQTestStoreServer::Request&) { return reply (c.status, c.body); });
        store.fetchProductCatalog();
        // Waits for any event, not a particular one, so that an unexpected event shows up in the
        // comparison below.
        ASSERT_TRUE (waitFor ([&] { return ! events.lines.isEmpty(); }));
        EXPECT_EQ (events.lines, juce::StringArray (c.event));
        // Still 0, the value before any fetch: a failed fetch leaves no fetch time behind.
        EXPECT_EQ (store.getLastCatalogFetch(), 0);
    }
}

TEST_F (VQStoreTest, catalogueThatSaysLoggedOutLogsOutAndIsStillStored)
{
    for (const auto* value : { "true", "TRUE", "false" })
    {
        SCOPED_TRACE (value);
        // Two of the three values log the client out, so each round needs a token of its own.
        installToken ("t");
        events.lines.clear();
        server.setHandler (
            [&] (const VQTestStoreServer::Request&)
            {
                auto r = reply (200, "[" + product ("9", "Nine") + "]");
                r.headers.set ("X-User-Logged-In", value);
                return r;
            });
        store.fetchProductCatalog();
        ASSERT_TRUE (waitFor ([&] { return events.has ("catalogUpdated"); }));
        // The header's value is compared with its case: "TRUE" logs out just as "false" does.
        const bool keeps = juce::String (value) == "true";
        EXPECT_EQ (store.isLoggedIn(), keeps);
        EXPECT_EQ (events.has ("loggedOut"), ! keeps);
        EXPECT_NE (store.getProductById ("9"), nullptr);
    }
}

TEST_F (VQStoreTest, hourlyRefreshSendsOneRequestAnHour)
{
    juce::int64 now = 1'800'000'000'000;
    store.clock = [&now] { return now; };
    server.setHandler ([] (const VQTestStoreServer::Request&) { return reply (200, "[]"); });
    // Counts by path, because the sentinel requests below reach the same server.
    const auto catalogueRequests = [this]
    {
        int n = 0;
        for (const auto& r : server.getRequests())
            n += r.path() == "/store/product_catalog.json" ? 1 : 0;
        return n;
    };
    // Once a request sent now has come back, every step queued before it has run, and so has a
    // request that such a step sent in turn once a second one has.
    const auto settle = [this]
    {
        for (int i = 0; i < 2; ++i)
        {
            VQApiOutcome sentinel;
            // The ASSERT below returns from this lambda only, so after a timeout the test itself
            // goes on.
            store.sendApiRequest (store.makeApiUrl ("/sentinel"), false, false, sentinel.callback());
            ASSERT_TRUE (waitFor ([&] { return sentinel.calls == 1; }));
        }
    };

    store.refreshCatalogIfNeeded();
    ASSERT_TRUE (waitFor ([&] { return events.has ("catalogUpdated"); }));
    EXPECT_EQ (catalogueRequests(), 1);

    now += 3600 * 1000; // exactly an hour is not more than an hour
    store.refreshCatalogIfNeeded();
    // A request that must not be sent gives no event to wait for. Settling first makes the count
    // below final.
    settle();
    EXPECT_EQ (catalogueRequests(), 1);

    // One millisecond past the hour is enough for the second request.
    now += 1;
    store.refreshCatalogIfNeeded();
    settle();
    EXPECT_EQ (catalogueRequests(), 2);
    EXPECT_FALSE (VQOnlineManager::getRefreshLockFile().exists());
}

TEST_F (VQStoreTest, heldRefreshLockWaitsOnTheJobThreadNotTheCaller)
{
    const auto lockFile = VQOnlineManager::getRefreshLockFile();
    ASSERT_TRUE (lockFile.create().wasOk());
    // Compared after the call, to show that the refresh neither replaces nor touches a lock it
    // does not hold.
    const auto heldSince = lockFile.getLastModificationTime();
    server.setHandler ([] (const VQTestStoreServer::Request&) { return reply (200, "[]"); });

    // Returns while the other instance's lock is fresh, deciding nothing yet.
    store.refreshCatalogIfNeeded();
    EXPECT_TRUE (lockFile.existsAsFile());
    EXPECT_EQ (lockFile.getLastModificationTime(), heldSince);
    bool tick = false;
    // This message can run only if the wait for the lock does not block the message thread.
    juce::MessageManager::callAsync ([&tick] { tick = true; });
    ASSERT_TRUE (waitFor ([&] { return tick; })); // the message thread keeps running
    EXPECT_EQ (server.getNumRequests(), 0);

    lockFile.deleteFile(); // the other instance is done
    // The refresh started above goes on by itself once the lock is gone; nobody calls it again.
    ASSERT_TRUE (waitFor ([&] { return server.getNumRequests() == 1; }));
    ASSERT_TRUE (waitFor ([&] { return events.has ("catalogUpdated"); }));
    // The client took the lock for its own request and has to give it back, or the next instance
    // would wait.
    EXPECT_FALSE (lockFile.exists());
}

TEST_F (VQStoreTest, markLibraryDownloadedFollowsTheTable)
{
    server.setHandler ([&] (const VQTestStoreServer::Request&)
                       { return reply (200, "[" + product ("1", "A") + "," + product ("2", "B") + "]"); });
    store.fetchProductCatalog();
    ASSERT_TRUE (waitFor ([&] { return events.has ("catalogUpdated"); }));

    // Both changes go straight to the table, so the store's products are out of date until
    // markLibraryDownloaded() reads the rows again.
    database.addOrUpdateProduct (1, {}, {}, VersionNumber (2, 0, 0), VersionNumber (2, 0, 0));
    database.removeProduct (2);

    store.markLibraryDownloaded (1);
    // Product 2 has no row any more, so the same call that updates product 1 removes product 2
    // from the store.
    store.markLibraryDownloaded (2);
    EXPECT_EQ (idsOf (store.getProducts()), juce::StringArray ("1"));
    EXPECT_EQ (store.getProductById ("1")->downloadedVersion, VersionNumber (2, 0, 0));
}
