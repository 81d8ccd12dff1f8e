#pragma once
#include <juce_core/juce_core.h>

#include <vector>

// The copy of the store catalogue that the library database keeps (its products table), as the
// store client uses it: read at start, merged after every catalogue, re-read after an install.
// The operations follow the database's: look-ups that find nothing give a row whose productId is
// -1, failures are handled and logged inside.
class VQStoreProductMirror
{
public:
    // One product row. In addOrUpdateProduct a field that is "not given" keeps the stored value:
    // an empty text, price -1, publisher id -1, release date 0, version "0.0.0" or empty.
    struct Row
    {
        int productId = -1;
        juce::String name, coverArtUrl, latestVersion, downloadedVersion, shortDescription, longDescription;
        double price = -1.0;
        juce::String publisherName;
        int publisherId = -1;
        juce::int64 releaseDate = 0; // milliseconds since 1970
        juce::String onlineUrl;
    };

    virtual ~VQStoreProductMirror() = default;

    // Every row, by name without regard to ASCII case.
    [[nodiscard]] virtual std::vector<Row> getAllProducts() = 0;
    [[nodiscard]] virtual Row getProductByProductId (int productNumber) = 0;
    // The product number, or -1 (a number below 0, or a failure).
    virtual int addOrUpdateProduct (const Row& row) = 0;
    virtual bool removeProduct (int productNumber) = 0;
};
