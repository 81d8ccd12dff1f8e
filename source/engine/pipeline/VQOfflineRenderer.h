#pragma once
#include "foundation/VQResult.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

class GlobalTuning;
class VQMPESampler;
class VQInstrument;
struct VQEngineStatus;

// Plays MIDI through a preset offline with the engine the plug-in uses: the instrument model, its
// groups, zones and sample files, and the sampler. Every sample is loaded at once on the calling
// thread and streaming reads wait for the disk, so a render is exact and the same every time.
// vqtool's render and bench commands and the engine's render tests use it. Message thread.
class VQOfflineRenderer
{
public:
    enum class EngineMode
    {
        memory,
        stream,
        automatic
    };

    struct Options
    {
        double sampleRate = 48000.0;
        int blockSize = 512;
        EngineMode mode = EngineMode::automatic;
        int numChannels = 2; // more than 2 carries the auxiliary outputs, two channels each
        int maxVoices = 100;
    };

    explicit VQOfflineRenderer (Options options);
    ~VQOfflineRenderer();

    // Builds the preset and loads its samples; sample paths resolve against presetFolder. Zones
    // whose sample is missing stay silent and are listed in the result's message.
    juce::Result loadPreset (const juce::ValueTree& preset, const juce::File& presetFolder);
    juce::Result loadPresetFile (const juce::File& presetFile);
    // The sample paths of the last load that did not open.
    [[nodiscard]] const juce::StringArray& getMissingSamples() const noexcept { return missingSamples; }

    // Renders the events (timestamps in seconds), then tailSeconds more.
    [[nodiscard]] juce::AudioBuffer<float> render (const juce::MidiMessageSequence& events, double tailSeconds);
    // The same timeline for any block renderer (a whole processor, say): the events cut into blocks
    // of blockSize frames, each rendered into a buffer of its own length, then tailSeconds more. The
    // timeline before the tail lasts until the last event or endSeconds, whichever is later.
    using BlockRenderer = std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)>;
    [[nodiscard]] static juce::AudioBuffer<float> renderInBlocks (const juce::MidiMessageSequence& events,
                                                                  double tailSeconds, double sampleRate, int blockSize,
                                                                  int numChannels, const BlockRenderer& renderOneBlock,
                                                                  double endSeconds = 0.0);
    // Renders one block of buffer.getNumSamples() samples, as a host's audio callback would: the
    // buffer is cleared first.
    void renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);

    // Renders longer than this are refused: the whole result is held in memory.
    static constexpr double maxRenderSeconds = 4.0 * 3600.0;

    // The events of every track of a standard MIDI file, timestamps in seconds, meta events dropped.
    // A file whose times are not finite (a division of 0 ticks) is refused.
    [[nodiscard]] static VQResult<juce::MidiMessageSequence> readMidiFile (const juce::File& file);
    // As readMidiFile, and where the file ends: the latest end of track or event of any track, in
    // seconds (a file of meta events only still has a length).
    struct MidiFileContents
    {
        juce::MidiMessageSequence events;
        double endSeconds = 0.0;
    };
    [[nodiscard]] static VQResult<MidiFileContents> readMidiFileWithEnd (const juce::File& file);
    // 32-bit float WAV, written to a temporary file beside the target and renamed over it; a target
    // that exists and is not a regular file is refused.
    [[nodiscard]] static juce::Result writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio,
                                                double sampleRate);

    // A standard MIDI file of one track whose ticks are samples: the events' timestamps are sample
    // positions, and the file's division and tempo make one tick last exactly one sample at the
    // rate. Written like writeWav.
    [[nodiscard]] static juce::Result writeMidiFile (const juce::File& file, const juce::MidiMessageSequence& events,
                                                     double sampleRate);

    [[nodiscard]] const Options& getOptions() const noexcept { return options; }
    VQMPESampler& getSampler() noexcept;
    VQInstrument& getInstrument() noexcept;
    GlobalTuning& getTuning() noexcept;
    [[nodiscard]] const VQEngineStatus& getEngineStatus() const noexcept;

private:
    struct Engine;

    Options options;
    std::unique_ptr<Engine> engine;
    juce::StringArray missingSamples;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQOfflineRenderer)
};
