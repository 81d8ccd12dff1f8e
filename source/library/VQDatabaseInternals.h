#pragma once
#include "foundation/VQLog.h"
#include "library/VQDatabase.h"
#include "library/VQLibraryStorage.h"

// What the database's source files share: the storage call wrapper and the URL form rows use.

template <typename Result, typename Function> Result VQDatabase::withStorage (Result emptyResult, Function&& function)
{
    const juce::ScopedLock sl (storageLock);
    if (storage == nullptr)
        return emptyResult;

    try
    {
        return function (*storage);
    }
    catch (const SQLite::Exception& e)
    {
        logStorageError (juce::String::fromUTF8 (e.what()));
    }
    catch (...)
    {
        VQLog::getInstance().log (VQLog::warningLevel, "Unknown SQLite unknown error");
    }
    return emptyResult;
}

// Rows name files by URL text without parameters; every table compares that form.
namespace VQDatabaseUrlText
{
inline juce::String urlText (const juce::URL& url)
{
    return url.toString (false);
}

inline juce::String urlText (const juce::File& file)
{
    return juce::URL (file).toString (false);
}
} // namespace VQDatabaseUrlText
