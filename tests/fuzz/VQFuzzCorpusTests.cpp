/*
 * Replays stored corpus files through the fuzz entries as ordinary tests. A test passes its
 * target's name to replayCorpus, which uses it both to look up the entry and to find the folder
 * under tests/fuzz/corpus, so the two must be spelled alike.
 */
#include <gtest/gtest.h>

#include "fuzz/VQFuzzEntries.h"

#include <juce_core/juce_core.h>

namespace
{
// Every file of the target's corpus (seeds and the inputs of faults found before) through its entry.
void replayCorpus (const char* name)
{
    const auto* target = VQFuzz::findTarget (name);
    ASSERT_NE (target, nullptr);
    const auto folder = juce::File (VQ_SOURCE_DIR).getChildFile ("tests/fuzz/corpus").getChildFile (name);
    const auto files = folder.findChildFiles (juce::File::findFiles, false);
    // An empty or missing folder fails here; otherwise the loop would run zero times and the test
    // would pass without checking anything.
    ASSERT_FALSE (files.isEmpty()) << "no corpus in " << folder.getFullPathName();

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        EXPECT_TRUE (target->entry (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize()));
    }
}
} // namespace

TEST (VQFuzzCorpus, preset)
{
    replayCorpus ("preset");
}
TEST (VQFuzzCorpus, hoststate)
{
    replayCorpus ("hoststate");
}
TEST (VQFuzzCorpus, wav)
{
    replayCorpus ("wav");
}
TEST (VQFuzzCorpus, aiff)
{
    replayCorpus ("aiff");
}
TEST (VQFuzzCorpus, flac)
{
    replayCorpus ("flac");
}
TEST (VQFuzzCorpus, scl)
{
    replayCorpus ("scl");
}
TEST (VQFuzzCorpus, kbm)
{
    replayCorpus ("kbm");
}
TEST (VQFuzzCorpus, midi)
{
    replayCorpus ("midi");
}

TEST (VQFuzzCorpus, everyTargetHasItsTest)
{
    // Only the number is compared, so swapping one target for another keeps this passing.
    EXPECT_EQ (VQFuzz::targets().size(), 8u) << "a new target needs its replay test above";
}
