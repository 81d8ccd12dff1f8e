/*
 * Keeps product rows in a vector, so code that works through the product mirror interface can run
 * without a database. Reads return copies; a write finds the row by productId, appends one if none
 * matches, then merges in the fields that were given. The vector is public, so a test can fill or
 * inspect it directly.
 */
#pragma once
#include "library/VQStoreProductMirror.h"

#include <algorithm>

// The database's product table in memory, with its merge rule: fields not given keep their value.
class VQMemoryProductMirror final : public VQStoreProductMirror
{
public:
    std::vector<Row> getAllProducts() override
    {
        auto sorted = rows;
        // Names that differ only in case compare equal and stay in insertion order, which rows
        // itself keeps because only the copy is sorted.
        std::stable_sort (sorted.begin(), sorted.end(),
                          [] (const Row& a, const Row& b) { return a.name.compareIgnoreCase (b.name) < 0; });
        return sorted;
    }

    Row getProductByProductId (int productNumber) override
    {
        for (const auto& row : rows)
            if (row.productId == productNumber)
                return row;
        return {};
    }

    int addOrUpdateProduct (const Row& given) override
    {
        // A negative id is refused before the table is touched.
        if (given.productId < 0)
            return -1;
        auto it =
            std::find_if (rows.begin(), rows.end(), [&] (const Row& r) { return r.productId == given.productId; });
        if (it == rows.end())
        {
            Row fresh;
            fresh.productId = given.productId;
            it = rows.insert (rows.end(), fresh);
        }

        // Empty text and "0.0.0" both count as not given: a stored 2.1.0 survives an update
        // carrying 0.0.0, and no update can blank a text.
        const auto take = [] (juce::String& field, const juce::String& value)
        {
            if (value.isNotEmpty() && value != "0.0.0")
                field = value;
        };
        take (it->name, given.name);
        take (it->coverArtUrl, given.coverArtUrl);
        take (it->latestVersion, given.latestVersion);
        take (it->downloadedVersion, given.downloadedVersion);
        take (it->shortDescription, given.shortDescription);
        take (it->longDescription, given.longDescription);
        take (it->publisherName, given.publisherName);
        take (it->onlineUrl, given.onlineUrl);
        if (given.price >= 0.0) // -1: not given
            it->price = given.price;
        if (given.publisherId != -1)
            it->publisherId = given.publisherId;
        if (given.releaseDate != 0)
            it->releaseDate = given.releaseDate;
        return given.productId;
    }

    bool removeProduct (int productNumber) override
    {
        rows.erase (
            std::remove_if (rows.begin(), rows.end(), [&] (const Row& r) { return r.productId == productNumber; }),
            rows.end());
        // Also true when no row had that number.
        return true;
    }

    std::vector<Row> rows;
};
