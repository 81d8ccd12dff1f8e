#pragma once
#include "import/ExsReader.h"

#include <cstring>

// EXS instrument files built byte by byte from the format's chunk layout, in either byte order, so
// the reader is checked against the layout rather than against a writer that shares its code.
class VQTestExsFile
{
public:
    explicit VQTestExsFile (bool bigEndian, const char* signature = nullptr)
        : isBigEndian (bigEndian)
        , signatureText (signature != nullptr ? signature
                         : bigEndian          ? "SOBT"
                                              : "TBOS")
    {
    }

    // Appends a chunk of the given type and data size (data zeroed); returns its start.
    int chunk (int type, int dataSize, const juce::String& name = {})
    {
        const auto start = (int) bytes.getSize();
        bytes.setSize (bytes.getSize() + 84 + (size_t) juce::jmax (0, dataSize), true);
        // Bits above the four type bits are set on purpose: readers must mask them off.
        word (start, ((juce::uint32) type << 24) | 0x40000000u);
        word (start + 4, (juce::uint32) dataSize);
        text (start + 16, signatureText, 4);
        text (start + 20, name, 64);
        return start;
    }

    // A zone chunk of the given data size (104 is the smallest; above 124 it holds the float volume).
    int zone (const ExsZone& z, int dataSize = 140)
    {
        const auto start = chunk (1, dataSize, z.name);
        byte (start + 84, (z.pitchTracking ? 0 : 2) | (z.velocityRangeOn ? 8 : 0));
        byte (start + 85, z.rootKey);
        byte (start + 86, z.fineTune);
        byte (start + 87, z.pan);
        byte (start + 88, (int) z.volume);
        byte (start + 90, z.keyLow);
        byte (start + 91, z.keyHigh);
        byte (start + 93, z.velocityLow);
        byte (start + 94, z.velocityHigh);
        word (start + 96, (juce::uint32) z.sampleStart);
        word (start + 100, (juce::uint32) z.sampleEnd);
        word (start + 104, (juce::uint32) z.loopStart);
        word (start + 108, (juce::uint32) z.loopEnd);
        word (start + 112, (juce::uint32) z.loopCrossfade);
        byte (start + 117, (z.loopOn ? 1 : 0) | (z.loopEqualPower ? 2 : 0));
        byte (start + 164, z.coarseTune);
        word (start + 172, (juce::uint32) z.groupIndex);
        word (start + 176, (juce::uint32) z.sampleIndex);
        if (84 + dataSize > 208)
        {
            juce::uint32 bits = 0;
            std::memcpy (&bits, &z.volume, sizeof (bits));
            word (start + 208, bits);
        }
        return start;
    }

    int group (const juce::String& name, int sequenceLink = -1, int volume = 0, int pan = 0)
    {
        const auto start = chunk (2, 100, name);
        byte (start + 84, volume);
        byte (start + 85, pan);
        word (start + 164, (juce::uint32) sequenceLink);
        return start;
    }

    // With data size 336 the file name is the chunk's name; otherwise it has a field of its own.
    int sample (const juce::String& fileName, int dataSize = 600)
    {
        const auto start = chunk (3, dataSize, dataSize == 336 ? fileName : juce::String ("name of ") + fileName);
        text (start + 164, "some folder", 256);
        if (dataSize != 336)
            text (start + 420, fileName, 256);
        return start;
    }

    void byte (int offset, int value) { static_cast<juce::uint8*> (bytes.getData())[offset] = (juce::uint8) value; }

    void word (int offset, juce::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            byte (offset + (isBigEndian ? i : 3 - i), (int) (value >> (24 - 8 * i)) & 0xff);
    }

    void text (int offset, const juce::String& value, int length)
    {
        const auto latin1 = value.toStdString();
        for (int i = 0; i < length && i < (int) latin1.size(); ++i)
            byte (offset + i, latin1[(size_t) i]);
    }

    juce::File write (const juce::File& file) const
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    juce::MemoryBlock bytes;

private:
    bool isBigEndian;
    juce::String signatureText;
};
