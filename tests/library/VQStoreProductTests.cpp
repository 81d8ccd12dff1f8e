/*
 * Follows a product's thumbnail from a local test server into a file and the image cache, and
 * checks which store addresses are accepted. The thumbnail tests give a product its URL, ask it
 * for the picture and read the server's request count to learn whether the network was used. The
 * address tests cover the rule itself and then its effect on the URLs the store builds from the
 * environment, the settings or its built-in address.
 */
#include "library/VQStoreAddresses.h"
#include "library/VQStoreTestRig.h"

#include <juce_graphics/juce_graphics.h>

#include <thread>

namespace
{
// PNG is lossless, so a test can compare a pixel of the decoded picture with the exact colour
// given here.
juce::MemoryBlock pngBytes (juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 4, 3, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Every request is answered with a small PNG of that colour.
void servePicture (VQTestStoreServer& server, juce::Colour colour)
{
    server.setHandler (
        [png = pngBytes (colour)] (const VQTestStoreServer::Request&)
        {
            VQTestStoreServer::Reply r;
            r.binaryBody = png;
            return r;
        });
}

std::shared_ptr<VQStoreProduct> productWithThumbnail (const juce::String& url)
{
    auto product = VQStoreProduct::fromJson (juce::JSON::parse ("{\"id\":1}"));
    product->setThumbnailUrl (url);
    return product;
}
} // namespace

TEST_F (VQStoreTest, thumbnailIsDownloadedOnceAndSharedThroughFileAndCache)
{
    servePicture (server, juce::Colours::red);
    const auto url = server.getBaseUrl() + "/images/cover.png";
    const auto file = VQStoreProduct::thumbnailFileFor (url);
    // The file name depends on the URL alone, which lets separate products, and later runs, find
    // the same download.
    EXPECT_EQ (file.getFileName(), juce::String (url.hashCode64()) + ".png");

    {
        // The inner block matters: the cache releases only pictures that nobody else holds, so
        // both products and the local image must be gone before it is emptied.
        auto first = productWithThumbnail (url);
        auto second = productWithThumbnail (url);
        const auto image = first->getThumbnail();
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 4);
        EXPECT_EQ (image.getPixelAt (1, 1), juce::Colours::red);
        EXPECT_TRUE (file.existsAsFile());
        // The second product has loaded nothing itself, yet the request count stays at one.
        EXPECT_TRUE (second->getThumbnail().isValid());
        EXPECT_EQ (server.getNumRequests(), 1);
    }

    // A later run: nothing in memory, the file alone answers.
    juce::ImageCache::releaseUnusedImages();
    EXPECT_FALSE (juce::ImageCache::getFromHashCode (VQStoreProduct::thumbnailCacheKey (url)).isValid());
    auto afterRestart = productWithThumbnail (url);
    EXPECT_TRUE (afterRestart->getThumbnail().isValid());
    EXPECT_EQ (server.getNumRequests(), 1);
}

TEST_F (VQStoreTest, thumbnailFailuresGiveANullPicture)
{
    // No address: neither the network nor the disk.
    auto none = productWithThumbnail ({});
    EXPECT_FALSE (none->getThumbnail().isValid());
    EXPECT_EQ (server.getNumRequests(), 0);
    EXPECT_TRUE (getThumbnailFolder().findChildFiles (juce::File::findFiles, false).isEmpty());

    // Bytes that are no picture are kept, so they are not downloaded again.
    server.setHandler ([] (const VQTestStoreServer::Request&) { return reply (200, "not an image"); });
    const auto url = server.getBaseUrl() + "/broken.jpg";
    EXPECT_FALSE (productWithThumbnail (url)->getThumbnail().isValid());
    // This is a new product object, so only the kept file can have prevented a second request.
    EXPECT_FALSE (productWithThumbnail (url)->getThumbnail().isValid());
    EXPECT_EQ (server.getNumRequests(), 1);

    // A failed download writes nothing and is tried again next time.
    server.setHandler ([] (const VQTestStoreServer::Request&) { return reply (404); });
    const auto missing = server.getBaseUrl() + "/missing.png";
    EXPECT_FALSE (productWithThumbnail (missing)->getThumbnail().isValid());
    // Nothing may be left on disk, or a later call would take the error reply for a finished
    // download.
    EXPECT_FALSE (VQStoreProduct::thumbnailFileFor (missing).exists());
}

TEST_F (VQStoreTest, thumbnailFileNameNeverLeavesTheFolder)
{
    const auto folder = getThumbnailFolder();
    // The addresses try dot-dot segments in the path, a name without an extension, and a slash and
    // dots inside the query.
    for (const auto* url : { "https://cdn.example/a/../../../../etc/x", "http://127.0.0.1:8080/cover",
                             "https://cdn.example/cover.png?x=/../y" })
    {
        SCOPED_TRACE (url);
        const auto file = VQStoreProduct::thumbnailFileFor (url);
        EXPECT_EQ (file.getParentDirectory(), folder);
    }
}

TEST_F (VQStoreTest, thumbnailIsSafeFromTwoThreadsAtOnce)
{
    servePicture (server, juce::Colours::blue);
    auto product = productWithThumbnail (server.getBaseUrl() + "/both.png");
    juce::Image fromThread;
    std::thread other ([&] { fromThread = product->getThumbnail(); });
    const auto here = product->getThumbnail();
    // Sets the same URL while the other thread may still be loading, so a picture is available
    // whichever call comes first.
    product->setThumbnailUrl (server.getBaseUrl() + "/both.png");
    // The thread writes fromThread, so it may be read only after the join.
    other.join();
    EXPECT_TRUE (here.isValid());
    EXPECT_TRUE (fromThread.isValid());
}

TEST (VQStoreAddresses, onlyHttpsOrLoopbackIsAccepted)
{
    struct Case
    {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        { "https://www.example.com/store", true },
        { "HTTPS://Example.com", true },
        { "http://127.0.0.1:8080/store", true },
        { "http://127.9.0.1", true },
        { "http://localhost:3000", true },
        { "http://[::1]:80/x", true },
        { "http://example.com/store", false },
        { "http://127.0.0.1.example.com/", false },
        { "http://127.0.0.1@example.com/", false },
        { "ftp://127.0.0.1/", false },
        { "/store", false },
        { "", false },
        { "http://10.0.0.1/", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VQStoreAddresses::isAcceptableAddress (c.url), c.accepted) << c.url;

    // An origin has a lower-case host and an explicit port, 443 for HTTPS, and drops the path. Two
    // ports on one host are therefore different origins.
    EXPECT_EQ (VQStoreAddresses::originOf ("https://Example.com/a"), "https://example.com:443");
    EXPECT_NE (VQStoreAddresses::originOf ("http://127.0.0.1:1/a"),
               VQStoreAddresses::originOf ("http://127.0.0.1:2/a"));
}

TEST_F (VQStoreTest, storeAddressComesFromSettingsUnlessTheEnvironmentSaysOtherwise)
{
    EXPECT_EQ (store.makeApiUrl ("/api/auth/login").toString (false), server.getBaseUrl() + "/store/api/auth/login");
    ::unsetenv ("VQ_STORE_URL");
    EXPECT_EQ (store.makeApiUrl ("/x").toString (false), "https://www.quorvanty.com/store/x");
    // The same store object answers differently after this, so the address is looked up on each
    // call. A refused setting leaves the bare path and does not fall back to the built-in address.
    settings.getUserSettings()->setValue ("storeBaseUrl", "http://store.example.com/store/");
    EXPECT_EQ (store.makeApiUrl ("/x").toString (false), "/x"); // refused: plain HTTP beyond this machine
    ::setenv ("VQ_STORE_URL", (server.getBaseUrl() + "/store").toRawUTF8(), 1);
}
