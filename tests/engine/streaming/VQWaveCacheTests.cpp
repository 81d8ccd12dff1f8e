/*
 * Requests four names from one wave cache, loads some of them into memory and checks that the
 * reported memory in use follows each load and unload.
 */
#include "engine/streaming/VQSampleFolders.h"
#include "engine/streaming/VQWaveCache.h"
#include "engine/streaming/VQWaveCacheFile.h"
#include "support/VQTestFolders.h"
#include "support/VQTestWaveFiles.h"

#include <gtest/gtest.h>

TEST (VQWaveCache, memoryInUseCountsFilesHeldInMemoryWithTheirOwnChannelCount)
{
    VQTestFolders temp;
    VQSampleFolders folders;
    folders.setPresetFolder (temp.root);
    VQTestWaveFiles::writeWav (temp.root.getChildFile ("mono.wav"), 1, 1000, 48000.0);
    VQTestWaveFiles::writeWav (temp.root.getChildFile ("quad.wav"), 4, 500, 48000.0);
    VQTestWaveFiles::writeWav (temp.root.getChildFile ("streamed.wav"), 2, 800, 48000.0);

    VQWaveCache pool (folders);
    auto mono = pool.getOrCreate ("mono.wav");
    auto quad = pool.getOrCreate ("quad.wav");
    // Opened but not loaded: its 800 frames of 2 channels would add 6400 bytes if open files
    // counted.
    auto streamed = pool.getOrCreate ("streamed.wav");
    auto missing = pool.getOrCreate ("missing.wav");
    // The missing file stays out of this loop because nothing was written for it to open.
    for (auto* file : { mono.get(), quad.get(), streamed.get() })
        ASSERT_TRUE (file->findAndOpen());
    EXPECT_EQ (pool.getMemoryInUse(), 0);

    ASSERT_TRUE (mono->loadIntoMemory().wasOk());
    ASSERT_TRUE (quad->loadIntoMemory().wasOk());
    ASSERT_TRUE (missing->loadIntoMemory().wasOk()) << "a file that is not open loads nothing";
    // The held copy keeps 2 of the 4 channels; the report counts the file's channels.
    EXPECT_EQ (pool.getMemoryInUse(), (juce::int64) 1000 * 1 * 4 + (juce::int64) 500 * 4 * 4);

    // Only mono's 4000 of the 12000 bytes may go, which leaves quad's 8000.
    mono->unloadFromMemory();
    EXPECT_EQ (pool.getMemoryInUse(), (juce::int64) 500 * 4 * 4);
}
