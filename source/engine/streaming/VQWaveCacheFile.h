#pragma once
#include "foundation/VQSharedSnapshot.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

class VQSampleFolders;

// One sample file on disk, shared by every zone that names it with the same path text (the pool,
// VQWaveCache, holds one object per text). It finds the file under the preset's folders, opens it
// with a WAV or AIFF memory-mapped reader or a FLAC reader, takes the loop the file carries, serves
// frame ranges to preloads and streaming refills, and can hold up to 100 s of it in memory.
//
// findAndOpen runs on the sample-loading thread or the message thread; read on those and on the
// streaming threads (it takes the file's lock, so never from the audio thread). The file facts are
// atomics, valid once isOpen() is true. The memory copy is published whole: the audio thread reads
// it through memory() without a lock while loadIntoMemory/unloadFromMemory replace it.
class VQWaveCacheFile
{
public:
    // Told once the file has opened, on the thread that opened it.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void fileLoaded (VQWaveCacheFile& file) = 0;
    };

    // At most this much audio is ever held in memory; the rest of a longer file is not played in
    // the memory mode.
    static constexpr int maxSecondsInMemory = 100;
    // Spare silent frames after the memory copy, for interpolation past the last frame.
    static constexpr int memoryPaddingFrames = 4;

    VQWaveCacheFile (VQSampleFolders& folders, juce::String relativePath);
    ~VQWaveCacheFile();

    // Looks the path up under the preset folder, the sample base folder and the preset file's
    // folder, in that order, and opens the first that exists; a file found outside the preset
    // folder makes its folder the sample base folder. True at once when already open.
    [[nodiscard]] bool findAndOpen();

    // Opens one concrete file; false for a missing file, a folder, an unknown format or a file
    // without a positive sample rate.
    [[nodiscard]] bool open (const juce::File& file);

    // Fills numFrames frames of dest from fileStartFrame on: a mono file goes to both channels,
    // frames outside the file are silence. Without a reader the whole of dest is cleared.
    void read (juce::AudioBuffer<float>& dest, int destStartFrame, int numFrames, juce::int64 fileStartFrame);

    // Copies up to maxSecondsInMemory of the file into memory and lowers getLengthInSamples() to
    // what is held. Fails only when memory runs out; the file then stays streamed.
    [[nodiscard]] juce::Result loadIntoMemory();
    // Drops the memory copy and gives back the file's full length.
    void unloadFromMemory();

    // The memory copy (min (channels, 2) channels, getLengthInSamples() + 4 frames), or an empty
    // scope when none is held. Any thread; keep the scope for one block at most.
    [[nodiscard]] VQSharedSnapshot<juce::AudioBuffer<float>>::Reader memory() const noexcept
    {
        return memoryCopy.read();
    }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    [[nodiscard]] bool isOpen() const noexcept { return opened.load (std::memory_order_acquire); }
    [[nodiscard]] bool hasNotified() const noexcept { return notified.load (std::memory_order_acquire); }
    [[nodiscard]] bool isLoadedIntoMemory() const noexcept { return loadedIntoMemory.load(); }
    [[nodiscard]] int getNumChannels() const noexcept { return numChannels.load(); }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate.load(); }
    [[nodiscard]] int getLengthInSamples() const noexcept { return lengthInSamples.load(); }
    [[nodiscard]] int getLoopStart() const noexcept { return loopStart.load(); }
    // The last frame of the file's loop, inclusive, whatever convention the format uses.
    [[nodiscard]] int getLoopEnd() const noexcept { return loopEnd.load(); }
    [[nodiscard]] bool usesMappedReader() const noexcept { return mapped.load(); }

    // The path text the zones gave, exactly; the pool's key.
    [[nodiscard]] const juce::String& getRelativePath() const noexcept { return relativePath; }
    // The file that was opened; before that, the path under the preset folder.
    [[nodiscard]] juce::String getFullPath() const;
    // Why the last open failed ("not found", a format it cannot read, ...); empty when none did.
    [[nodiscard]] juce::String getOpenProblem() const;

private:
    struct LoopPoints
    {
        int start = 0, end = 0;
    };
    static LoopPoints readLoopPoints (const juce::AudioFormatReader& reader, bool isAiff);
    void setOpenProblem (const juce::String& problem);

    VQSampleFolders& folders;
    const juce::String relativePath;

    mutable juce::CriticalSection lock; // guards the readers; read() holds it across file I/O
    juce::CriticalSection openLock;     // serialises findAndOpen between two zones' threads
    juce::CriticalSection memoryLock;   // serialises loadIntoMemory and unloadFromMemory

    std::unique_ptr<juce::AudioFormatReader> reader;
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mappedReader;
    VQSharedSnapshot<juce::AudioBuffer<float>> memoryCopy;

    bool isWav = false;       // guarded by lock; its integer samples are little-endian
    juce::String fullPath;    // guarded by lock
    juce::String openProblem; // guarded by lock

    std::atomic<bool> opened{ false }, notified{ false }, loadedIntoMemory{ false }, mapped{ false };
    std::atomic<int> numChannels{ 0 }, lengthInSamples{ 0 }, fullLengthInSamples{ 0 };
    std::atomic<int> loopStart{ 0 }, loopEnd{ 0 };
    std::atomic<double> sampleRate{ 0.0 };

    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQWaveCacheFile)
};
