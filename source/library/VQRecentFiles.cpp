/*
 * Keeps the list of recent files in memory and mirrors it to the user settings. load() reads
 * numbered keys up to a stored count, and save() writes the same keys, so both build them with
 * keyPrefix. Changes through add() and clear() are saved before the listeners hear of them.
 * Without a settings file, loading and saving do nothing and the list lives in memory only.
 */
#include "library/VQRecentFiles.h"

#include "foundation/VQApplicationProperties.h"

juce::String VQRecentFiles::keyPrefix (int index)
{
    // 5 gives "recentFile05"; from 100 on the number simply grows longer.
    return "recentFile" + juce::String (index).paddedLeft ('0', 2);
}

void VQRecentFiles::load()
{
    auto* file = settings.getUserSettings();
    if (file == nullptr)
        return;

    const auto count = file->getValue ("numRecentFiles", "0").getIntValue();
    for (int i = 0; i < count; ++i)
    {
        const auto prefix = keyPrefix (i);
        RecentFileEntry entry;
        entry.friendlyName = file->getValue (prefix + "FriendlyName");
        entry.url = juce::URL (file->getValue (prefix + "Url"));
        // A bookmark that cannot be decoded is emptied, but its entry stays in the list.
        if (! entry.bookmark.fromBase64Encoding (file->getValue (prefix + "Bookmark")))
            entry.bookmark.reset();
        entries.add (std::move (entry));
    }
}

void VQRecentFiles::add (const juce::String& friendlyName, const juce::URL& url, const juce::MemoryBlock& bookmark)
{
    for (const auto& existing : entries)
        if (existing.url == url)
            return;

    entries.insert (0, RecentFileEntry{ friendlyName, url, bookmark });
    // Usually drops one entry, the eleventh. After loading 12, an add makes 13 and the last three
    // go.
    if (entries.size() > maximumEntries)
        entries.removeRange (maximumEntries, entries.size() - maximumEntries);

    save();
    listeners.call ([] (Listener& l) { l.recentFilesChanged(); });
}

void VQRecentFiles::clear()
{
    entries.clear();
    save();
    listeners.call ([] (Listener& l) { l.recentFilesChanged(); });
}

void VQRecentFiles::save()
{
    auto* file = settings.getUserSettings();
    if (file == nullptr)
        return;

    // load() stops at this count, so keys left from a longer list are not read.
    file->setValue ("numRecentFiles", juce::String (entries.size()));
    for (int i = 0; i < entries.size(); ++i)
    {
        const auto prefix = keyPrefix (i);
        file->setValue (prefix + "FriendlyName", entries[i].friendlyName);
        file->setValue (prefix + "Url", entries[i].url.toString (true));
        file->setValue (prefix + "Bookmark", entries[i].bookmark.toBase64Encoding());
    }
    settings.saveIfNeeded();
}
