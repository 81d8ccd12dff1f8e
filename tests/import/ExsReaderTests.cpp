/*
 * Checks ExsReader mainly against files built in memory by VQTestExsFile, in big- and
 * little-endian form. A typical test appends records, passes the bytes to readData and compares
 * what getRecords returns; unusual sizes and texts are patched into the bytes afterwards. Beyond
 * correct files, the tests cover refusal, the point where reading stops, oversized chunk sizes,
 * round-robin links and random damage.
 */
#include <gtest/gtest.h>

#include "import/ExsReader.h"
#include "support/VQTestExsFiles.h"
#include "support/VQTestFolders.h"

#include <random>

namespace
{
// These values show up a field read with the wrong width or sign: sampleEnd 70000 does not fit in
// 16 bits, and the tunings, pan and volume are negative.
ExsZone fullZone()
{
    ExsZone z;
    z.name = "C4 soft";
    z.pitchTracking = false;
    z.velocityRangeOn = true;
    z.rootKey = 60;
    z.fineTune = -7;
    z.pan = -10;
    z.volume = -3.5f;
    z.keyLow = 55;
    z.keyHigh = 65;
    z.velocityLow = 1;
    z.velocityHigh = 90;
    z.sampleStart = 10;
    z.sampleEnd = 70000;
    z.loopStart = 1000;
    z.loopEnd = 60000;
    z.loopCrossfade = 10;
    z.loopOn = true;
    z.loopEqualPower = true;
    z.coarseTune = -10;
    z.groupIndex = 1;
    z.sampleIndex = 0;
    return z;
}

// Pairs a byte order with a signature that a file of that order carries. The little-endian texts
// are the big-endian ones reversed: SOBT becomes TBOS, SOBJ becomes JBOS.
struct Order
{
    bool bigEndian;
    const char* signature;
};
const Order orders[]{ { true, "SOBT" }, { true, "SOBJ" }, { false, "TBOS" }, { false, "JBOS" } };
} // namespace

TEST (ExsReader, readsZoneGroupAndSampleRecordsInBothByteOrders)
{
    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.signature);
        VQTestExsFile file (order.bigEndian, order.signature);
        file.group ("Pads", -1, -6, 20);
        file.zone (fullZone());
        file.sample ("short.wav", 336);
        file.sample ("long name.wav", 1624);
        file.chunk (5, 40); // another chunk type, skipped
        // Found only if the reader steps over exactly the 40 bytes of the skipped chunk.
        file.group ("Keys");

        ExsReader reader;
        ASSERT_TRUE (reader.readData (file.bytes));
        const auto& r = reader.getRecords();
        ASSERT_EQ (r.zones.size(), 1u);
        ASSERT_EQ (r.groups.size(), 2u);
        ASSERT_EQ (r.samples.size(), 2u);

        const auto& z = r.zones[0];
        const auto expected = fullZone();
        EXPECT_EQ (z.name, expected.name);
        EXPECT_FALSE (z.pitchTracking);
        EXPECT_TRUE (z.velocityRangeOn);
        EXPECT_EQ (z.rootKey, 60);
        EXPECT_EQ (z.fineTune, -7);
        EXPECT_EQ (z.pan, -10) << "0xF6 is -10";
        EXPECT_EQ (z.coarseTune, -10);
        EXPECT_FLOAT_EQ (z.volume, -3.5f) << "a zone longer than 208 bytes takes the float volume";
        EXPECT_EQ (z.keyLow, 55);
        EXPECT_EQ (z.keyHigh, 65);
        EXPECT_EQ (z.velocityLow, 1);
        EXPECT_EQ (z.velocityHigh, 90);
        EXPECT_EQ (z.sampleStart, 10);
        EXPECT_EQ (z.sampleEnd, 70000);
        EXPECT_EQ (z.loopStart, 1000);
        EXPECT_EQ (z.loopEnd, 60000);
        EXPECT_EQ (z.loopCrossfade, 10);
        EXPECT_TRUE (z.loopOn);
        EXPECT_TRUE (z.loopEqualPower);
        EXPECT_EQ (z.groupIndex, 1);
        EXPECT_EQ (z.sampleIndex, 0);

        EXPECT_EQ (r.groups[0].name, "Pads");
        EXPECT_EQ (r.groups[0].volume, -6);
        EXPECT_EQ (r.groups[0].pan, 20);
        EXPECT_EQ (r.groups[0].sequenceLink, -1);
        EXPECT_EQ (r.samples[0].fileName, "short.wav") << "data size 336 names the file in the chunk name";
        EXPECT_EQ (r.samples[1].fileName, "long name.wav");
        EXPECT_EQ (r.samples[1].folder, "some folder");
    }
}

TEST (ExsReader, smallZonesTakeTheByteVolumeAndTextsAreLatin1)
{
    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.signature);
        VQTestExsFile file (order.bigEndian, order.signature);
        auto zone = fullZone();
        zone.volume = -10.0f;                     // byte 0xF6
        // A chunk is an 84-byte header plus its data, so 84 + 104 = 188, under the 208 that a zone
        // must exceed to have its float volume read.
        const auto start = file.zone (zone, 104); // 188 bytes in all: no float volume
        // The name starts 20 bytes into the chunk. Six bytes go in, five letters in Latin-1 and
        // one blank, and the expected name shows that the blank is trimmed.
        for (int i = 0; i < 6; ++i)
            file.byte (start + 20 + i, "Fl\xfbte  "[i]);
        // Ends the text; otherwise the last letter of the old name, the t of "C4 soft", would
        // still follow.
        file.byte (start + 26, 0);

        ExsReader reader;
        ASSERT_TRUE (reader.readData (file.bytes));
        ASSERT_EQ (reader.getRecords().zones.size(), 1u);
        EXPECT_FLOAT_EQ (reader.getRecords().zones[0].volume, -10.0f);
        EXPECT_EQ (reader.getRecords().zones[0].name, juce::String::fromUTF8 ("Fl\xc3\xbbte"));
    }
}

TEST (ExsReader, refusesFilesThatAreNotExsAndStopsAtUnreadableChunks)
{
    VQTestFolders scratch;
    // One reader takes all the files below, so the counts also show that readData drops earlier
    // records: without that, smallZone would report two groups, one of them left from badSample.
    ExsReader reader;
    EXPECT_FALSE (reader.read (juce::File()));
    EXPECT_FALSE (reader.read (scratch.root));
    EXPECT_FALSE (reader.read (scratch.root.getChildFile ("missing.exs")));

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.signature);
        VQTestExsFile wrong (order.bigEndian, "XXXX");
        wrong.group ("g");
        EXPECT_FALSE (reader.readData (wrong.bytes));
        EXPECT_TRUE (reader.getRecords().groups.empty());

        VQTestExsFile headerOnly (order.bigEndian, order.signature);
        headerOnly.chunk (2, 0);
        ASSERT_EQ (headerOnly.bytes.getSize(), 84u);
        EXPECT_TRUE (reader.readData (headerOnly.bytes)) << "an 84-byte file holds no chunk to read";
        EXPECT_TRUE (reader.getRecords().groups.empty());

        VQTestExsFile badSample (order.bigEndian, order.signature);
        badSample.group ("g");
        badSample.zone (fullZone());
        badSample.sample ("s.wav", 400);
        badSample.group ("never read");
        EXPECT_FALSE (reader.readData (badSample.bytes));
        EXPECT_EQ (reader.getRecords().groups.size(), 1u) << "records before the bad chunk stay";
        EXPECT_EQ (reader.getRecords().zones.size(), 1u);

        VQTestExsFile smallZone (order.bigEndian, order.signature);
        smallZone.group ("g");
        // 100 data bytes are too few for a zone, while the 104 used in the test above are enough.
        smallZone.zone (fullZone(), 100);
        smallZone.group ("never read");
        EXPECT_FALSE (reader.readData (smallZone.bytes));
        EXPECT_EQ (reader.getRecords().groups.size(), 1u);

        VQTestExsFile negative (order.bigEndian, order.signature);
        negative.group ("g");
        const auto start = negative.group ("h");
        negative.group ("i");
        // The size field sits 4 bytes into the chunk, and the next chunk lies 84 plus that size
        // further on: 84 - 184 = -100, which is backwards. Followed blindly, such a size could
        // keep the reader going round for ever.
        negative.word (start + 4, (juce::uint32) -184); // would step back to the first chunk
        EXPECT_FALSE (reader.readData (negative.bytes));
    }
}

TEST (ExsReader, largeFirstSizesMarkEveryLargeSizeAsOffByThirtyTwoKilobytes)
{
    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.signature);
        // 32768 is the border: 33000 lies above it and marks the file's large sizes as 32768 too
        // high, while exactly 32768 is taken as it stands.
        for (const auto firstSize : { 33000, 32768 })
        {
            SCOPED_TRACE (firstSize);
            VQTestExsFile file (order.bigEndian, order.signature);
            const auto first = file.chunk (7, 0);
            file.word (first + 4, (juce::uint32) firstSize);
            // The chunk after the first, where an adjusted size puts it.
            const auto adjustedFirst = firstSize > 32768 ? firstSize - 32768 : firstSize;
            // Fills in zeros up to the next chunk: 33000 - 32768 = 232 puts it at byte 316, while
            // 32768 puts it at byte 32852.
            file.bytes.setSize ((size_t) (84 + adjustedFirst), true);
            const auto second = file.chunk (7, 256);
            // In the first case 256 bytes of data are declared as 33024, which is 256 + 32768; the
            // last group is found only if this size is reduced too.
            file.word (second + 4, (juce::uint32) (firstSize > 32768 ? 33024 : 256));
            file.group ("after");

            ExsReader reader;
            ASSERT_TRUE (reader.readData (file.bytes));
            ASSERT_EQ (reader.getRecords().groups.size(), 1u);
            EXPECT_EQ (reader.getRecords().groups[0].name, "after");
        }
    }
}

TEST (ExsReader, groupLinksFormRoundRobinSequences)
{
    struct Case
    {
        std::vector<int> links, positions;
    };
    // A position is the group's place in its chain, counted from the group that links to nothing:
    // with links -1, 0, 1 the third group points to the second and the second to the first, giving
    // 1, 2, 3. A group in no chain gets 0. Where two groups link to each other, the first gets 2
    // and the second 1.
    const Case cases[]{
        { { -1, 0, 1 }, { 1, 2, 3 } },
        { { 1, 2, -1 }, { 3, 2, 1 } },
        { { 0 }, { 0 } }, // a group linked to itself
        { { -1, -1 }, { 0, 0 } },
        { { -1, 0, -1, 2 }, { 1, 2, 1, 2 } },
        { { 1, 0 }, { 2, 1 } }, // a loop of links ends where it closes
    };
    for (const auto& order : orders)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (order.signature) + " links " + juce::String (c.links.size()));
            VQTestExsFile file (order.bigEndian, order.signature);
            for (const auto link : c.links)
                file.group ("g", link);

            ExsReader reader;
            ASSERT_TRUE (reader.readData (file.bytes));
            std::vector<int> positions;
            for (const auto& g : reader.getRecords().groups)
                positions.push_back (g.sequencePosition);
            EXPECT_EQ (positions, c.positions);
        }
    }
}

// Truncated files and random sizes end every time, without reading outside the file.
TEST (ExsReader, endsWithinBoundsOnTruncatedAndRandomChunkSizes)
{
    // A new seed on each run reaches new damage, and the trace prints it on failure so that the
    // run can be repeated.
    const auto seed = std::random_device{}();
    std::mt19937 random (seed);
    SCOPED_TRACE ("seed " + juce::String (seed));

    for (const auto& order : orders)
    {
        VQTestExsFile file (order.bigEndian, order.signature);
        file.group ("g", -1);
        file.group ("h", 0);
        file.zone (fullZone());
        file.sample ("a.wav");
        file.zone (fullZone(), 104);
        const auto whole = file.bytes;

        ExsReader reader;
        // Lengths run from an empty file to the whole one. The result is ignored because a cut
        // between two chunks may still leave a good file; the zone count cannot pass the two that
        // were written.
        for (size_t length = 0; length <= whole.getSize(); ++length)
        {
            juce::MemoryBlock truncated (whole.getData(), length);
            (void) reader.readData (truncated);
            EXPECT_LE (reader.getRecords().zones.size(), 2u);
        }

        for (int run = 0; run < 2000; ++run)
        {
            auto damaged = whole;
            // Each change overwrites four bytes. The offset is at most size - 5 before it is
            // rounded down to a multiple of 4, so the last byte written stays inside the block.
            for (int changes = 0; changes < 4; ++changes)
            {
                // Chunk starts are at multiples of 4 here; sizes sit 4 bytes in.
                const auto offset = (int) (random() % (damaged.getSize() - 4)) & ~3;
                auto* bytes = static_cast<juce::uint8*> (damaged.getData());
                for (int i = 0; i < 4; ++i)
                    bytes[offset + i] = (juce::uint8) random();
            }
            if (random() % 2 == 0)
                damaged.setSize (random() % damaged.getSize(), false);
            (void) reader.readData (damaged);
        }
    }
}
