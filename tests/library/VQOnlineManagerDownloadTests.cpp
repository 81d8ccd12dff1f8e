/*
 * Takes product 7 through a whole download: the request for a link, the transfer of the archive,
 * the extraction in the temporary folder, the move into the library folder as a bundle, and the
 * library's row in the database. A fixture answers these requests from its own fields, which a
 * test changes before it starts a download. The usual order is to load the catalogue, pack an
 * archive and then call download(), which returns the text of the one end that listeners hear.
 * Most tests then compare the folders on disk with what should be left.
 */
#include "library/VQStoreTestRig.h"
#include "support/VQTestZip.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
struct DownloadEvents final : VQOnlineManager::Listener
{
    juce::StringArray finished; // "ok 7" or "failed 7: message"
    std::vector<double> progress;
    void downloadProgress (const juce::String&, double value) override { progress.push_back (value); }
    void downloadFinished (bool success, const juce::String& productId, const juce::String& message) override
    {
        finished.add ((success ? "ok " : "failed ") + productId + (message.isEmpty() ? "" : ": " + message));
    }
};

// Lists one level and sorts by character code, which fixes the order the tests expect:
// "A(2).vqbundle" comes before "A.vqbundle", because "(" sorts before ".".
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f :
         folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
} // namespace

// A store with product 7 in its catalogue and a stand-in that serves the product's archive.
class VQDownloadTest : public VQStoreTest
{
protected:
    VQDownloadTest()
    {
        store.addListener (&downloads);
        // Given as a function, so the store asks for the folder when it needs it.
        store.sampleLibraryFolder = [this] { return libraryRoot; };
        // The fields are read anew for each request, so a test can change the version, the link,
        // the status or the archive between two downloads.
        server.setHandler (
            [this] (const VQTestStoreServer::Request& r)
            {
                if (r.path() == "/store/product_catalog.json")
                    return reply (200, "[{\"id\":7,\"title\":\"Strings\",\"version\":\"" + latestVersion + "\"}]");
                // An empty linkReply means a link to this server's own archive; any other text is
                // sent as it stands.
                if (r.path() == "/store/api/products/7/download-url")
                    return reply (200, linkReply.isNotEmpty()
                                           ? linkReply
                                           : "{\"url\":\"" + server.getBaseUrl() + "/files/Strings%20Pack.zip\"}");
                if (r.path() == "/files/Strings%20Pack.zip")
                {
                    // The archive's bytes go out even with an error status, so a download that
                    // fails on a 404 does so because of the status and not because of a broken
                    // archive.
                    auto served = reply (fileStatus);
                    served.binaryBody = archiveBytes;
                    return served;
                }
                return reply (404);
            });
    }
    // The store belongs to the base class and outlives this class's members, so the listener has
    // to be taken off before it is destroyed.
    ~VQDownloadTest() override { store.removeListener (&downloads); }

    void loadCatalogue()
    {
        store.fetchProductCatalog();
        ASSERT_TRUE (waitFor ([&] { return events.has ("catalogUpdated"); }));
        // An ASSERT in a helper leaves only the helper; the calling test carries on.
        ASSERT_NE (store.getProductById ("7"), nullptr);
    }

    void serveZip (const std::vector<VQTestZip::Entry>& entries)
    {
        const auto file = VQTestZip::write (folders.root.getChildFile ("made.zip"), entries);
        // loadFileAsData() appends to the block, so without the reset a second archive would be
        // stuck on the end of the first.
        archiveBytes.reset();
        ASSERT_TRUE (file.loadFileAsData (archiveBytes));
    }

    // Downloads product 7 and returns what listeners heard as its end; checks that it ends once.
    juce::String download (bool isUpdate = false)
    {
        downloads.finished.clear();
        store.requestDownloadUrl ("7", isUpdate);
        EXPECT_TRUE (waitFor ([&] { return ! downloads.finished.isEmpty(); }));
        // Gives a second end the chance to arrive before the ends are counted.
        drainMessages();
        EXPECT_EQ (downloads.finished.size(), 1);
        // If nothing arrived in time, JUCE returns an empty string for the missing index, so the
        // caller's comparison fails without a crash.
        return downloads.finished[0];
    }

    // Nothing of a download stays in the temporary folder.
    void expectTemporaryFolderClean()
    {
        for (const auto& name : namesIn (folders.tempRoot))
            EXPECT_FALSE (name.startsWith ("temp_") || name.startsWith ("tmpDir")) << name;
    }

    // Product 7 has exactly one library, in the database and in the store's product.
    void expectTheOnlyLibrary (const juce::File& bundle, const VersionNumber& version)
    {
        // The row and the product's own list are checked against each other by id, since the
        // installation has to update both.
        const auto rows = database.getSampleLibrariesForProduct ("7");
        ASSERT_EQ (rows.size(), 1u);
        EXPECT_EQ (rows[0].fileUrl.getLocalFile(), bundle);
        EXPECT_EQ (rows[0].version, version);
        const auto& installed = store.getProductById ("7")->installedLibraries;
        ASSERT_EQ (installed.size(), 1u);
        EXPECT_EQ (installed[0].sampleLibraryId, rows[0].sampleLibraryId);
        EXPECT_EQ (installed[0].fileUrl.getLocalFile(), bundle);
    }

    DownloadEvents downloads;
    // Only a path: the folder is not created here, so a failed download can be checked for not
    // having made it.
    juce::File libraryRoot = folders.root.getChildFile ("Libraries");
    juce::String latestVersion = "1.0.0";
    juce::String linkReply;
    int fileStatus = 200;
    juce::MemoryBlock archiveBytes;
};

TEST_F (VQDownloadTest, aServedZipInstallsAsABundleWithItsRow)
{
    loadCatalogue();
    serveZip ({ { "Strings/" },
                { "Strings/VQLibraryInfo.xml", "<VantelmorrickLibraryInfo name=\"Strings\"/>" },
                { "Strings/Samples/a.wav", "RIFF" } });

    // The link request carries the hour's key: the MD5 of the local hour's start in seconds. Taken
    // before and after, as the hour may turn during the download.
    const auto hourKey = []
    {
        const auto now = juce::Time::getCurrentTime();
        // The last argument makes this local time; minutes, seconds and milliseconds are zero, so
        // the result is the same throughout the hour.
        const auto start =
            juce::Time (now.getYear(), now.getMonth(), now.getDayOfMonth(), now.getHours(), 0, 0, 0, true);
        return "/store/api/products/7/download-url?k=" +
               juce::MD5 (juce::String (start.toMilliseconds() / 1000).toUTF8()).toHexString();
    };
    const auto keyBefore = hourKey();
    EXPECT_EQ (download(), "ok 7");
    const auto keyAfter = hourKey();

    // Request 0 was the catalogue, so the link request is number 1.
    const auto request = server.getRequests()[1];
    EXPECT_TRUE (request.target == keyBefore || request.target == keyAfter) << request.target;
    EXPECT_EQ (request.method, "GET");

    // The bundle is named after the folder in the archive, and that folder's contents move up:
    // "Strings/Samples/a.wav" ends as "Strings.vqbundle/Samples/a.wav".
    const auto bundle = libraryRoot.getChildFile ("Strings.vqbundle");
    EXPECT_TRUE (bundle.getChildFile ("Samples/a.wav").existsAsFile());
    // The archive's XML gives no version; 1.0.0 is the one from the catalogue.
    expectTheOnlyLibrary (bundle, VersionNumber (1, 0, 0));
    // The task reports before each read, so the last report comes before the last bytes.
    ASSERT_FALSE (downloads.progress.empty());
    for (const auto value : downloads.progress)
        EXPECT_TRUE (value >= 0.0 && value <= 1.0) << value;
    expectTemporaryFolderClean();
}

TEST_F (VQDownloadTest, librariesInOneDownloadGetSuffixesAndNestedArchivesAreOpened)
{
    loadCatalogue();

    // Two libraries: the second gets "_3"; a name already taken gets "(2)".
    serveZip ({ { "A/a.vqpreset", "p" }, { "B/b.vqpreset", "p" }, { "readme.txt", "r" } });
    EXPECT_EQ (download(), "ok 7");
    EXPECT_EQ (namesIn (libraryRoot), juce::StringArray ({ "A.vqbundle", "B_3.vqbundle" }));
    // This is not an update, so the first bundles stay and the number goes behind the whole name:
    // "B_3" becomes "B_3(2)".
    EXPECT_EQ (download(), "ok 7");
    EXPECT_EQ (namesIn (libraryRoot),
               juce::StringArray ({ "A(2).vqbundle", "A.vqbundle", "B_3(2).vqbundle", "B_3.vqbundle" }));
    // Emptied so that the next listing shows only the next archive's bundles, with no name already
    // taken.
    libraryRoot.deleteRecursively();

    // A zip inside the zip, with the library several folders down; folders beside the library's
    // preset folder are not part of it.
    const auto inner =
        VQTestZip::write (folders.root.getChildFile ("inner.zip"),
                          { { "deep/er/Piano/Presets/p.vqpreset", "p" }, { "deep/er/Piano/Samples/s.wav", "s" } });
    juce::MemoryBlock innerBytes;
    ASSERT_TRUE (inner.loadFileAsData (innerBytes));
    // The text is left empty and the inner archive is passed as raw bytes in the fourth field.
    serveZip ({ { "pack/inner.zip", {}, false, innerBytes } });
    EXPECT_EQ (download(), "ok 7");
    // The folder that directly holds the preset is the library, so the name is "Presets" and not
    // "Piano", and the samples folder beside it is left out.
    EXPECT_EQ (namesIn (libraryRoot), juce::StringArray ({ "Presets.vqbundle" }));
    EXPECT_TRUE (libraryRoot.getChildFile ("Presets.vqbundle/p.vqpreset").existsAsFile());
    libraryRoot.deleteRecursively();

    // A library at the archive's top level is named after the extraction folder.
    serveZip ({ { "VQLibraryInfo.xml", "<VantelmorrickLibraryInfo/>" }, { "x.wav", "x" } });
    EXPECT_EQ (download(), "ok 7");
    // With no folder to name it, the library takes the extraction folder's own name, "tmpDir".
    EXPECT_EQ (namesIn (libraryRoot), juce::StringArray ({ "tmpDir.vqbundle" }));
    expectTemporaryFolderClean();
}

TEST_F (VQDownloadTest, twoDownloadsOfOneProductAtOnceEachEndOnce)
{
    loadCatalogue();
    serveZip ({ { "Strings/a.vqpreset", "p" } });

    // Both requests are made before any reply is handled, so the two downloads overlap and compete
    // for the name "Strings".
    store.requestDownloadUrl ("7", false);
    store.requestDownloadUrl ("7", false);
    ASSERT_TRUE (waitFor ([&] { return downloads.finished.size() == 2; }));
    // Waiting for two ends would not notice a third; the pending messages have to run before the
    // list is compared.
    drainMessages();
    EXPECT_EQ (downloads.finished, juce::StringArray ({ "ok 7", "ok 7" }));
    EXPECT_EQ (namesIn (libraryRoot), juce::StringArray ({ "Strings(2).vqbundle", "Strings.vqbundle" }));
    EXPECT_EQ (store.getProductById ("7")->installedLibraries.size(), 2u);
    expectTemporaryFolderClean();
}

TEST_F (VQDownloadTest, anUpdateReplacesOlderVersionsInsideTheLibraryFolderOnly)
{
    // Set before the catalogue is loaded, because the catalogue reply carries it. It is newer than
    // all three library versions registered below: 1.0.0, 0.9.0 and 0.1.0.
    latestVersion = "1.1.0";
    loadCatalogue();
    // write() gives back the file, and its parent is the bundle folder that the database row has
    // to point to.
    const auto old =
        VQTestFolders::write (libraryRoot.getChildFile ("Strings.vqbundle/old.vqpreset")).getParentDirectory();
    const auto elsewhere =
        VQTestFolders::write (folders.root.getChildFile ("Documents/Strings/keep.txt")).getParentDirectory();
    ASSERT_GE (
        database.addOrUpdateSampleLibraryRecord ("Strings", juce::URL (old), "7", {}, {}, VersionNumber (1, 0, 0)), 0);
    ASSERT_GE (database.addOrUpdateSampleLibraryRecord ("Strings", juce::URL (elsewhere), "7", {}, {},
                                                        VersionNumber (0, 9, 0)),
               0);
    // A library that is no local folder is neither removed nor moved.
    const juce::URL remote ("https://example.com/Strings(2).vqbundle");
    ASSERT_GE (database.addOrUpdateSampleLibraryRecord ("Remote", remote, "7", {}, {}, VersionNumber (0, 1, 0)), 0);
    serveZip ({ { "Strings/VQLibraryInfo.xml", "<VantelmorrickLibraryInfo/>" }, { "Strings/new.vqpreset", "n" } });

    // As an update, the new library ends up under the plain name "Strings.vqbundle"; an ordinary
    // download would have become "Strings(2).vqbundle".
    EXPECT_EQ (download (true), "ok 7");
    // An id of -1 stands for no row, so this shows that the remote library outlived the update. It
    // is then removed by hand, because expectTheOnlyLibrary() accepts a single row.
    ASSERT_NE (database.getSampleLibraryByFileUrl (remote).sampleLibraryId, -1);
    database.removeSampleLibrary (database.getSampleLibraryByFileUrl (remote).sampleLibraryId);
    store.markLibraryDownloaded (7); // the product reads its libraries again

    const auto bundle = libraryRoot.getChildFile ("Strings.vqbundle");
    EXPECT_EQ (namesIn (libraryRoot), juce::StringArray ({ "Strings.vqbundle" }));
    EXPECT_TRUE (bundle.getChildFile ("new.vqpreset").existsAsFile());
    EXPECT_FALSE (bundle.getChildFile ("old.vqpreset").exists());
    // A folder outside the library folder is not the update's to delete: only its row goes.
    EXPECT_TRUE (elsewhere.getChildFile ("keep.txt").existsAsFile());

    expectTheOnlyLibrary (bundle, VersionNumber (1, 1, 0));
}

TEST_F (VQDownloadTest, hostileEntriesWriteNothingOutsideAndEndTheDownloadOnce)
{
    loadCatalogue();
    // In turn: a path that climbs out of the folder, an absolute path, and a symbolic link to the
    // test's root with a second entry written through it. The absolute name gets a random part, so
    // that a file left by another run cannot spoil the check at the end.
    const std::vector<std::vector<VQTestZip::Entry>> archives{
        { { "Lib/a.vqpreset", "p" }, { "../escape.txt", "x" } },
        { { "Lib/a.vqpreset", "p" }, { "/tmp/absolute-" + juce::String::toHexString (juce::Random().nextInt()), "x" } },
        { { "link", folders.root.getFullPathName(), true }, { "link/escape.txt", "x" } },
        // Nested: the inner archive's failure ends the whole download.
        { { "Lib/a.vqpreset", "p" } },
    };
    for (size_t i = 0; i < archives.size(); ++i)
    {
        SCOPED_TRACE (i);
        auto entries = archives[i];
        // The inner archive has to be packed first and exists only as bytes, so its entry is added
        // here and not in the table.
        if (i == 3)
        {
            const auto hostile =
                VQTestZip::write (folders.root.getChildFile ("hostile.zip"), { { "../../up.txt", "x" } });
            juce::MemoryBlock hostileBytes;
            ASSERT_TRUE (hostile.loadFileAsData (hostileBytes));
            entries.push_back ({ "Other/inner.zip", {}, false, hostileBytes });
        }
        serveZip (entries);

        const auto outcome = download();
        // Only the start is compared, since the text goes on with the name of a folder made for
        // this download.
        EXPECT_TRUE (
            outcome.startsWith ("failed 7: Unable to unzip downloaded file to " + folders.tempRoot.getFullPathName()))
            << outcome;
        // These are the places the entries aim at: one level up from the extraction folder,
        // further up, and the target of the symbolic link.
        EXPECT_FALSE (folders.tempRoot.getChildFile ("escape.txt").exists());
        EXPECT_FALSE (folders.tempRoot.getChildFile ("up.txt").exists());
        EXPECT_FALSE (folders.root.getChildFile ("escape.txt").exists());
        // The first three archives fail while being unpacked, before anything is installed. In the
        // fourth the outer archive is sound, so "Lib" is already in place when the inner one
        // fails.
        expectTemporaryFolderClean();
        // Libraries installed before the failing entry stay.
        EXPECT_EQ (namesIn (libraryRoot).contains ("Lib.vqbundle"), i == 3);
        libraryRoot.deleteRecursively();
    }
    // Takes the part after the last "/" of the absolute entry, so "/tmp/absolute-1f" would be
    // looked up in /tmp as "absolute-1f".
    EXPECT_FALSE (
        juce::File ("/tmp").getChildFile (archives[1][1].name.fromLastOccurrenceOf ("/", false, false)).exists());
}

TEST_F (VQDownloadTest, failuresBeforeTheInstallationAreReportedAtOnce)
{
    loadCatalogue();
    serveZip ({ { "Lib/a.vqpreset", "p" } });

    // A port nobody listens on: the connection is refused.
    juce::StreamingSocket closed;
    // Port 0 lets the system choose a free port. Its number is read while the socket is still
    // open, and closing it leaves a port with no listener.
    ASSERT_TRUE (closed.createListener (0, "127.0.0.1"));
    const auto deadPort = closed.getBoundPort();
    closed.close();

    struct Case
    {
        const char* what;
        juce::String link;
        int fileStatus;
        juce::String expected;
    };
    // An empty link falls back to the server's own archive. An empty expected text selects the
    // exact comparison below, whose message contains a path.
    const std::vector<Case> cases{
        { "no url", "{\"url\":\"\"}", 200, "failed 7: Unable to find a download URL for this sample library. " },
        { "not an object", "[\"http://x\"]", 200,
          "failed 7: Unable to parse a download URL for this sample library. " },
        { "refused", "{\"url\":\"http://127.0.0.1:" + juce::String (deadPort) + "/x.zip\"}", 200,
          "failed 7: Unable to download the file." },
        { "no temporary file", {}, 200, "failed 7: Unable to download the file. No temporary file could be created." },
        { "error page", {}, 404, "failed 7: Unable to download the file. Status code: 404" },
        { "no library", {}, 200, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        linkReply = c.link;
        fileStatus = c.fileStatus;
        // Replaces the archive for the rest of the loop, which is why this case stands last.
        if (juce::String (c.what) == "no library")
            serveZip ({ { "docs/readme.txt", "r" } });
        // A file where the temporary folder should be: the download has nowhere to go.
        const bool blockTemp = juce::String (c.what) == "no temporary file";
        if (blockTemp)
            VQTestFolders::write (folders.tempRoot);
        const auto outcome = download();
        // The file has to go before the folder is checked and before the next case needs a real
        // temporary folder.
        if (blockTemp)
            folders.tempRoot.deleteFile();
        if (c.expected.isNotEmpty())
            EXPECT_TRUE (outcome.startsWith (c.expected)) << outcome;
        else
            EXPECT_EQ (outcome, "failed 7: Zip file was empty: " +
                                    libraryRoot.getChildFile ("Strings Pack.zip").getFullPathName());
        // Even the archive without a library must not leave an empty library folder behind.
        EXPECT_FALSE (libraryRoot.exists());
        expectTemporaryFolderClean();
    }
}

TEST_F (VQDownloadTest, aLinkReplyOtherThan200IsNoLink)
{
    // Every request gets this reply. Its body is a well-formed link, so the status alone makes it
    // unusable.
    server.setHandler ([] (const VQTestStoreServer::Request&)
                       { return reply (201, "{\"url\":\"http://127.0.0.1:1/x.zip\"}"); });
    // No catalogue has been loaded: the failure is reported even for a product the store does not
    // know.
    store.requestDownloadUrl ("7", false);
    ASSERT_TRUE (waitFor ([&] { return ! downloads.finished.isEmpty(); }));
    EXPECT_EQ (downloads.finished[0], "failed 7: Unable to find a download URL for this sample library. ");
}

TEST (VQOnlineManagerDownload, progressIsAFractionOrNegativeWhenTheSizeIsUnknown)
{
    struct Case
    {
        juce::int64 bytes, total;
        double expected;
    };
    // With a known size the result is bytes / total, so 50 of 100 gives 0.5. A total of -1 turns
    // 10 bytes into -10. A total of 0 gives -1, where a plain division would give NaN for 0 / 0
    // and infinity for 5 / 0.
    for (const auto& c :
         { Case{ 50, 100, 0.5 }, Case{ 100, 100, 1.0 }, Case{ 10, -1, -10.0 }, Case{ 0, 0, -1.0 }, Case{ 5, 0, -1.0 } })
    {
        SCOPED_TRACE (juce::String (c.bytes) + "/" + juce::String (c.total));
        const auto fraction = VQOnlineManager::downloadProgressFraction (c.bytes, c.total);
        EXPECT_TRUE (std::isfinite (fraction));
        EXPECT_DOUBLE_EQ (fraction, c.expected);
    }
}
