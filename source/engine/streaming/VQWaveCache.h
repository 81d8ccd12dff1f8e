#pragma once
#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class VQSampleFolders;
class VQWaveCacheFile;

// The processor's pool of sample files: one VQWaveCacheFile per distinct path text, shared by every
// zone that names it. Zones (and what plays them) hold their file by shared ownership, so dropping a
// file from the pool never pulls it from under a zone or a streaming read: it goes when the last
// holder lets go. Any thread; the pool's lock covers only the list, never file I/O.
class VQWaveCache
{
public:
    explicit VQWaveCache (VQSampleFolders& folders);
    ~VQWaveCache();

    // The file for this path text, compared exactly (letter case and separators included), created
    // closed on first request.
    [[nodiscard]] std::shared_ptr<VQWaveCacheFile> getOrCreate (const juce::String& path);

    // Drops the pool's hold on the file; false when the pool does not hold it.
    bool remove (const VQWaveCacheFile& file);
    // Drops every file (preset unload).
    void clear();

    // Bytes of sample data the pool's files hold in memory (open files with a memory copy): frames
    // held x the file's channel count x 4. 64-bit: a large preset passes 2 GiB.
    [[nodiscard]] juce::int64 getMemoryInUse() const;

    // A copy of the list, in creation order.
    [[nodiscard]] std::vector<std::shared_ptr<VQWaveCacheFile>> getFiles() const;
    [[nodiscard]] size_t size() const;

private:
    VQSampleFolders& folders;
    mutable juce::CriticalSection lock;
    std::vector<std::shared_ptr<VQWaveCacheFile>> files;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQWaveCache)
};
