#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// One key and velocity zone of an EXS instrument.
struct ExsZone
{
    juce::String name;
    bool pitchTracking = true, velocityRangeOn = false, loopOn = false, loopEqualPower = false;
    int16_t rootKey = 0, fineTune = 0, pan = 0, keyLow = 0, keyHigh = 0, velocityLow = 0, velocityHigh = 0,
            coarseTune = 0;
    float volume = 0.0f;                                                                   // decibels
    int32_t sampleStart = 0, sampleEnd = 0, loopStart = 0, loopEnd = 0, loopCrossfade = 0; // frames; ms
    int32_t groupIndex = -1, sampleIndex = 0;
};

struct ExsGroup
{
    juce::String name;
    int16_t volume = 0, pan = 0;
    int32_t sequenceLink = -1;    // another group of the same round-robin sequence
    int32_t sequencePosition = 0; // from 1 along its sequence; 0 in none
};

struct ExsSample
{
    juce::String name, folder, fileName;
};

// Everything an EXS file holds that the converter uses.
struct ExsRecords
{
    std::vector<ExsZone> zones;
    std::vector<ExsGroup> groups;
    std::vector<ExsSample> samples;
    std::vector<std::vector<int>> sequenceChains; // group indices, first to last
};

// Reads an EXS instrument, a chain of fixed-layout chunks in either byte order (told by the
// signature in the first chunk), into zone, group and sample records. Every read is bounded by the
// file: what lies beyond it reads as 0. One reader per import, on the message thread.
class ExsReader
{
public:
    enum class ByteOrder
    {
        bigEndian,
        littleEndian
    };

    // True when every chunk was read. False, with nothing read, for a path that is not a readable
    // file or a file without an EXS signature; false part-way for a chunk that cannot be read, the
    // records before it staying.
    [[nodiscard]] bool read (const juce::File& file);
    [[nodiscard]] bool readData (const juce::MemoryBlock& fileData);

    [[nodiscard]] const ExsRecords& getRecords() const noexcept { return records; }

    [[nodiscard]] ExsZone readZone (int64_t start, int64_t length, ByteOrder order) const;
    [[nodiscard]] ExsGroup readGroup (int64_t start, ByteOrder order) const;
    [[nodiscard]] ExsSample readSample (int64_t start, int64_t dataSize) const;
    // Latin-1 text up to its first zero byte, trailing whitespace removed; empty when the field
    // runs past the end of the file.
    [[nodiscard]] juce::String readFixedString (int64_t offset, int length) const;
    void buildSequenceChains();

private:
    [[nodiscard]] int16_t byteAt (int64_t offset) const noexcept;
    [[nodiscard]] uint32_t wordAt (int64_t offset, ByteOrder order) const noexcept;

    juce::MemoryBlock data;
    ExsRecords records;
};
