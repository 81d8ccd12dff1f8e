#pragma once
#include <juce_data_structures/juce_data_structures.h>

class VQApplicationProperties;

// One file of the recent-file list.
struct RecentFileEntry
{
    juce::String friendlyName;  // the file name without its extension
    juce::URL url;              // what to open
    juce::MemoryBlock bookmark; // opaque; stored and given back unchanged
};

// The list of recently opened presets and libraries (newest first, at most 10 after an add) that
// the main screen offers in its menu. It lives in the file manager and is stored in the user
// settings under numRecentFiles and recentFileNN{FriendlyName,Url,Bookmark} (NN from 00).
// Message thread only.
class VQRecentFiles
{
public:
    static constexpr int maximumEntries = 10;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void recentFilesChanged() {}
    };

    explicit VQRecentFiles (VQApplicationProperties& settingsStore)
        : settings (settingsStore)
    {
    }

    // Appends the stored entries (all of them: no limit while loading).
    void load();

    // Puts a new URL at the front (a URL already listed changes nothing at all), keeps the first
    // 10, saves and tells the listeners.
    void add (const juce::String& friendlyName, const juce::URL& url, const juce::MemoryBlock& bookmark = {});

    // Removes every entry, saves (old entry keys stay in the file) and tells the listeners.
    void clear();

    // Writes the stored form and saves the settings file at once when it changed.
    void save();

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    juce::Array<RecentFileEntry> entries;

    [[nodiscard]] static juce::String keyPrefix (int index);

private:
    VQApplicationProperties& settings;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (VQRecentFiles)
};
