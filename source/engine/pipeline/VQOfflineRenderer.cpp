/*
 * Builds an engine around a copy of a preset, opens the zones' samples on the calling thread, then
 * turns a MIDI sequence into audio block by block. A load has to come first: the accessors reach
 * into the engine it makes, and renderBlock gives silence without one. render passes its events to
 * renderInBlocks, which cuts the timeline into blocks and calls back into renderBlock. The file
 * helpers need no engine: the readers yield timestamps in seconds, as render takes them, while
 * writeMidiFile expects them in samples. Both writers fill a temporary file first and replace the
 * target last.
 */
#include "engine/pipeline/VQOfflineRenderer.h"

#include <numeric>

#include "engine/pipeline/VQEngine.h"
#include "engine/pipeline/VQEngineStatus.h"
#include "engine/streaming/VQSampleFolders.h"
#include "engine/voices/VQMPESampler.h"
#include "engine/zones/VQSamplerSound.h"
#include "engine/zones/VQZoneContext.h"
#include "foundation/VQIdentifiers.h"
#include "instrument/GlobalTuning.h"
#include "instrument/VQFolderPathResolver.h"
#include "instrument/VQInstrument.h"
#include "instrument/VQPresetDocument.h"

#include "foundation/VQInputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// MidiBuffer::addEvent looks for its place from the start, so a block of 100k events took
// quadratic time. Events come here in time order: appended in the buffer's own layout (position,
// size, bytes) they stay sorted.
void appendInOrder (juce::MidiBuffer& midi, const juce::MidiMessage& message, int position)
{
    const auto size = message.getRawDataSize();
    if (size <= 0 || size > std::numeric_limits<juce::uint16>::max())
        return;
    const auto header = sizeof (juce::int32) + sizeof (juce::uint16);
    const auto at = midi.data.size();
    // Six header bytes go before the message, so a 3-byte note-on grows the data by 9. The insert
    // may move the storage, so the write pointer is taken only after it.
    midi.data.insertMultiple (at, 0, (int) header + size);
    auto* p = midi.data.getRawDataPointer() + at;
    const auto samplePosition = (juce::int32) position;
    const auto bytes = (juce::uint16) size;
    std::memcpy (p, &samplePosition, sizeof (samplePosition));
    std::memcpy (p + sizeof (samplePosition), &bytes, sizeof (bytes));
    std::memcpy (p + header, message.getRawData(), (size_t) size);
}
} // namespace

// The engine over a copy of the preset; path texts resolve beside the preset, then in its absolute
// sample folder, as a load resolves them.
struct VQOfflineRenderer::Engine
{
    Engine (juce::ValueTree presetTree, const juce::File& presetFolder, const juce::File& sampleBaseFolder)
        : preset (std::move (presetTree))
        , parts (preset, nullptr,
                 [presetFolder, sampleBaseFolder] (const VQSampleFolders&)
                 { return std::make_unique<VQFolderPathResolver> (presetFolder, sampleBaseFolder); })
    {
    }

    // Declared before parts, which is built on this tree and so has to be destroyed before it. The
    // references below bind to members of parts and need it constructed first.
    juce::ValueTree preset;
    VQEngine parts;
    VQSampleFolders& folders = parts.folders;
    VQZoneContext& context = parts.zoneContext;
    VQInstrument& instrument = parts.instrument;
    VQEngineStatus& status = parts.status;
    GlobalTuning& tuning = parts.tuning;
    VQMPESampler& sampler = parts.sampler;
};

VQOfflineRenderer::VQOfflineRenderer (Options o)
    : options (o)
{
    // render passes these on to renderInBlocks, whose loop steps by blockSize and would never end
    // with 0.
    options.numChannels = juce::jmax (2, options.numChannels);
    options.blockSize = juce::jmax (1, options.blockSize);
}

VQOfflineRenderer::~VQOfflineRenderer() = default;

VQMPESampler& VQOfflineRenderer::getSampler() noexcept
{
    jassert (engine != nullptr); // load a preset first
    return engine->sampler;
}

VQInstrument& VQOfflineRenderer::getInstrument() noexcept
{
    jassert (engine != nullptr); // load a preset first
    return engine->instrument;
}

GlobalTuning& VQOfflineRenderer::getTuning() noexcept
{
    jassert (engine != nullptr); // load a preset first
    return engine->tuning;
}

const VQEngineStatus& VQOfflineRenderer::getEngineStatus() const noexcept
{
    jassert (engine != nullptr); // load a preset first
    return engine->status;
}

juce::Result VQOfflineRenderer::loadPresetFile (const juce::File& presetFile)
{
    // A file that cannot be read returns before loadPreset, so the engine of an earlier load stays
    // usable.
    const auto read = VQPresetDocument::readPresetFile (presetFile);
    if (! read.ok())
        return juce::Result::fail (read.errorMessage());
    return loadPreset (juce::ValueTree::fromXml (**read), presetFile.getParentDirectory());
}

juce::Result VQOfflineRenderer::loadPreset (const juce::ValueTree& presetTree, const juce::File& presetFolder)
{
    // The old engine goes before the new one is built, so references obtained from getSampler,
    // getInstrument, getTuning or getEngineStatus end here, whatever the outcome of this load.
    engine.reset();
    missingSamples.clear();
    const auto samplePath = presetTree[VQIds::sysSamplePath].toString();
    // Only an absolute path counts as a sample folder; a relative or empty one leaves sampleBase
    // as the empty File, and setSampleBaseFolder is skipped.
    const auto sampleBase = juce::File::isAbsolutePath (samplePath) ? juce::File (samplePath) : juce::File();
    engine = std::make_unique<Engine> (presetTree.createCopy(), presetFolder, sampleBase);
    auto& e = *engine;

    e.folders.setPresetFolder (presetFolder);
    e.folders.setPresetFileFolder (presetFolder);
    if (sampleBase != juce::File())
        e.folders.setSampleBaseFolder (sampleBase);
    e.folders.setStateTree (e.preset);

    auto& sampler = e.sampler;
    sampler.setMaxVoices (juce::jlimit (1, 500, options.maxVoices));
    sampler.setAutoEngineMode (options.mode == EngineMode::automatic);
    if (options.mode != EngineMode::automatic)
        sampler.setEngineMode (options.mode == EngineMode::memory ? VQMPESampler::memoryMode
                                                                  : VQMPESampler::streamingMode);
    sampler.setOfflineRendering (true);
    sampler.prepareToPlay (options.sampleRate, options.blockSize);

    e.instrument.cacheChildren();
    e.instrument.loadFromTree (e.preset);

    // What the sample-loading jobs do, one zone after the other on this thread.
    juce::StringArray problems;
    for (const auto& zone : e.context.getPendingZones())
    {
        zone->applyProperty (VQIds::path, true);
        zone->flushPendingReload();
        const auto file = zone->getWaveFile();
        if (file != nullptr && file->isOpen())
        {
            // A zone the sampler turns down is reported but still leaves the pending list; a zone
            // whose file did not open stays on it.
            if (const auto added = sampler.addSound (zone); added.failed())
                problems.add (added.getErrorMessage());
            e.context.removePendingZone (*zone);
        }
        else
        {
            missingSamples.add (zone->getSampleTree()[VQIds::path].toString());
        }
    }

    sampler.applyPendingEngineChanges();
    sampler.rebuildEffectsAndModulation();
    sampler.prepareToPlay (options.sampleRate, options.blockSize);

    // A failed result does not mean there is no engine: it stays loaded, and the zones that did
    // open can be rendered.
    if (! missingSamples.isEmpty())
        problems.add ("Missing samples: " + missingSamples.joinIntoString (", "));
    return problems.isEmpty() ? juce::Result::ok() : juce::Result::fail (problems.joinIntoString ("\n"));
}

void VQOfflineRenderer::renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    buffer.clear();
    if (engine != nullptr)
        engine->sampler.renderBlock (buffer, midi, buffer.getNumSamples());
}

juce::AudioBuffer<float> VQOfflineRenderer::render (const juce::MidiMessageSequence& events, double tailSeconds)
{
    return renderInBlocks (events, tailSeconds, options.sampleRate, options.blockSize, options.numChannels,
                           [this] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                           { renderBlock (buffer, midi); });
}

juce::AudioBuffer<float> VQOfflineRenderer::renderInBlocks (const juce::MidiMessageSequence& events, double tailSeconds,
                                                            double sampleRate, int blockSize, int numChannels,
                                                            const BlockRenderer& renderOneBlock, double endSeconds)
{
    const auto lastEvent = juce::jmax (events.getNumEvents() > 0 ? events.getEndTime() : 0.0,
                                       std::isfinite (endSeconds) ? endSeconds : 0.0);
    // With the last event at 2.0 s and a tail of 1.5 s this is 3.5 s, or 168000 frames at 48000
    // Hz. A timeline longer than maxRenderSeconds is cut there, and a negative tail counts as 0.
    const auto seconds = juce::jlimit (0.0, maxRenderSeconds, lastEvent + juce::jmax (0.0, tailSeconds));
    // Four hours at 192000 Hz would be 2764800000 frames, more than an int holds, so the limit is
    // applied in double before the cast.
    const auto total = (int) juce::jmin (std::ceil (seconds * sampleRate), (double) std::numeric_limits<int>::max());

    juce::AudioBuffer<float> out (numChannels, total);
    out.clear();
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    // Runs on across the blocks, so no event is handed out twice; this needs the events in time
    // order.
    int next = 0;
    for (int start = 0; start < total; start += blockSize)
    {
        // The last block may be shorter: 168000 frames in blocks of 512 make 328 full ones and one
        // of 64.
        const auto n = juce::jmin (blockSize, total - start);
        midi.clear();
        for (; next < events.getNumEvents(); ++next)
        {
            const auto& message = events.getEventPointer (next)->message;
            // An event at 0.5 s and 48000 Hz lands on frame 24000; in the block starting at 23552
            // that is position 448. A negative timestamp is played at position 0 of the first
            // block.
            const auto position = (int) std::llround (message.getTimeStamp() * sampleRate);
            if (position >= start + n)
                break;
            appendInOrder (midi, message, juce::jmax (0, position - start));
        }

        // A shorter last block reuses the first allocation, and old samples are not cleared, so
        // renderOneBlock has to clear or overwrite the buffer itself, as renderBlock does.
        block.setSize (numChannels, n, false, false, true);
        renderOneBlock (block, midi);
        for (int ch = 0; ch < numChannels; ++ch)
            out.copyFrom (ch, start, block, ch, 0, n);
    }
    return out;
}

VQResult<juce::MidiMessageSequence> VQOfflineRenderer::readMidiFile (const juce::File& file)
{
    auto contents = readMidiFileWithEnd (file);
    if (! contents.ok())
        return VQError (contents.errorMessage());
    return std::move (contents->events);
}

VQResult<VQOfflineRenderer::MidiFileContents> VQOfflineRenderer::readMidiFileWithEnd (const juce::File& file)
{
    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return VQError ("Cannot open MIDI file " + file.getFullPathName().quoted());

    juce::MidiFile midiFile;
    if (! midiFile.readFrom (stream))
        return VQError (file.getFileName().quoted() + " is not a standard MIDI file");
    // Checked before the conversion, which would have nothing to divide by. The loop after it
    // catches the other kind, an SMPTE division (a negative value) with 0 ticks per frame, by
    // times that come out infinite or NaN.
    if (midiFile.getTimeFormat() == 0)
        return VQError (file.getFileName().quoted() + " has a time division that gives no times (0 ticks per beat)");
    // Has to run while the tempo meta events are still in the tracks, as they set the length of a
    // tick; they are left out only when the events are copied below.
    midiFile.convertTimestampTicksToSeconds();
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        if (const auto* track = midiFile.getTrack (t))
            for (const auto* event : *track)
                if (! std::isfinite (event->message.getTimeStamp()))
                    return VQError (file.getFileName().quoted() +
                                    " has a time division that gives no times (0 ticks per beat or frame)");

    MidiFileContents contents;
    auto& all = contents.events;
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        if (const auto* track = midiFile.getTrack (t))
            for (const auto* event : *track)
            {
                // Taken before meta events are left out, so an end-of-track marker at 4.0 s after
                // a last note-off at 3.5 s gives 4.0.
                contents.endSeconds = juce::jmax (contents.endSeconds, event->message.getTimeStamp());
                if (! event->message.isMetaEvent())
                    all.addEvent (event->message);
            }
    all.sort();
    all.updateMatchedPairs();
    return contents;
}

juce::Result VQOfflineRenderer::writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio,
                                          double sampleRate)
{
    // Never delete what the path names: a device or folder there stays; a file is replaced only by
    // a complete new one.
    if (file.exists())
        if (const auto regular = VQInputFile::checkRegularFile (file); regular.failed())
            return juce::Result::fail ("Cannot write " + file.getFullPathName().quoted() + ": " +
                                       regular.getErrorMessage());

    // Its destructor deletes the temporary file, so a return before the overwrite leaves the
    // target untouched and no partial file behind.
    juce::TemporaryFile temporary (file);
    std::unique_ptr<juce::OutputStream> stream (temporary.getFile().createOutputStream());
    if (stream == nullptr)
        return juce::Result::fail ("Cannot write " + file.getFullPathName().quoted());

    juce::WavAudioFormat wav;
    // createWriterFor takes over the stream only when it returns a writer; on null the unique_ptr
    // still owns and frees it, which is why release waits until after the check.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return juce::Result::fail ("Cannot write a WAV file with " + juce::String (audio.getNumChannels()) +
                                   " channels at " + juce::String (sampleRate) + " Hz");
    stream.release(); // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return juce::Result::fail ("Writing " + file.getFullPathName().quoted() + " failed");
    // The writer's destructor completes the WAV header and closes the file; replacing the target
    // earlier would put an unfinished file in place.
    writer.reset();
    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace " + file.getFullPathName().quoted());
    return juce::Result::ok();
}

// Ticks per quarter note and microseconds per quarter note with one tick = one sample: the division
// fits 15 bits and the tempo 24 bits, as the file format asks.
juce::Result VQOfflineRenderer::writeMidiFile (const juce::File& file, const juce::MidiMessageSequence& events,
                                               double sampleRate)
{
    const auto rate = (int64_t) std::llround (sampleRate);
    if (rate <= 0 || ! juce::exactlyEqual ((double) rate, sampleRate))
        return juce::Result::fail ("MIDI files are written at whole-hertz sample rates only");
    // Division and tempo must keep the ratio of rate to 1000000. At 48000 Hz the gcd is 8000,
    // which leaves 6 ticks and 125 microseconds; scale is then 5461, giving 32766 ticks in 682625
    // microseconds, still 48000 ticks a second.
    const auto gcd = std::gcd (rate, (int64_t) 1000000);
    auto ticksPerQuarter = rate / gcd, microsPerQuarter = (int64_t) 1000000 / gcd;
    if (ticksPerQuarter > 0x7fff)
        return juce::Result::fail ("No MIDI file division counts samples at " + juce::String (rate) + " Hz");
    const auto scale =
        juce::jmin (0x7fff / ticksPerQuarter, (int64_t) 0xffffff / juce::jmax ((int64_t) 1, microsPerQuarter));
    ticksPerQuarter *= juce::jmax ((int64_t) 1, scale);
    microsPerQuarter *= juce::jmax ((int64_t) 1, scale);

    if (file.exists())
        if (const auto regular = VQInputFile::checkRegularFile (file); regular.failed())
            return juce::Result::fail ("Cannot write " + file.getFullPathName().quoted() + ": " +
                                       regular.getErrorMessage());

    juce::MidiMessageSequence track;
    // A file without a tempo event plays at 500000 microseconds per quarter note, which would
    // break the tick length. Added first, it stays ahead of events at position 0.
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) microsPerQuarter), 0.0);
    track.addSequence (events, 0.0);
    track.updateMatchedPairs();
    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote ((int) ticksPerQuarter);
    midiFile.addTrack (track);

    juce::TemporaryFile temporary (file);
    {
        // This scope closes the stream before the swap, so the file is fully written and no longer
        // open when it replaces the target.
        std::unique_ptr<juce::OutputStream> stream (temporary.getFile().createOutputStream());
        if (stream == nullptr || ! midiFile.writeTo (*stream))
            return juce::Result::fail ("Cannot write " + file.getFullPathName().quoted());
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace " + file.getFullPathName().quoted());
    return juce::Result::ok();
}
