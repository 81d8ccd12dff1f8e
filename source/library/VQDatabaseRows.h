#pragma once
#include <juce_core/juce_core.h>

#include "foundation/VQVersion.h"

// The rows of the library database "SampleLibrary.db" (see VQLibraryStorage.h for the tables they
// map to). Plain values, one field per column in column order. A look-up that finds no row returns
// the default record, whose key is -1: callers test the key.

// Table sample_libraries: one library folder (".vqbundle" or a folder with "VQLibraryInfo.xml")
// or archive the user installed or opened.
struct VQDatabaseSampleLibrary
{
    int sampleLibraryId = -1; // -1: not found
    juce::String name;
    juce::URL fileUrl;      // the folder or archive
    juce::String productId; // the store product number as decimal text; empty: none
    juce::URL coverArtUrl;
    juce::MemoryBlock appleBookmark; // opaque, stored and returned unchanged
    bool isFavorite = false;
    VersionNumber version;
};

// Table presets: one preset file.
struct VQDatabasePreset
{
    int presetId = -1;        // -1: not found
    int sampleLibraryId = -1; // the library row holding the preset; -1: none
    juce::String name;
    juce::URL fileUrl;
    juce::String productId;
    juce::URL coverArtUrl;
    juce::MemoryBlock appleBookmark;
    bool isFavorite = false;
};

// Table products: the store catalogue as last fetched, one row per store product.
struct VQDatabaseProduct
{
    int id = -1;        // the row key; -1: not found
    int productId = -1; // the store's product number (unique); -1: not found
    juce::String name;
    juce::String shortDescription;
    juce::String longDescription;
    juce::URL coverArtUrl;
    float price = 0.0f;
    juce::String publisherName;
    int publisherId = -1;            // -1: not set
    juce::int64 releaseDate = 0;     // ms since 1970-01-01 UTC; 0: not set
    juce::URL onlineUrl;             // the product's page
    VersionNumber latestVersion;     // newest version the store offers
    VersionNumber downloadedVersion; // version last downloaded and installed
};

// Table temp_directories: a folder a library archive was unpacked into.
struct VQDatabaseTempDirectory
{
    int tempDirectoryId = -1;  // -1: not found
    juce::String path;         // full path of the folder
    juce::int64 createdAt = 0; // ms since 1970-01-01 UTC of the last registration
};

// Table search_index: one entry of the search index (VQDatabase, search index).
struct VQDatabaseSearchIndexFile
{
    enum Kind : int
    {
        folder = 0,
        sampleLibrary = 1,
        preset = 2
    };

    int id = -1;
    int searchIndex = 0;   // the generation, 1 or 2
    juce::String path;     // full path of the file or folder
    juce::String name;     // display name
    int isPreset = folder; // the kind
};

// Table settings: name and value texts; only "current_index" is used.
struct VQDatabaseSetting
{
    int id = -1;
    juce::String name;
    juce::String value;
};

// Table schema_version: declared, never read or written.
struct DBDatabaseSchemaVersion
{
    int id = -1;
    int version = 0;
};
