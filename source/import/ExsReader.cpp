/*
 * Walks the chunks of an EXS file from first to last, keeps zones, groups and samples as records
 * and steps over other chunk types. The bytes are held in a member that the field readers share,
 * so they have something to read only after readData has stored a file there. Byte order and the
 * size correction are settled once from the first chunk. Round-robin sequences come last, because
 * a link is a group index that may point further on.
 */
#include "import/ExsReader.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int64_t headerSize = 84;
constexpr int64_t sizeAdjustment = 32768;
// With the 84 header bytes this reaches offset 188, past the sample index at 176 to 179, the last
// field readZone takes from every zone.
constexpr int64_t minimumZoneData = 104;

bool isSampleDataSize (int64_t size) noexcept
{
    // 336 ends the chunk at 84 + 336 = 420, right after the folder text; 592 ends it at 676, which
    // is 420 plus the 256 bytes of the file name.
    return size == 336 || size == 592 || size == 600 || size == 1624;
}

bool contains (const std::vector<int>& list, int value)
{
    return std::find (list.begin(), list.end(), value) != list.end();
}
} // namespace

bool ExsReader::read (const juce::File& file)
{
    records = {};
    if (file == juce::File() || ! file.existsAsFile())
        return false;

    juce::MemoryBlock fileData;
    if (! file.loadFileAsData (fileData))
        return false;
    return readData (fileData);
}

bool ExsReader::readData (const juce::MemoryBlock& fileData)
{
    records = {};
    data = fileData;
    const auto length = (int64_t) data.getSize();
    if (length < 20)
        return false;

    const auto* signature = static_cast<const char*> (data.getData()) + 16;
    const auto signatureIs = [signature] (const char* text) { return std::memcmp (signature, text, 4) == 0; };
    ByteOrder order;
    if (signatureIs ("SOBT") || signatureIs ("SOBJ"))
        order = ByteOrder::bigEndian;
    else if (signatureIs ("TBOS") || signatureIs ("JBOS"))
        order = ByteOrder::littleEndian;
    else
        return false;

    // A first size above 32768 marks a file whose sizes may carry that much extra: a stored 33104
    // then means 336.
    const bool adjustSizes = (int32_t) wordAt (4, order) > sizeAdjustment;
    if (length <= headerSize)
        return true;

    for (int64_t start = 0;;)
    {
        // The kind is the low half of the word's top byte: 0x03000101 gives 3, and so does
        // 0x83000101.
        const auto type = (wordAt (start, order) >> 24) & 15;
        int64_t size = (int32_t) wordAt (start + 4, order);
        if (adjustSizes && size > sizeAdjustment)
            size -= sizeAdjustment;
        // A negative size would walk backwards, or stand still, for ever.
        if (size < 0)
            return false;

        if (type == 1)
        {
            if (size < minimumZoneData)
                return false;
            // readZone counts its length from the chunk's start, so the header is added to the
            // data size.
            records.zones.push_back (readZone (start, headerSize + size, order));
        }
        else if (type == 2)
        {
            records.groups.push_back (readGroup (start, order));
        }
        else if (type == 3)
        {
            if (! isSampleDataSize (size))
                return false;
            records.samples.push_back (readSample (start, size));
        }

        const auto next = start + headerSize + size;
        // The header alone moves the walk on by 84, so an empty chunk cannot stall it. A last
        // chunk with no data after its header is left unread.
        if (next + headerSize >= length)
            break;
        start = next;
    }

    // Positions are set only when the whole walk succeeded; after an early false they stay 0. A
    // chain can hold a link beyond the last group, hence the range check before writing.
    buildSequenceChains();
    for (const auto& chain : records.sequenceChains)
        for (size_t place = 0; place < chain.size(); ++place)
            if (chain[place] >= 0 && chain[place] < (int) records.groups.size())
                records.groups[(size_t) chain[place]].sequencePosition = (int32_t) place + 1;
    return true;
}

int16_t ExsReader::byteAt (int64_t offset) const noexcept
{
    if (offset < 0 || offset >= (int64_t) data.getSize())
        return 0;
    // Signed, so that 0xF4 reads as -12 for tuning, pan and volume.
    return (int16_t) static_cast<const int8_t*> (data.getData())[offset];
}

uint32_t ExsReader::wordAt (int64_t offset, ByteOrder order) const noexcept
{
    uint32_t bytes[4]{};
    // The cast to uint8_t drops the sign extension, which would otherwise fill the upper bits of
    // the word.
    for (int i = 0; i < 4; ++i)
        bytes[i] = (uint32_t) (uint8_t) byteAt (offset + i);
    return order == ByteOrder::bigEndian ? (bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]
                                         : (bytes[3] << 24) | (bytes[2] << 16) | (bytes[1] << 8) | bytes[0];
}

juce::String ExsReader::readFixedString (int64_t offset, int length) const
{
    if (offset < 0 || offset + length > (int64_t) data.getSize())
        return {};

    juce::String text;
    const auto* bytes = static_cast<const uint8_t*> (data.getData()) + offset;
    for (int i = 0; i < length && bytes[i] != 0; ++i)
        text += juce::String::charToString ((juce::juce_wchar) bytes[i]); // Latin-1: byte = code point
    return text.trimEnd();
}

ExsZone ExsReader::readZone (int64_t start, int64_t length, ByteOrder order) const
{
    const auto word = [&] (int64_t offset) { return (int32_t) wordAt (start + offset, order); };
    const auto byte = [&] (int64_t offset) { return byteAt (start + offset); };

    ExsZone zone;
    zone.name = readFixedString (start + 20, 64);
    const auto flags = (uint8_t) byte (84);
    zone.pitchTracking = (flags & 2) == 0;
    zone.velocityRangeOn = (flags & 8) != 0;
    zone.rootKey = byte (85);
    zone.fineTune = byte (86);
    zone.pan = byte (87);
    zone.volume = (float) byte (88);
    zone.keyLow = byte (90);
    zone.keyHigh = byte (91);
    zone.velocityLow = byte (93);
    zone.velocityHigh = byte (94);
    zone.sampleStart = word (96);
    zone.sampleEnd = word (100);
    zone.loopStart = word (104);
    zone.loopEnd = word (108);
    zone.loopCrossfade = word (112);
    const auto loopFlags = (uint8_t) byte (117);
    zone.loopOn = (loopFlags & 1) != 0;
    zone.loopEqualPower = (loopFlags & 2) != 0;
    zone.coarseTune = byte (164);
    zone.groupIndex = word (172);
    zone.sampleIndex = word (176);

    if (length > 208)
    {
        // Chunks that reach past offset 208 hold the volume as a 32-bit float, which replaces the
        // whole-number byte read above. wordAt has already put the bits in order, so they are
        // copied, not converted.
        const auto bits = wordAt (start + 208, order);
        std::memcpy (&zone.volume, &bits, sizeof (zone.volume));
    }
    return zone;
}

ExsGroup ExsReader::readGroup (int64_t start, ByteOrder order) const
{
    ExsGroup group;
    group.name = readFixedString (start + 20, 64);
    group.volume = byteAt (start + 84);
    group.pan = byteAt (start + 85);
    group.sequenceLink = (int32_t) wordAt (start + 164, order);
    return group;
}

ExsSample ExsReader::readSample (int64_t start, int64_t dataSize) const
{
    ExsSample sample;
    sample.name = readFixedString (start + 20, 64);
    sample.folder = readFixedString (start + 164, 256);
    sample.fileName = dataSize == 336 ? sample.name : readFixedString (start + 420, 256);
    return sample;
}

// Finds each sequence by going back along the links to its start and then following them forward.
// Members are put in front as they are met, so the order is the reverse of the links: with 0
// linking to 1, 1 to 2 and 2 to -1, the chain is 2, 1, 0 and group 2 gets position 1.
void ExsReader::buildSequenceChains()
{
    auto& chains = records.sequenceChains;
    chains.clear();
    const auto& groups = records.groups;
    const auto count = (int) groups.size();

    // For each group, the lowest other group that links to it.
    std::vector<int> firstLinker ((size_t) count, -1);
    // Counting down lets the lowest linking group write last and win. A group's link to itself
    // does not count.
    for (int k = count; --k >= 0;)
        if (const auto link = groups[(size_t) k].sequenceLink; link >= 0 && link < count && link != k)
            firstLinker[(size_t) link] = k;

    std::vector<bool> inChain ((size_t) count, false);
    for (int i = 0; i < count; ++i)
    {
        if (inChain[(size_t) i])
            continue;

        // Back to the group nothing further links to; a loop of links ends where it closes.
        int a = i;
        std::vector<bool> visited ((size_t) count, false);
        while (firstLinker[(size_t) a] >= 0 && ! visited[(size_t) a])
        {
            visited[(size_t) a] = true;
            a = firstLinker[(size_t) a];
        }

        std::vector<int> chain;
        while (a >= 0 && ! contains (chain, a))
        {
            chain.insert (chain.begin(), a);
            a = a >= 0 && a < count ? groups[(size_t) a].sequenceLink : 0;
        }

        if (chain.size() > 1)
        {
            for (const auto member : chain)
                if (member >= 0 && member < count)
                    inChain[(size_t) member] = true;
            chains.push_back (std::move (chain));
        }
    }
}
