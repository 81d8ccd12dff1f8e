#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

// What the cache file's opening and its reads share: the mapped reader's mapping and the advice
// given to the kernel about it.
namespace VQWaveCacheFileMapping
{
// Streaming reads are sized by the engine, one refill buffer at a time. Left to itself, the kernel
// answers the first fault in a mapping that asks for sequential access (as the mapped readers'
// mappings do) with read-ahead as large as the device allows, up to whole files: with hundreds of
// notes starting together that queues gigabytes and starves the refills behind it. So a mapping
// reads only what is touched, and each read first asks for exactly its own range, in one request.
struct MappedReaderAccess : juce::MemoryMappedAudioFormatReader
{
    // Pointers to members formed here reach the reader's protected mapping without a cast.
    static const juce::MemoryMappedFile* mappingOf (const juce::MemoryMappedAudioFormatReader& reader) noexcept
    {
        constexpr auto member = &MappedReaderAccess::map;
        return (reader.*member).get();
    }

    static juce::int64 filePositionOf (const juce::MemoryMappedAudioFormatReader& reader, juce::int64 frame) noexcept
    {
        constexpr auto function = &MappedReaderAccess::sampleToFilePos;
        return (reader.*function) (frame);
    }

    static juce::int64 bytesPerFrameOf (const juce::MemoryMappedAudioFormatReader& reader) noexcept
    {
        constexpr auto member = &MappedReaderAccess::bytesPerFrame;
        return reader.*member;
    }

    static const void* pointerTo (const juce::MemoryMappedAudioFormatReader& reader, juce::int64 frame) noexcept
    {
        constexpr auto function = &MappedReaderAccess::sampleToPointer;
        return (reader.*function) (frame);
    }
};

enum class Access
{
    onlyWhatIsTouched,
    soon
};

void adviseMapping (const juce::MemoryMappedAudioFormatReader& reader, juce::int64 firstFrame, juce::int64 numFrames,
                    Access access) noexcept;
} // namespace VQWaveCacheFileMapping
