// The recent-file list and its stored form in the user settings.
#include <gtest/gtest.h>

#include "foundation/VQApplicationProperties.h"
#include "library/VQRecentFiles.h"
#include "support/VQTestFolders.h"

namespace
{
struct Counter : VQRecentFiles::Listener
{
    // Counts calls, not adds, so a test can tell an add that altered the list from one that was
    // ignored.
    void recentFilesChanged() override { ++changes; }
    int changes = 0;
};

juce::URL urlOf (int n)
{
    return juce::URL ("file:///presets/p" + juce::String (n) + ".vqpreset");
}
} // namespace

TEST (VQRecentFiles, keepsTheTenNewestDistinctFilesAndStoresThem)
{
    VQTestFolders folders;
    VQApplicationProperties settings ("Vantelmorrick.xml");
    VQRecentFiles recent (settings);
    Counter counter;
    recent.addListener (&counter);

    // Eleven adds compete for ten places. The newest goes to the front, so p0 drops off the end,
    // leaving p10 at index 0 and p1 at index 9.
    for (int n = 0; n < 11; ++n)
        recent.add ("p" + juce::String (n), urlOf (n), juce::MemoryBlock ("b", 1));
    EXPECT_EQ (recent.entries.size(), 10);
    EXPECT_EQ (recent.entries[0].url, urlOf (10));
    EXPECT_EQ (recent.entries[9].url, urlOf (1));

    recent.add ("other name", urlOf (5));
    // The count stands at the loop's eleven: adding p5 again under another name neither notifies
    // nor moves it to the front.
    EXPECT_EQ (counter.changes, 11) << "a listed URL changes nothing";
    EXPECT_EQ (recent.entries[0].url, urlOf (10));

    auto* file = settings.getUserSettings();
    EXPECT_EQ (file->getValue ("numRecentFiles"), "10");
    EXPECT_EQ (file->getValue ("recentFile00FriendlyName"), "p10");
    // Keys number the entries from zero with two digits, so the tenth entry is 09.
    EXPECT_EQ (file->getValue ("recentFile09Url"), urlOf (1).toString (true));

    VQRecentFiles reloaded (settings);
    // Nothing was saved explicitly, so this works only because add writes each change into the
    // settings itself.
    reloaded.load();
    ASSERT_EQ (reloaded.entries.size(), 10);
    EXPECT_EQ (reloaded.entries[3].url, recent.entries[3].url);
    EXPECT_EQ (reloaded.entries[3].bookmark, juce::MemoryBlock ("b", 1));

    recent.clear();
    // Only the count is reset, so a reader must go by numRecentFiles and not by which keys exist.
    EXPECT_EQ (file->getValue ("numRecentFiles"), "0");
    EXPECT_TRUE (file->containsKey ("recentFile00Url")) << "old keys stay";
    recent.removeListener (&counter);
}

TEST (VQRecentFiles, aLongerStoredListLoadsWholeAndTheNextAddTrimsIt)
{
    VQTestFolders folders;
    VQApplicationProperties settings ("Vantelmorrick.xml");
    auto* file = settings.getUserSettings();
    // Writes the keys directly, because add would never let the list reach twelve. No bookmark is
    // stored.
    file->setValue ("numRecentFiles", "12");
    for (int n = 0; n < 12; ++n)
    {
        file->setValue (VQRecentFiles::keyPrefix (n) + "FriendlyName", "p" + juce::String (n));
        file->setValue (VQRecentFiles::keyPrefix (n) + "Url", urlOf (n).toString (true));
    }

    VQRecentFiles recent (settings);
    recent.load();
    EXPECT_EQ (recent.entries.size(), 12);
    EXPECT_EQ (recent.entries[11].bookmark.getSize(), 0u);
    recent.add ("new", urlOf (99));
    // Twelve loaded entries and one new make thirteen; add cuts back to ten, not merely by one.
    EXPECT_EQ (recent.entries.size(), 10);
    EXPECT_EQ (file->getValue ("numRecentFiles"), "10");
}
