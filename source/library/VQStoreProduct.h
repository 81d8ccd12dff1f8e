#pragma once
#include <juce_graphics/juce_graphics.h>

#include "foundation/VQVersion.h"
#include "library/VQDatabaseRows.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One product of the store's catalogue. Held by shared pointer: the store client keeps the same
// object for a product across catalogues, so screens holding it see its updates.
//
// Threads: the catalogue fields belong to the message thread. The thumbnail address and picture
// are also used by the store client's job thread (the prefetch after a catalogue), so they sit
// behind accessors that take the product's own lock.
class VQStoreProduct
{
public:
    // A product from one catalogue object: every field from its key, missing keys empty or 0.
    [[nodiscard]] static std::shared_ptr<VQStoreProduct> fromJson (const juce::var& object);

    // Replaces the fields whose keys the catalogue object has; the others keep their values.
    void updateFromJson (const juce::var& object);

    juce::String id; // the store's product number, as text
    juce::String title;
    juce::String price; // as displayed: a currency sign, then the amount
    float priceRaw = 0.0f;
    juce::String shortDescription;
    juce::String longDescription;
    juce::String url;                                        // the product's page on the maker's website
    VersionNumber version;                                   // the latest version the store offers
    VersionNumber downloadedVersion;                         // installed by the last download; 0.0.0 when none
    std::vector<VQDatabaseSampleLibrary> installedLibraries; // the installed libraries of this product
    juce::String publisherName;
    juce::String publisherId;    // a decimal number as text
    juce::int64 releaseDate = 0; // milliseconds since 1970

    [[nodiscard]] juce::String getThumbnailUrl() const;
    void setThumbnailUrl (const juce::String& newUrl);

    // The product picture, from the product's own copy, the framework's image cache, the file in
    // the thumbnail folder or, failing those, a download; a null image when none can be had.
    // Blocks while it downloads. Any thread.
    using FetchBytes = std::function<std::optional<juce::MemoryBlock> (const juce::URL&)>;
    [[nodiscard]] juce::Image getThumbnail();
    [[nodiscard]] juce::Image getThumbnail (const FetchBytes& fetch);

    // The cache key of a thumbnail address and the file that keeps its picture.
    [[nodiscard]] static juce::int64 thumbnailCacheKey (const juce::String& thumbnailUrl);
    [[nodiscard]] static juce::File thumbnailFileFor (const juce::String& thumbnailUrl);

private:
    void setThumbnailImage (const juce::Image& image);

    mutable juce::CriticalSection thumbnailLock; // guards the two members below
    juce::String thumbnail;
    juce::Image thumbnailImage;
};
