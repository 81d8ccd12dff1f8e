#include "engine/streaming/VQSampleFolders.h"
#include "engine/streaming/VQWaveCacheFile.h"
#include "support/VQTestFolders.h"
#include "support/VQTestWaveFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace
{
// Share of the file's pages in the page cache, 0..1.
double residentShare (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    if (fd < 0)
        return 1.0;
    struct stat st
    {
    };
    ::fstat (fd, &st);
    const auto pageSize = (size_t)::sysconf (_SC_PAGESIZE);
    const auto pages = ((size_t) st.st_size + pageSize - 1) / pageSize;
    size_t resident = pages;
    if (void* map = ::mmap (nullptr, (size_t) st.st_size, PROT_READ, MAP_SHARED, fd, 0); map != MAP_FAILED)
    {
        std::vector<unsigned char> flags (pages);
        if (::mincore (map, (size_t) st.st_size, flags.data()) == 0)
        {
            resident = 0;
            for (auto f : flags)
                resident += (f & 1u);
        }
        ::munmap (map, (size_t) st.st_size);
    }
    ::close (fd);
    return (double) resident / (double) pages;
}

void dropFromPageCache (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    ::fdatasync (fd);
    ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close (fd);
}
} // namespace

// Hundreds of notes stream at once: a read must fetch its own range, not the rest of the file,
// or the disk queue fills with whole files and the refills behind them come too late.
TEST (VQWaveCacheFileReadAhead, aStreamingReadFetchesItsRangeNotTheWholeFile)
{
    VQTestFolders temp;
    VQSampleFolders folders;
    folders.setPresetFolder (temp.root);
    const auto wav = VQTestWaveFiles::writeWav (temp.root.getChildFile ("long.wav"), 2, 2'000'000, 48000.0);

    dropFromPageCache (wav);
    if (residentShare (wav) > 0.1)
        GTEST_SKIP() << "this file system keeps the file cached; read-ahead cannot be observed";

    VQWaveCacheFile file (folders, "long.wav");
    ASSERT_TRUE (file.findAndOpen());
    juce::AudioBuffer<float> refill (2, 16384);
    file.read (refill, 0, 16384, 1'000'000);
    EXPECT_NEAR (refill.getSample (1, 16383), VQTestWaveFiles::rampValue (1'016'383, 1), 1.0e-6f);

    EXPECT_LT (residentShare (wav), 0.1) << "one 64 KiB refill pulled megabytes of the file into memory";
}
