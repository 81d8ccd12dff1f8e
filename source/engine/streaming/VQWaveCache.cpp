/*
 * Keeps a flat list of shared files, searched linearly by path text. Removal and clearing move the
 * pool's references out under the lock and release them after it, so a file's destructor never
 * runs while other threads wait for the list.
 */
#include "engine/streaming/VQWaveCache.h"

#include "engine/streaming/VQWaveCacheFile.h"

VQWaveCache::VQWaveCache (VQSampleFolders& sampleFolders)
    : folders (sampleFolders)
{
}

VQWaveCache::~VQWaveCache() = default;

std::shared_ptr<VQWaveCacheFile> VQWaveCache::getOrCreate (const juce::String& path)
{
    // Held across search and append, so two threads asking for the same new path get one object.
    const juce::ScopedLock sl (lock);

    for (const auto& file : files)
        if (file->getRelativePath() == path)
            return file;

    return files.emplace_back (std::make_shared<VQWaveCacheFile> (folders, path));
}

bool VQWaveCache::remove (const VQWaveCacheFile& file)
{
    std::shared_ptr<VQWaveCacheFile> released; // let go outside the lock: it may be the last hold
    // Declared after released, so it unlocks first when both go out of scope.
    const juce::ScopedLock sl (lock);

    for (auto it = files.begin(); it != files.end(); ++it)
    {
        if (it->get() == &file)
        {
            released = std::move (*it);
            files.erase (it);
            return true;
        }
    }
    return false;
}

void VQWaveCache::clear()
{
    std::vector<std::shared_ptr<VQWaveCacheFile>> released;
    {
        const juce::ScopedLock sl (lock);
        released.swap (files);
    }
}

juce::int64 VQWaveCache::getMemoryInUse() const
{
    const juce::ScopedLock sl (lock);
    juce::int64 bytes = 0;
    // Widening the frame count first keeps the product from overflowing: 300,000,000 stereo frames
    // are 2,400,000,000 bytes, too many for an int.
    for (const auto& file : files)
        if (file->isOpen() && file->isLoadedIntoMemory())
            bytes += (juce::int64) file->getLengthInSamples() * file->getNumChannels() * (juce::int64) sizeof (float);
    return bytes;
}

std::vector<std::shared_ptr<VQWaveCacheFile>> VQWaveCache::getFiles() const
{
    const juce::ScopedLock sl (lock);
    return files;
}

size_t VQWaveCache::size() const
{
    const juce::ScopedLock sl (lock);
    return files.size();
}
