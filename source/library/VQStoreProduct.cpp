/*
 * Keeps one catalogue product up to date from JSON and finds its picture in the nearest place that
 * has it. fromJson is updateFromJson on an empty product, so both read the keys alike.
 * getThumbnail tries the product's own image, the image cache, the file on disk and then the fetch
 * function, and stores what it finds in the nearer places. The thumbnail lock is held just to copy
 * or set members, not across disk or network work.
 */
#include "library/VQStoreProduct.h"

#include "foundation/VQFolders.h"
#include "foundation/VQImageCache.h"
#include "foundation/VQLog.h"
#include "foundation/VQTextUtilities.h"
#include "library/VQHttpExchange.h"

namespace
{
constexpr int thumbnailWriteBufferBytes = 32768;

// False for a var that is no object, so updateFromJson then changes nothing. A key whose value is
// null counts as present and clears its text field.
bool has (const juce::var& object, const char* key)
{
    const auto* dynamic = object.getDynamicObject();
    return dynamic != nullptr && dynamic->hasProperty (key);
}

juce::String text (const juce::var& object, const char* key)
{
    return object.getProperty (key, {}).toString();
}

// The address's extension names the file; anything but a short plain extension (a path part, a
// port) would put the file elsewhere or nowhere, so the file then goes without one.
juce::String safeExtensionOf (const juce::String& address)
{
    const auto extension = VQTextUtilities::getUrlFileExtension (juce::URL (address));
    const auto isPlain =
        extension.length() >= 2 && extension.length() <= 9 && extension.startsWithChar ('.') &&
        extension.substring (1).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    return isPlain ? extension : juce::String();
}

// One exchange per call, made on the calling thread; an empty optional tells getThumbnail that
// there is no body to use.
std::optional<juce::MemoryBlock> downloadBytes (const juce::URL& url)
{
    VQHttpExchange exchange;
    return VQHttpExchange::successfulBody (exchange.perform ({ url, false, {} }));
}
} // namespace

std::shared_ptr<VQStoreProduct> VQStoreProduct::fromJson (const juce::var& object)
{
    auto product = std::make_shared<VQStoreProduct>();
    product->updateFromJson (object);
    return product;
}

void VQStoreProduct::updateFromJson (const juce::var& object)
{
    if (has (object, "id"))
        id = text (object, "id");
    if (has (object, "thumbnail"))
        setThumbnailUrl (text (object, "thumbnail"));
    if (has (object, "long_description"))
        longDescription = text (object, "long_description");
    if (has (object, "title"))
        title = text (object, "title");
    if (has (object, "price"))
        price = text (object, "price");
    if (has (object, "price_raw"))
        priceRaw = (float) (double) object.getProperty ("price_raw", 0.0);
    if (has (object, "publisher_name"))
        publisherName = text (object, "publisher_name");
    if (has (object, "publisher_id"))
        publisherId = text (object, "publisher_id");
    // The catalogue gives seconds and the field holds milliseconds: 1700000000 becomes
    // 1700000000000. The cast binds before the multiplication, so the product is computed in 64
    // bits.
    if (has (object, "release_date"))
        releaseDate = (juce::int64) object.getProperty ("release_date", 0) * 1000;
    if (has (object, "short_description"))
        shortDescription = text (object, "short_description");
    if (has (object, "url"))
        url = text (object, "url");
    if (has (object, "version"))
        version = VersionNumber (text (object, "version"));
}

// Returns a copy made under the lock, because another thread may replace the text right
// afterwards.
juce::String VQStoreProduct::getThumbnailUrl() const
{
    const juce::ScopedLock sl (thumbnailLock);
    return thumbnail;
}

void VQStoreProduct::setThumbnailUrl (const juce::String& newUrl)
{
    const juce::ScopedLock sl (thumbnailLock);
    thumbnail = newUrl;
}

void VQStoreProduct::setThumbnailImage (const juce::Image& image)
{
    const juce::ScopedLock sl (thumbnailLock);
    thumbnailImage = image;
}

juce::int64 VQStoreProduct::thumbnailCacheKey (const juce::String& thumbnailUrl)
{
    // hash = hash * 101 + code point, wrapping in 64 bits: the framework's own text hash.
    return thumbnailUrl.hashCode64();
}

juce::File VQStoreProduct::thumbnailFileFor (const juce::String& thumbnailUrl)
{
    // With no thumbnail folder the result is a null file, which getThumbnail takes as "do not
    // store on disk".
    const auto folder = getThumbnailFolder();
    if (folder == juce::File())
        return {};
    return folder.getChildFile (juce::String (thumbnailCacheKey (thumbnailUrl)) + safeExtensionOf (thumbnailUrl));
}

juce::Image VQStoreProduct::getThumbnail()
{
    return getThumbnail (downloadBytes);
}

juce::Image VQStoreProduct::getThumbnail (const FetchBytes& fetch)
{
    juce::String address;
    {
        // The address is copied out in this short scope, so a slow download does not hold up a
        // thread that needs the lock for the address or the image.
        const juce::ScopedLock sl (thumbnailLock);
        // Without an address there is nothing to look up, and the image returned is then whatever
        // the product holds, possibly a null one.
        if (thumbnailImage.isValid() || thumbnail.isEmpty())
            return thumbnailImage;
        address = thumbnail;
    }

    const auto key = thumbnailCacheKey (address);
    if (auto cached = juce::ImageCache::getFromHashCode (key); cached.isValid())
    {
        setThumbnailImage (cached);
        return cached;
    }

    const auto file = thumbnailFileFor (address);
    // Shared last step of the file and download paths. A null image, from data that does not
    // decode, is kept out of the shared cache.
    const auto remember = [this, key] (const juce::Image& image)
    {
        setThumbnailImage (image);
        if (image.isValid())
            VQImageCache::add (image, key);
        return image;
    };

    if (file.existsAsFile())
        return remember (juce::ImageFileFormat::loadFrom (file));

    const auto bytes = fetch (juce::URL (address));
    // A failed fetch stores nothing, so the next call tries again.
    if (! bytes)
        return {};

    if (file != juce::File())
    {
        // Written beside the final name and moved into place, so that a reader on another thread
        // never loads half a picture.
        juce::TemporaryFile temp (file);
        bool written = false;
        {
            // The inner scope closes the stream before the move below; Windows can refuse to move
            // a file that is still open.
            juce::FileOutputStream out (temp.getFile(), thumbnailWriteBufferBytes);
            written = out.openedOk() && out.write (bytes->getData(), bytes->getSize());
            out.flush();
            // The stream buffers its output, so a full disk may show up only at the flush; the
            // status is therefore read after it.
            written = written && out.getStatus().wasOk();
        }
        // Failing to store the file is logged but does not lose the picture, which is decoded from
        // the bytes in memory below.
        if (! written || ! temp.overwriteTargetFileWithTemporary())
            VQLog::getInstance().error ("Unable to write the contents of URL '" + address + "' to '" +
                                        file.getFullPathName() + "'.");
    }

    return remember (juce::ImageFileFormat::loadFrom (bytes->getData(), bytes->getSize()));
}
