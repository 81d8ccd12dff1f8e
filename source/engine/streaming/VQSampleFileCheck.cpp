/*
 * Inspects AIFF, WAV and FLAC input for header values that contradict the file or fall outside the
 * formats accepted here, and words each failure as a clause about "it" or "its" for the caller to
 * build a message from. The AIFF and WAV checks walk the chunk headers of a stream and then put it
 * back where it stood, so the same stream can be read from that point afterwards. The FLAC check
 * opens the file itself and decodes one frame, because the header alone cannot show what the
 * frames hold. checkReader judges an already opened reader of any format, and framesWithinFile is
 * plain arithmetic on sizes. The checks share no state, so they can be called in any order.
 */
#include "engine/streaming/VQSampleFileCheck.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

namespace
{
// Compares against the name's four bytes in file order, so type has to be read big-endian, even in
// a little-endian WAV file.
bool isChunk (juce::uint32 type, const char* name) noexcept
{
    return type == juce::ByteOrder::bigEndianInt (name);
}
} // namespace

juce::Result VQSampleFileCheck::checkAiffHeader (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    // Rewinds before reporting, so a failed check leaves the stream where a passed one does.
    const auto fail = [&] (const juce::String& why)
    {
        stream.setPosition (start);
        return juce::Result::fail (why);
    };

    if (! isChunk ((juce::uint32) stream.readIntBigEndian(), "FORM"))
        return fail ("it is not an AIFF file");
    stream.readIntBigEndian();
    const auto kind = (juce::uint32) stream.readIntBigEndian();
    if (! isChunk (kind, "AIFF") && ! isChunk (kind, "AIFC"))
        return fail ("it is not an AIFF file");

    // Chunks are visited once each, in order: a file of any size is read in linear time.
    while (! stream.isExhausted())
    {
        const auto type = (juce::uint32) stream.readIntBigEndian();
        // Goes through uint32 so that a length of 2^31 or more stays positive and the walk cannot
        // move backwards.
        const auto length = (juce::int64) (juce::uint32) stream.readIntBigEndian();
        const auto chunkStart = stream.getPosition();
        if (! isChunk (type, "COMM"))
        {
            // Chunks are padded to an even size that the length field leaves out: a length of 7
            // takes 8 bytes. Without the added bit the next header would be read one byte early.
            if (! stream.setPosition (chunkStart + length + (length & 1)))
                break;
            continue;
        }

        // The fixed part is 2 bytes of channels, 4 of frame count, 2 of bit depth and 10 of sample
        // rate.
        if (length < 18)
            return fail ("its COMM chunk is too short");
        const auto channels = stream.readShortBigEndian();
        stream.readIntBigEndian();
        const auto bits = stream.readShortBigEndian();
        juce::uint8 rate[10]{};
        stream.read (rate, 10);

        if (channels <= 0)
            return fail ("its COMM chunk gives no channels");
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return fail (juce::String (bits) + "-bit samples are not supported (8, 16, 24 or 32)");

        // An 80-bit float; JUCE reads positive rates below 2^29 only.
        const auto exponent = (rate[0] << 8) | rate[1];
        // Only the upper 32 of the 64 mantissa bits are kept, which is enough for the whole part
        // of the rates let through below.
        const auto mantissa = juce::ByteOrder::bigEndianInt (rate + 2);
        // The first test rejects the sign bit. The exponent limits also keep the shift in the next
        // check between 30 and 2, so it is defined for a 32-bit value.
        if ((rate[0] & 0x80) != 0 || exponent < 0x4000 || exponent > 0x401c || mantissa == 0)
            return fail ("its sample rate is not a positive number this program reads");
        // The shift yields the whole part of the rate: 44100 has exponent 0x400e (16398) and upper
        // mantissa 0xac440000, and shifting that by 16 gives 0xac44, which is 44100. A small
        // unnormalised mantissa is not 0 itself but can still shift down to 0.
        if ((mantissa >> (16414 - exponent)) == 0)
            return fail ("its sample rate is 0");

        // A compression code follows the fixed 18 bytes only in the longer form; without one the
        // samples are taken as uncompressed.
        if (length > 18)
        {
            const auto codec = (juce::uint32) stream.readIntBigEndian();
            if (! isChunk (codec, "NONE") && ! isChunk (codec, "twos") && ! isChunk (codec, "sowt") &&
                ! isChunk (codec, "fl32") && ! isChunk (codec, "FL32"))
                return fail ("its compression is not supported (only uncompressed and 32-bit float)");
            if ((isChunk (codec, "fl32") || isChunk (codec, "FL32")) && bits != 32)
                return fail ("its float samples are not 32-bit");
        }
        stream.setPosition (start);
        return juce::Result::ok();
    }
    return fail ("it has no COMM chunk");
}

juce::Result VQSampleFileCheck::checkWavChunks (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    const auto fileBytes = stream.getTotalLength();
    const auto header = (juce::uint32) stream.readIntBigEndian();
    stream.readInt();
    const auto wave = (juce::uint32) stream.readIntBigEndian();
    auto result = juce::Result::ok();

    // A stream without this signature passes: the function judges the chunks of a WAV file, not
    // whether the stream is one.
    if ((isChunk (header, "RIFF") || isChunk (header, "RF64")) && isChunk (wave, "WAVE"))
    {
        // Chunks are visited once each, in order: a file of any size is checked in linear time.
        for (auto position = stream.getPosition(); position + 8 <= fileBytes;)
        {
            char type[4]{};
            stream.read (type, 4);
            const auto length = (juce::int64) (juce::uint32) stream.readInt();
            const auto body = position + 8;
            if (std::memcmp (type, "ds64", 4) == 0 && isChunk (header, "RF64") && length >= 16)
            {
                // The 64-bit sizes of an RF64 file: the framework adds the data size to a stream
                // position, so one beyond the file overflows there instead of being trimmed.
                stream.readInt64();
                // The first 64-bit field is the size of the whole file and is skipped; the second
                // is the size of the audio data.
                const auto dataBytes = stream.readInt64();
                if (dataBytes < 0 || dataBytes > fileBytes)
                {
                    result = juce::Result::fail ("its \"ds64\" chunk gives " + juce::String (dataBytes) +
                                                 " bytes of audio but the file holds " + juce::String (fileBytes));
                    break;
                }
            }
            else if (std::memcmp (type, "data", 4) == 0)
            {
                // Ends the walk with success, since nothing can be located behind a data chunk
                // that runs past the end. An RF64 file usually comes this way, as its 32-bit data
                // size is set to 0xffffffff and the real one sits in "ds64".
                if (body + length > fileBytes)
                    break; // the data chunk is trimmed to the file where it opens
            }
            else if (body + length > fileBytes)
            {
                // A damaged header can hold arbitrary bytes as its type, so the name goes into the
                // message only when all four are printable ASCII.
                const bool printable = std::all_of (type, type + 4, [] (char c) { return c >= 32 && c < 127; });
                result =
                    juce::Result::fail ("its " + (printable ? juce::String (type, 4).quoted() + " " : juce::String()) +
                                        "chunk claims " + juce::String (length) + " bytes but the file ends " +
                                        juce::String (fileBytes - body) + " bytes later");
                break;
            }
            // Computed from the chunk's own start, so it does not matter how much of the body was
            // read above.
            position = body + length + (length & 1);
            if (! stream.setPosition (position))
                break;
        }
    }
    stream.setPosition (start);
    return result;
}

juce::Result VQSampleFileCheck::checkFlacFrames (const juce::File& file)
{
    struct Decoding
    {
        // Filled in by the decoder's callbacks through their data pointer. It is declared before
        // the decoder and therefore outlives it.
        unsigned headerBits = 0, frameBits = 0;
        bool failed = false, decodedFrame = false;
    } state;

    const auto onWrite = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[],
                             void* data) -> FLAC__StreamDecoderWriteStatus
    {
        auto& s = *static_cast<Decoding*> (data);
        s.decodedFrame = true;
        s.frameBits = frame->header.bits_per_sample;
        // Aborting puts the decoder in a state of its own, so success is judged by decodedFrame
        // and not by the decoder's final state.
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT; // one frame is all this needs
    };
    const auto onMetadata = [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
    {
        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
            static_cast<Decoding*> (data)->headerBits = metadata->data.stream_info.bits_per_sample;
    };
    const auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    { static_cast<Decoding*> (data)->failed = true; };

    std::unique_ptr<FLAC__StreamDecoder, void (*) (FLAC__StreamDecoder*)> decoder (FLAC__stream_decoder_new(),
                                                                                   FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        return juce::Result::fail ("no FLAC decoder could be made");
    if (FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), onWrite, onMetadata, onError,
                                        &state) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return juce::Result::fail ("it cannot be opened as FLAC");

    // Each call handles one metadata block or one frame, so the stream info arrives before the
    // first frame. The states from END_OF_STREAM upwards are the end and the errors, which stops
    // the loop on a file without frames.
    while (! state.decodedFrame && ! state.failed &&
           FLAC__stream_decoder_get_state (decoder.get()) < FLAC__STREAM_DECODER_END_OF_STREAM)
        if (! FLAC__stream_decoder_process_single (decoder.get()))
            break;
    FLAC__stream_decoder_finish (decoder.get());

    if (state.failed || ! state.decodedFrame)
        return juce::Result::fail ("its first FLAC frame cannot be decoded");
    // headerBits stays 0 if no stream info block was seen, so such a file fails here as well.
    if (state.frameBits != state.headerBits)
        return juce::Result::fail ("its header gives " + juce::String (state.headerBits) +
                                   "-bit samples but its frames hold " + juce::String (state.frameBits) + "-bit ones");
    return juce::Result::ok();
}

juce::Result VQSampleFileCheck::checkReader (const juce::AudioFormatReader& reader)
{
    if (reader.numChannels == 0)
        return juce::Result::fail ("it has no channels");
    const auto bits = reader.bitsPerSample;
    // Floating-point data is accepted at 32 bits only, so a 64-bit float file is refused although
    // its reader opened.
    if (reader.usesFloatingPointData ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return juce::Result::fail (juce::String (bits) + "-bit " +
                                   (reader.usesFloatingPointData ? "float" : "integer") +
                                   " samples are not supported (8, 16, 24 or 32-bit integer, 32-bit float)");
    if (reader.lengthInSamples <= 0)
        return juce::Result::fail ("it holds no audio");
    return juce::Result::ok();
}

juce::int64 VQSampleFileCheck::framesWithinFile (juce::int64 dataStart, juce::int64 bytesPerFrame,
                                                 juce::int64 declaredFrames, juce::int64 fileBytes) noexcept
{
    // Keeps the divisor positive and the upper limit below from going negative.
    if (bytesPerFrame <= 0 || dataStart < 0 || dataStart >= fileBytes)
        return 0;
    // Trims a declared length to the whole frames present: with data from byte 44, 4 bytes per
    // frame and a file of 1046 bytes, 1002 / 4 gives 250 frames even if 1000 are declared. A
    // negative declaration becomes 0.
    return juce::jlimit<juce::int64> (0, (fileBytes - dataStart) / bytesPerFrame, declaredFrames);
}
