/*
 * Drives the readers of presets, host states, samples, tunings and MIDI files with arbitrary
 * bytes. For most entries refused input counts as success, and false means that accepted input
 * broke a property; the tuning entries ignore a refusal and check the pitches anyway. Readers that
 * need a file get one from scratchFile, and the three sample formats share sampleFile. The table
 * in targets() ties names to entries, and findTarget searches it.
 */
#include "fuzz/VQFuzzEntries.h"

#include "engine/pipeline/VQOfflineRenderer.h"
#include "engine/streaming/VQSampleFolders.h"
#include "engine/streaming/VQWaveCacheFile.h"
#include "instrument/GlobalTuning.h"
#include "instrument/VQPresetDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>

#include <unistd.h>

namespace
{
// Inputs that must reach a reader as a file go through one scratch folder per process.
juce::File scratchFile (const juce::String& name, const std::uint8_t* data, std::size_t size)
{
    // Built on the first call and kept for the whole process; the process id in the name keeps
    // fuzzers running side by side out of each other's files.
    static const auto folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("vq_fuzz_" + juce::String ((int) ::getpid()));
        f.createDirectory();
        return f;
    }();
    auto file = folder.getChildFile (name);
    // A second call with the same name overwrites the first file, so a caller must be done with
    // one before asking for the next.
    file.replaceWithData (data, size);
    return file;
}

bool sampleFile (const char* name, const std::uint8_t* data, std::size_t size)
{
    const auto file = scratchFile (name, data, size);
    VQSampleFolders folders;
    folders.setPresetFolder (file.getParentDirectory());
    VQWaveCacheFile sample (folders, name);
    if (! sample.open (file))
        return true;

    // At most a second or so of audio: the readers' paths, not the file's length, are the point.
    juce::AudioBuffer<float> block (2, 4096);
    const auto frames = juce::jmin (sample.getLengthInSamples(), 1 << 16);
    // Starting 16 frames early and going on past the end makes reads straddle both ends: a file of
    // 100 frames gives one block, from -16 to 4079.
    for (int start = -16; start < frames + 16; start += block.getNumSamples())
        sample.read (block, 0, block.getNumSamples(), start);
    const auto loopStart = sample.getLoopStart(), loopEnd = sample.getLoopEnd();
    return loopStart >= 0 && loopEnd >= 0 && sample.getNumChannels() > 0;
}

bool pitchesAreFinite (GlobalTuning& tuning)
{
    for (int note = 0; note < 128; ++note)
        if (! std::isfinite (tuning.getAdjustedNote (note)))
            return false;
    return true;
}
} // namespace

bool VQFuzz::presetDocument (const std::uint8_t* data, std::size_t size)
{
    auto document = VQPresetDocument::parse (data, size);
    if (! document.ok() || ! (*document)->hasTagName ("Vantelmorrick"))
        return true;

    // Whatever was accepted must survive the way back as a host state.
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (**document, state);
    if (! VQPresetDocument::parseHostState (state.getData(), state.getSize()).ok())
        return false;

    VQOfflineRenderer::Options options;
    options.blockSize = 64;
    options.maxVoices = 4;
    options.mode = VQOfflineRenderer::EngineMode::stream;
    // The load's result is dropped because a refusal is allowed. Writing zero bytes to
    // preset.vqpreset merely yields the scratch folder to pass as the second argument.
    VQOfflineRenderer renderer (options);
    (void) renderer.loadPreset (juce::ValueTree::fromXml (**document),
                                scratchFile ("preset.vqpreset", data, 0).getParentDirectory());
    return true;
}

bool VQFuzz::hostState (const std::uint8_t* data, std::size_t size)
{
    auto document = VQPresetDocument::parseHostState (data, size);
    if (! document.ok())
        return true;
    // The state goes through a ValueTree before it is written again, so the check covers that
    // conversion too, not just the binary form.
    const auto tree = juce::ValueTree::fromXml (**document);
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), state);
    return VQPresetDocument::parseHostState (state.getData(), state.getSize()).ok();
}

bool VQFuzz::wavFile (const std::uint8_t* data, std::size_t size)
{
    return sampleFile ("fuzz.wav", data, size);
}

bool VQFuzz::aiffFile (const std::uint8_t* data, std::size_t size)
{
    return sampleFile ("fuzz.aif", data, size);
}

bool VQFuzz::flacFile (const std::uint8_t* data, std::size_t size)
{
    return sampleFile ("fuzz.flac", data, size);
}

bool VQFuzz::scaleFile (const std::uint8_t* data, std::size_t size)
{
    // The read's result is ignored: even after a refused file the tuning must still give a finite
    // pitch for notes 0 to 127.
    GlobalTuning tuning;
    (void) tuning.readSCLUrl (juce::URL (scratchFile ("fuzz.scl", data, size)));
    return pitchesAreFinite (tuning);
}

bool VQFuzz::keyboardMappingFile (const std::uint8_t* data, std::size_t size)
{
    GlobalTuning tuning;
    (void) tuning.readKBMFile (juce::URL (scratchFile ("fuzz.kbm", data, size)));
    return pitchesAreFinite (tuning);
}

bool VQFuzz::midiFile (const std::uint8_t* data, std::size_t size)
{
    const auto events = VQOfflineRenderer::readMidiFile (scratchFile ("fuzz.mid", data, size));
    if (! events.ok())
        return true;
    const auto seconds = events->getNumEvents() > 0 ? events->getEndTime() : 0.0;
    // Tested before the length limit because a NaN compares false with 30.0 and would go on to the
    // rendering.
    if (! std::isfinite (seconds))
        return false;
    if (seconds > 30.0)
        return true; // the length limit is the render command's; cutting into blocks is the point here

    int previous = -1;
    bool ordered = true;
    (void) VQOfflineRenderer::renderInBlocks (*events, 0.0, 8000.0, 256, 2,
                                              [&] (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
                                              {
                                                  // Positions count from the start of a block, so the
                                                  // last block's final position must not carry over;
                                                  // -1 lets position 0 pass.
                                                  previous = -1;
                                                  for (const auto metadata : midi)
                                                  {
                                                      // Equal positions are fine, a smaller one is not,
                                                      // and once false the flag stays false through later
                                                      // blocks: 0, 5, 5 passes, 0, 5, 3 fails.
                                                      ordered = ordered && metadata.samplePosition >= previous;
                                                      previous = metadata.samplePosition;
                                                  }
                                              });
    return ordered;
}

const std::vector<VQFuzz::Target>& VQFuzz::targets()
{
    // Static, so the pointers findTarget hands out stay valid until the program ends.
    static const std::vector<Target> all{
        { "preset", presetDocument },   { "hoststate", hostState }, { "wav", wavFile },
        { "aiff", aiffFile },           { "flac", flacFile },       { "scl", scaleFile },
        { "kbm", keyboardMappingFile }, { "midi", midiFile },
    };
    return all;
}

const VQFuzz::Target* VQFuzz::findTarget (const char* name)
{
    for (const auto& t : targets())
        if (std::strcmp (t.name, name) == 0)
            return &t;
    return nullptr;
}
