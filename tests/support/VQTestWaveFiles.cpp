/*
 * Builds small 16-bit audio files whose samples follow a known ramp, so a reader's output can be
 * compared frame by frame. The WAV and AIFF writers fill one memory stream per chunk first,
 * because a chunk's size precedes its bytes, then nest those chunks in an outer RIFF or FORM chunk
 * and replace the target file. Both share the chunk helper and differ in byte order and in how
 * they count a loop's end. FLAC takes the same ramp as floats through JUCE's encoder instead.
 */
#include "support/VQTestWaveFiles.h"

#include <cmath>

namespace VQTestWaveFiles
{
namespace
{
    int16_t rampInt (int frame, int channel)
    {
        // The wrap at 16384 keeps the value within 0 to 16383, so its negation also fits in 16
        // bits. Frame 16385 gives 1 on channel 0 and -1 on any other channel.
        const auto v = (int16_t) (frame % 16384);
        return channel == 0 ? v : (int16_t) -v;
    }

    void writeChunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& body, bool bigEndian)
    {
        // The id must have at least four characters, since exactly four are copied.
        out.write (id, 4);
        if (bigEndian)
            out.writeIntBigEndian ((int) body.getSize());
        else
            out.writeInt ((int) body.getSize());
        out << body;
        // Chunks start on even offsets. The pad byte is not counted in the size written above: a
        // 5-byte body is stored with size 5 but takes 6 bytes.
        if ((body.getSize() & 1) != 0)
            out.writeByte (0);
    }

    // The 80-bit extended float AIFF stores its sample rate in.
    void writeExtended (juce::MemoryOutputStream& out, double value)
    {
        // The value must be positive, as no sign bit is written. For 44100, frexp gives about
        // 0.6729 and exponent 16, so the stored exponent is 16383 + 15 = 16398 and the mantissa is
        // 44100 * 2^48. A mantissa of at least 0.5 sets the top bit, which this format stores
        // explicitly.
        int exponent = 0;
        const auto mantissa = std::frexp (value, &exponent); // value = mantissa * 2^exponent, 0.5 <= m < 1
        const auto bits = (uint64_t) std::ldexp (mantissa, 64);
        out.writeShortBigEndian ((short) (16383 + exponent - 1));
        out.writeInt64BigEndian ((juce::int64) bits);
    }

    void writeFile (const juce::File& file, const juce::MemoryOutputStream& out)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData (out.getData(), out.getDataSize());
    }
} // namespace

float rampValue (int frame, int channel)
{
    return (float) rampInt (frame, channel) / 32768.0f;
}

juce::File writeWav (const juce::File& file, int numChannels, int numFrames, double sampleRate,
                     std::optional<Loop> loop)
{
    juce::MemoryOutputStream fmt, smpl, data, riff;

    fmt.writeShort (1);
    fmt.writeShort ((short) numChannels);
    fmt.writeInt ((int) sampleRate);
    // Bytes per second, then bytes per frame: 44100 Hz in stereo gives 176400 and 4. A fractional
    // sample rate is truncated here.
    fmt.writeInt ((int) sampleRate * numChannels * 2);
    fmt.writeShort ((short) (numChannels * 2));
    fmt.writeShort (16);

    for (int f = 0; f < numFrames; ++f)
        for (int c = 0; c < numChannels; ++c)
            data.writeShort (rampInt (f, c));

    // The form type belongs to the body, so the size of the outer RIFF chunk counts these four
    // bytes too.
    riff.write ("WAVE", 4);
    writeChunk (riff, "fmt ", fmt.getMemoryBlock(), false);
    if (loop)
    {
        // The period is in nanoseconds per sample and stays at the 44100 Hz figure whatever
        // sampleRate is.
        for (int v : { 0, 0, 22675, 60, 0, 0, 0, 1, 0 }) // maker, product, period, unity note, ..., one loop
            smpl.writeInt (v);
        for (int v : { 0, 0, loop->start, loop->end, 0, 0 }) // id, forward, start, end (inclusive), fraction, endless
            smpl.writeInt (v);
        writeChunk (riff, "smpl", smpl.getMemoryBlock(), false);
    }
    writeChunk (riff, "data", data.getMemoryBlock(), false);

    juce::MemoryOutputStream out;
    writeChunk (out, "RIFF", riff.getMemoryBlock(), false);
    writeFile (file, out);
    return file;
}

juce::File writeAiff (const juce::File& file, int numChannels, int numFrames, double sampleRate,
                      std::optional<Loop> loop)
{
    juce::MemoryOutputStream comm, mark, inst, ssnd, form;

    comm.writeShortBigEndian ((short) numChannels);
    comm.writeIntBigEndian (numFrames);
    comm.writeShortBigEndian (16);
    writeExtended (comm, sampleRate);

    // Offset and block size, both zero: the samples follow directly, without block alignment.
    ssnd.writeIntBigEndian (0);
    ssnd.writeIntBigEndian (0);
    for (int f = 0; f < numFrames; ++f)
        for (int c = 0; c < numChannels; ++c)
            ssnd.writeShortBigEndian (rampInt (f, c));

    form.write ("AIFF", 4);
    writeChunk (form, "COMM", comm.getMemoryBlock(), true);
    if (loop)
    {
        const auto writeMarker = [&mark] (short id, int position, const char* name)
        {
            mark.writeShortBigEndian (id);
            mark.writeIntBigEndian (position);
            const auto length = (int) strlen (name);
            mark.writeByte ((char) length);
            mark.write (name, (size_t) length);
            if ((length & 1) == 0)
                mark.writeByte (0); // count byte + text padded to even
        };
        // The marker count has to match the calls below.
        mark.writeShortBigEndian (2);
        // AIFF markers sit between frames, so a loop over frames 1000 to 4999 gets markers at 1000
        // and 5000. The ids 7 and 9 are what the INST chunk refers to.
        writeMarker (7, loop->start, "beg loop");
        writeMarker (9, loop->end + 1, "end loop");
        writeChunk (form, "MARK", mark.getMemoryBlock(), true);

        // Base note 60, no detune, notes 0 to 127, velocities 1 to 127.
        for (char v : { 60, 0, 0, 127, 1, 127 })
            inst.writeByte (v);
        inst.writeShortBigEndian (0);        // gain
        for (short v : { 1, 7, 9, 0, 0, 0 }) // sustain loop forward from marker 7 to 9; no release loop
            inst.writeShortBigEndian (v);
        writeChunk (form, "INST", inst.getMemoryBlock(), true);
    }
    writeChunk (form, "SSND", ssnd.getMemoryBlock(), true);

    juce::MemoryOutputStream out;
    writeChunk (out, "FORM", form.getMemoryBlock(), true);
    writeFile (file, out);
    return file;
}

juce::File writeFlac (const juce::File& file, int numChannels, int numFrames, double sampleRate)
{
    file.getParentDirectory().createDirectory();
    // A JUCE file output stream appends to an existing file, so an old one has to go first.
    file.deleteFile();

    juce::AudioBuffer<float> buffer (numChannels, numFrames);
    for (int c = 0; c < numChannels; ++c)
        for (int f = 0; f < numFrames; ++f)
            buffer.setSample (c, f, rampValue (f, c));

    juce::FlacAudioFormat flac;
    // The writer takes over the released stream. Its destruction at the end of this function
    // finishes the file, so the caller gets a closed one.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (file.createOutputStream().release(), sampleRate, (unsigned int) numChannels, 16, {}, 0));
    jassert (writer != nullptr); // the codec is part of the build
    writer->writeFromAudioSampleBuffer (buffer, 0, numFrames);
    return file;
}

} // namespace VQTestWaveFiles
