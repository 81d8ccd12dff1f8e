/*
 * Delivers frame ranges of an opened sample file as floats. A read trims the request to the
 * destination, asks the kernel for the pages it is about to touch when the file is mapped, and
 * converts 16- and 24-bit WAV frames straight from the mapping. Requests the direct path turns
 * down go to the framework's reader. The file's lock is held from the choice of reader to the last
 * frame, because the pointers used on the way point into that reader's mapping.
 */
#include "engine/streaming/VQWaveCacheFile.h"

#include "engine/streaming/VQWaveCacheFileMapping.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <sys/mman.h>
#endif

using namespace VQWaveCacheFileMapping;

namespace
{
// The framework's reader widens integer samples to 32 bits and scales them to floats in a second
// pass, a channel at a time. Streaming refills convert 16- and 24-bit little-endian frames straight
// from the mapping, both channels in one pass, to the reader's values exactly (both scales are powers
// of two). A mono file feeds both channels.
template <int bytesPerSample> float pcmSample (const unsigned char* in) noexcept
{
    // The cast to 16 bits restores the sign: bytes 00 80 give 0x8000, which is -32768 and so -1.0.
    // The 24-bit branch puts its bytes at the top of the word so that the shift back by 8 carries
    // the sign down: ff ff ff becomes -1, not 16777215.
    if constexpr (bytesPerSample == 2)
        return (float) (juce::int16) (in[0] | (in[1] << 8)) * (1.0f / 32768.0f);
    else
        return (float) ((juce::int32) (((juce::uint32) in[0] << 8) | ((juce::uint32) in[1] << 16) |
                                       ((juce::uint32) in[2] << 24)) >>
                        8) *
               (1.0f / 8388608.0f);
}

template <int bytesPerSample>
void convertPcmFrames (const unsigned char* frames, int numChannels, int bytesPerFrame, float* left, float* right,
                       int numFrames) noexcept
{
    // Offset 0 makes a mono file's only sample feed both sides. In a 24-bit stereo frame the right
    // sample starts 3 bytes in; channels after the second are skipped.
    const auto rightOffset = numChannels > 1 ? bytesPerSample : 0;
    if (right == nullptr)
    {
        // A one-channel destination gets the file's first channel, not a mix.
        for (int i = 0; i < numFrames; ++i, frames += bytesPerFrame)
            left[i] = pcmSample<bytesPerSample> (frames);
        return;
    }
    for (int i = 0; i < numFrames; ++i, frames += bytesPerFrame)
    {
        left[i] = pcmSample<bytesPerSample> (frames);
        right[i] = pcmSample<bytesPerSample> (frames + rightOffset);
    }
}

// True when the frames were converted here; false leaves them to the framework's reader.
bool readPcmFromMapping (const juce::MemoryMappedAudioFormatReader& reader, juce::AudioBuffer<float>& dest,
                         int destStartFrame, int numFrames, juce::int64 fileStartFrame) noexcept
{
    const auto bits = (int) reader.bitsPerSample;
    const auto channels = (int) reader.numChannels;
    // The frame size must match tightly packed samples, 6 bytes for 24-bit stereo, or the byte
    // steps would drift. The range must lie wholly inside the mapping, since the conversion has no
    // bounds checks; a range reaching past the file goes to the framework's reader, which supplies
    // the silence.
    if (reader.usesFloatingPointData || (bits != 16 && bits != 24) || channels < 1 || dest.getNumChannels() > 2 ||
        MappedReaderAccess::bytesPerFrameOf (reader) != (juce::int64) channels * bits / 8 ||
        ! reader.getMappedSection().contains ({ fileStartFrame, fileStartFrame + numFrames }))
        return false;

    const auto* frames = static_cast<const unsigned char*> (MappedReaderAccess::pointerTo (reader, fileStartFrame));
    auto* left = dest.getWritePointer (0, destStartFrame);
    auto* right = dest.getNumChannels() > 1 ? dest.getWritePointer (1, destStartFrame) : nullptr;
    const auto bytesPerFrame = channels * bits / 8;
    if (bits == 16)
        convertPcmFrames<2> (frames, channels, bytesPerFrame, left, right, numFrames);
    else
        convertPcmFrames<3> (frames, channels, bytesPerFrame, left, right, numFrames);
    return true;
}
} // namespace

void VQWaveCacheFileMapping::adviseMapping (const juce::MemoryMappedAudioFormatReader& reader, juce::int64 firstFrame,
                                            juce::int64 numFrames, Access access) noexcept
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    const auto* mapping = MappedReaderAccess::mappingOf (reader);
    if (mapping == nullptr || mapping->getData() == nullptr || numFrames <= 0)
        return;

    const auto mapped = mapping->getRange(); // starts on a page boundary
    // From here on positions are bytes in the file, not frames, cut to the part that is mapped.
    const auto first = juce::jmax (mapped.getStart(), MappedReaderAccess::filePositionOf (reader, firstFrame));
    const auto end = juce::jmin (mapped.getEnd(), MappedReaderAccess::filePositionOf (reader, firstFrame + numFrames));
    if (end <= first)
        return;

    const auto pageSize = (juce::int64) juce::SystemStats::getPageSize();
    // madvise wants a page-aligned address, so the start is rounded down and the length grows to
    // match. With 4096-byte pages and first 10000 bytes into the mapping, offset is 8192 and 1808
    // extra bytes are covered.
    const auto offset = (first - mapped.getStart()) / pageSize * pageSize;
    ::madvise (static_cast<char*> (mapping->getData()) + offset, (size_t) (end - mapped.getStart() - offset),
               access == Access::soon ? MADV_WILLNEED : MADV_RANDOM);
#else
    juce::ignoreUnused (reader, firstFrame, numFrames, access);
#endif
}

void VQWaveCacheFile::read (juce::AudioBuffer<float>& dest, int destStartFrame, int numFrames,
                            juce::int64 fileStartFrame)
{
    const juce::ScopedLock sl (lock);

    auto* active = mapped ? static_cast<juce::AudioFormatReader*> (mappedReader.get()) : reader.get();
    if (active == nullptr)
    {
        dest.clear();
        return;
    }

    // Stay inside the destination whatever the caller asked for.
    if (destStartFrame < 0)
    {
        // The frames that would land before the buffer are skipped in the file too: 100 frames
        // from file frame 500 to position -10 become 90 frames from 510 to position 0.
        numFrames += destStartFrame;
        fileStartFrame -= destStartFrame;
        destStartFrame = 0;
    }
    // A start beyond the buffer's end makes this negative, which the next test catches.
    numFrames = juce::jmin (numFrames, dest.getNumSamples() - destStartFrame);
    if (numFrames <= 0 || dest.getNumChannels() == 0)
        return;

    if (mapped)
    {
        // Comes after the trimming, so that no more than the frames really read is requested.
        adviseMapping (*mappedReader, fileStartFrame, numFrames, Access::soon);
        if (isWav && readPcmFromMapping (*mappedReader, dest, destStartFrame, numFrames, fileStartFrame))
            return;
    }

    // A failed read silences only the requested range; the rest of dest keeps its content.
    if (! active->read (&dest, destStartFrame, numFrames, fileStartFrame, true, true))
        dest.clear (destStartFrame, numFrames);
}
