/*
 * Writes malformed or unusual WAV, RF64, AIFF and FLAC files to a scratch folder and checks that
 * VQWaveCacheFile refuses them with a printed reason or plays only the frames they hold. Bytes
 * appends fields to a memory block, wav() and aiff() assemble whole files from it, and save() puts
 * the result on disk. The fixture's open() loads that file directly, without a folder search, and
 * keeps its output in printed, which the next open() overwrites.
 */
#include "engine/streaming/VQSampleFileCheck.h"
#include "engine/streaming/VQSampleFolders.h"
#include "engine/streaming/VQWaveCacheFile.h"
#include "support/VQTestFolders.h"
#include "support/VQTestWaveFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Sample files written byte by byte, with the faults a hostile file carries.
struct Bytes
{
    juce::MemoryBlock block;

    // Append mode adds each field behind what the block already holds. The stream may allocate
    // more than it needs, and its destructor trims the block to the bytes written, so it must end
    // with this call.
    template <typename Write> Bytes& put (Write&& write)
    {
        juce::MemoryOutputStream out (block, true);
        write (out);
        return *this;
    }
    Bytes& tag (const char* fourCC)
    {
        return put ([&] (auto& o) { o.write (fourCC, 4); });
    }
    Bytes& le32 (juce::uint32 v)
    {
        return put ([&] (auto& o) { o.writeInt ((int) v); });
    }
    Bytes& le16 (int v)
    {
        return put ([&] (auto& o) { o.writeShort ((short) v); });
    }
    Bytes& le64 (juce::int64 v)
    {
        return put ([&] (auto& o) { o.writeInt64 (v); });
    }
    Bytes& be32 (juce::uint32 v)
    {
        return put ([&] (auto& o) { o.writeIntBigEndian ((int) v); });
    }
    // Keeps the low 16 bits, so the marker count 65535 and the exponent 0xc00e go out with their
    // bit patterns intact although neither fits a signed short.
    Bytes& be16 (int v)
    {
        return put ([&] (auto& o) { o.writeShortBigEndian ((short) v); });
    }
    Bytes& byte (int v)
    {
        return put ([&] (auto& o) { o.writeByte ((char) v); });
    }
    Bytes& zeros (size_t n)
    {
        return put ([&] (auto& o) { o.writeRepeatedByte (0, n); });
    }
    Bytes& raw (const void* data, size_t n)
    {
        return put ([&] (auto& o) { o.write (data, n); });
    }
    juce::File save (const juce::File& file) const
    {
        file.replaceWithData (block.getData(), block.getSize());
        return file;
    }
};

// A WAV whose data chunk declares declaredBytes and holds actualBytes.
Bytes wav (int formatTag, int channels, int bits, juce::uint32 declaredBytes, size_t actualBytes)
{
    // Rounds a sample up to whole bytes: 12 bits in one channel give 2 bytes per frame.
    const auto blockAlign = channels * ((bits + 7) / 8);
    Bytes b;
    // 36 is 4 bytes for WAVE, 24 for the fmt chunk and 8 for the data header. This size follows
    // the bytes really written, so only the data chunk's own size can disagree with them.
    b.tag ("RIFF").le32 ((juce::uint32) (36 + actualBytes)).tag ("WAVE");
    b.tag ("fmt ").le32 (16).le16 (formatTag).le16 (channels).le32 (44100).le32 ((juce::uint32) (44100 * blockAlign));
    b.le16 (blockAlign).le16 (bits);
    b.tag ("data").le32 (declaredBytes);
    // The extra element keeps the block non-empty for zero bytes and covers the last byte of an
    // odd count.
    juce::HeapBlock<juce::int16> ramp (actualBytes / 2 + 1, true);
    for (size_t i = 0; i < actualBytes / 2; ++i)
        ramp[i] = (juce::int16) (1000 + i);
    b.raw (ramp.get(), actualBytes);
    return b;
}

// The 80-bit extended float AIFF uses for its rate.
void writeRate (Bytes& b, double rate)
{
    // The negated comparison catches NaN as well as zero and negative rates; none of these, nor
    // infinity, has a usable logarithm for the code below.
    if (! (rate > 0.0) || ! std::isfinite (rate))
    {
        // Every finite negative rate comes out as -44100: 0xc00e is the sign bit plus 16383 + 15,
        // and the top mantissa half 0xac44 is 44100. Infinity and NaN share exponent 0x7fff and
        // differ in the mantissa.
        const auto exponent = std::isnan (rate) || std::isinf (rate) ? 0x7fff : (rate < 0.0 ? 0xc00e : 0);
        b.be16 (exponent).be32 (std::isnan (rate) ? 0xc0000000u : (rate < 0.0 ? 0xac440000u : 0u)).be32 (0);
        return;
    }
    // For 44100 the power is 15 and the mantissa 44100 * 2^16, or 0xac440000. Scaling by 31 -
    // power puts the leading one in bit 31, where this format stores it explicitly.
    const auto power = (int) std::floor (std::log2 (rate));
    b.be16 (16383 + power).be32 ((juce::uint32) (rate * std::exp2 (31 - power))).be32 (0);
}

// An AIFF (AIFC when a codec is given) of 16 frames; markers numbered 1 up at frames 0, 1, ...
Bytes aiff (int bits, double rate, const char* codec = nullptr, int numMarkers = 0, int ssndOffset = 0)
{
    constexpr int frames = 16;
    const auto dataBytes = frames * bits / 8;
    Bytes chunks;
    // 18 bytes are channels 2, frames 4, bits 2 and rate 10; a codec adds its 4-byte tag and a
    // 2-byte empty name.
    chunks.tag ("COMM").be32 (codec != nullptr ? 24 : 18).be16 (1).be32 (frames).be16 (bits);
    writeRate (chunks, rate);
    if (codec != nullptr)
        chunks.tag (codec).be16 (0);
    if (numMarkers > 0)
    {
        chunks.tag ("MARK").be32 ((juce::uint32) (2 + numMarkers * 8)).be16 (numMarkers);
        for (int i = 0; i < numMarkers; ++i)
            chunks.be16 (i + 1).be32 ((juce::uint32) (i % frames)).be16 (0); // empty, padded name
        // The sustain loop runs between the last two markers.
        chunks.tag ("INST").be32 (20).zeros (8).be16 (1).be16 (numMarkers - 1).be16 (numMarkers).zeros (6);
    }
    chunks.tag ("SSND").be32 ((juce::uint32) (8 + ssndOffset + dataBytes)).be32 ((juce::uint32) ssndOffset).be32 (0);
    // Filler between the chunk header and the audio. Without codec or markers the audio starts at
    // byte 54, so an offset of 1 moves it to 55.
    chunks.zeros ((size_t) ssndOffset);
    for (int i = 0; i < frames; ++i)
    {
        // Puts i + 1 in the top byte, so frame i reads as (i + 1) / 128 at 16 bits and at 32 bits
        // alike.
        const auto value = (juce::int64) (i + 1) << (bits - 8);
        for (int k = bits / 8; --k >= 0;)
            chunks.byte ((int) (value >> (8 * k)));
    }

    Bytes b;
    b.tag ("FORM").be32 ((juce::uint32) (4 + chunks.block.getSize())).tag (codec != nullptr ? "AIFC" : "AIFF");
    b.raw (chunks.block.getData(), chunks.block.getSize());
    return b;
}

struct VQHostileSampleFile : testing::Test
{
    VQTestFolders scratch;
    VQSampleFolders folders;

    void SetUp() override { folders.setPresetFolder (scratch.root); }

    // Opens the file; what it printed goes to `printed`.
    bool open (const juce::File& file, std::unique_ptr<VQWaveCacheFile>& opened)
    {
        opened = std::make_unique<VQWaveCacheFile> (folders, file.getFileName());
        testing::internal::CaptureStdout();
        const auto ok = opened->open (file);
        printed = testing::internal::GetCapturedStdout();
        return ok;
    }

    std::string printed;
};
} // namespace

TEST_F (VQHostileSampleFile, filesJuceWouldMisreadAreRefusedWithTheReason)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* file;
        const char* reason;
    };
    // Each reason is a fragment of the printed line, not the whole of it. The smpl chunk is added
    // behind a finished WAV: it claims 6684732 bytes, and 40 follow.
    Case cases[]{
        { "AIFF rate 0", aiff (16, 0.0), "a.aif", "sample rate" },
        { "AIFF negative rate", aiff (16, -44100.0), "b.aif", "sample rate" },
        { "AIFF infinite rate", aiff (16, INFINITY), "c.aif", "sample rate" },
        { "AIFF NaN rate", aiff (16, NAN), "d.aif", "sample rate" },
        { "AIFF unknown codec", aiff (16, 44100.0, "ima4"), "e.aif", "compression" },
        { "AIFF 12-bit", aiff (12, 44100.0), "f.aif", "12-bit" },
        { "WAV 64-bit float", wav (3, 1, 64, 64, 64), "g.wav", "64-bit float" },
        { "WAV 12-bit integer", wav (1, 1, 12, 64, 64), "h.wav", "12-bit integer" },
        { "WAV without data", wav (1, 1, 16, 0, 0), "i.wav", "unrecognizable" },
        // JUCE walked the 6 MB this chunk claims: hundreds of thousands of loops from a tiny file.
        { "WAV smpl chunk beyond the file", wav (1, 1, 16, 64, 64).tag ("smpl").le32 (6684732).zeros (40), "j.wav",
          "\"smpl\" chunk claims 6684732 bytes" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<VQWaveCacheFile> opened;
        EXPECT_FALSE (open (c.bytes.save (scratch.root.getChildFile (c.file)), opened));
        EXPECT_NE (printed.find (c.reason), std::string::npos) << printed;
    }
}

TEST_F (VQHostileSampleFile, aDataChunkLongerThanTheFilePlaysWhatIsThereAndSaysSo)
{
    std::unique_ptr<VQWaveCacheFile> opened;
    // 200 bytes of 16-bit mono are 100 frames, whatever the 2000000 declared bytes suggest.
    ASSERT_TRUE (open (wav (1, 1, 16, 2000000, 200).save (scratch.root.getChildFile ("short.wav")), opened));
    EXPECT_EQ (opened->getLengthInSamples(), 100);
    EXPECT_NE (printed.find ("holds 100"), std::string::npos) << printed;

    juce::AudioBuffer<float> audio (2, 100);
    opened->read (audio, 0, 100, 0);
    EXPECT_NEAR (audio.getSample (0, 99), (1000 + 99) / 32768.0f, 1.0e-6f) << "the frames that are there play";
}

TEST_F (VQHostileSampleFile, rf64WithABadSizeChunkIsRefusedOrTrimmed)
{
    // The last one overflowed the framework's position arithmetic (found by fuzzing).
    for (const auto dataSize :
         { (juce::int64) -8, (juce::int64) 1 << 40, std::numeric_limits<juce::int64>::max() - 71 })
    {
        SCOPED_TRACE (dataSize);
        Bytes b;
        // In RF64 a 32-bit size of 0xffffffff refers the reader to the ds64 chunk, so dataSize
        // there is the one that counts. The data chunk starts at byte 72, and adding the largest
        // size to that passes the int64 range by one.
        b.tag ("RF64").le32 (0xffffffffu).tag ("WAVE");
        b.tag ("ds64").le32 (28).le64 (1000).le64 (dataSize).le64 (0).le32 (0);
        b.tag ("fmt ").le32 (16).le16 (1).le16 (1).le32 (44100).le32 (88200).le16 (2).le16 (16);
        b.tag ("data").le32 (0xffffffffu).zeros (200);
        // Lives for one round, so the previous file object is gone before save() replaces rf.wav.
        std::unique_ptr<VQWaveCacheFile> opened;
        const auto ok = open (b.save (scratch.root.getChildFile ("rf.wav")), opened);
        EXPECT_FALSE (printed.empty()) << "never silence without a word";
        if (ok)
        {
            EXPECT_LE (opened->getLengthInSamples(), 100);
        }
    }
}

TEST_F (VQHostileSampleFile, aiffMarkersAreLookedUpInLinearTime)
{
    // 65,535 markers once made the loop look-up quadratic: the load never ended.
#if defined(__SANITIZE_THREAD__)
    // One thread parsing: the thread sanitizer has nothing to check here, and its tenfold slow-down
    // of the framework's marker metadata would take minutes.
    GTEST_SKIP() << "single-threaded parsing; runs in the release build";
#endif
    std::unique_ptr<VQWaveCacheFile> opened;
    ASSERT_TRUE (open (aiff (16, 44100.0, nullptr, 65535).save (scratch.root.getChildFile ("m.aif")), opened))
        << printed;
    // The last two markers have indices 65533 and 65534 and so lie at frames 13 and 14. The end
    // marker is exclusive in the file, while getLoopEnd() gives the last looped frame, hence 13
    // twice.
    EXPECT_EQ (opened->getLoopStart(), 13);
    EXPECT_EQ (opened->getLoopEnd(), 13);
}

TEST_F (VQHostileSampleFile, thirtyTwoBitAiffAudioAtAnOddOffsetReadsRight)
{
    std::unique_ptr<VQWaveCacheFile> opened;
    ASSERT_TRUE (open (aiff (32, 44100.0, nullptr, 0, 1).save (scratch.root.getChildFile ("odd.aif")), opened))
        << printed;
    EXPECT_FALSE (opened->usesMappedReader()) << "a mapped read would be misaligned";
    juce::AudioBuffer<float> audio (2, 16);
    opened->read (audio, 0, 16, 0);
    for (int i = 0; i < 16; ++i)
        ASSERT_NEAR (audio.getSample (0, i), (float) (i + 1) / 128.0f, 1.0e-6f) << "frame " << i;
}

TEST_F (VQHostileSampleFile, aFlacWhoseHeaderDisagreesWithItsFramesIsRefused)
{
    const auto file = VQTestWaveFiles::writeFlac (scratch.root.getChildFile ("f.flac"), 1, 4096, 44100.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // STREAMINFO's bits-per-sample field (5 bits, minus one) straddles bytes 20 and 21: 16 becomes 24.
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    // 24 is stored as 23, binary 10111: its top bit goes here and the other four, 0x70, into the
    // next byte's upper half. The neighbouring fields keep their bits, and the audio frames
    // themselves stay unchanged.
    data[20] = (juce::uint8) (data[20] | 0x01);
    data[21] = (juce::uint8) ((data[21] & 0x0f) | 0x70);
    file.replaceWithData (bytes.getData(), bytes.getSize());

    std::unique_ptr<VQWaveCacheFile> opened;
    EXPECT_FALSE (open (file, opened));
    EXPECT_NE (printed.find ("refused"), std::string::npos) << printed;
}
