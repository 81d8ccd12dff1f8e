#pragma once
#include "engine/pipeline/VQOfflineRenderer.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Presets written in a test with the sounds they play, rendered offline through the engine and
// measured: the shared fixture of the engine's render tests.
namespace VQTestRender
{
inline constexpr double rate = 48000.0;

// A zone that sounds at once at full level and stops quickly on note-off.
inline constexpr const char* gate = R"(attack="0" decay="0" sustain="1" release="0.01")";

struct Event
{
    double seconds;
    juce::MidiMessage message;
};

inline double noteHz (double note)
{
    return 440.0 * std::exp2 ((note - 69.0) / 12.0);
}

inline juce::MidiMessage on (int note, int velocity = 100, int channel = 1)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}
inline juce::MidiMessage off (int note, int channel = 1)
{
    return juce::MidiMessage::noteOff (channel, note);
}

inline juce::AudioBuffer<float> play (VQOfflineRenderer& renderer, std::initializer_list<Event> events,
                                      double tailSeconds)
{
    juce::MidiMessageSequence sequence;
    for (const auto& e : events)
        sequence.addEvent (juce::MidiMessage (e.message, e.seconds));
    sequence.sort();
    return renderer.render (sequence, tailSeconds);
}

inline int frames (double seconds)
{
    return (int) (seconds * rate);
}

inline const float* at (const juce::AudioBuffer<float>& audio, int channel, double seconds)
{
    return audio.getReadPointer (channel, frames (seconds));
}

// Pitch of a window of the left channel.
inline double pitch (const juce::AudioBuffer<float>& audio, double from, double to)
{
    return VQTestAudio::frequencyOf (at (audio, 0, from), frames (to - from), rate);
}

inline double level (const juce::AudioBuffer<float>& audio, int channel, double from, double to)
{
    return VQTestAudio::rms (at (audio, channel, from), frames (to - from));
}

// Level of one tone in a window of the left channel.
inline double tone (const juce::AudioBuffer<float>& audio, double hz, double from, double to)
{
    return VQTestAudio::toneLevel (at (audio, 0, from), frames (to - from), hz, rate);
}

struct Fixture : ::testing::Test
{
    // A sine sample of `seconds` at `hz`; a zone with rootNote 69 plays it at its own pitch.
    juce::String sineFile (const juce::String& name, double hz, double seconds = 2.0)
    {
        VQTestAudio::writeWav (folder.getChildFile (name), VQTestAudio::sine (hz, rate, frames (seconds)), rate);
        return name;
    }

    std::unique_ptr<VQOfflineRenderer> load (const juce::String& body,
                                             VQOfflineRenderer::EngineMode mode = VQOfflineRenderer::EngineMode::memory,
                                             int numChannels = 2, int maxVoices = 100, int blockSize = 512)
    {
        VQOfflineRenderer::Options options;
        options.sampleRate = rate;
        options.blockSize = blockSize;
        options.mode = mode;
        options.numChannels = numChannels;
        options.maxVoices = maxVoices;
        auto renderer = std::make_unique<VQOfflineRenderer> (options);
        const auto preset = juce::ValueTree::fromXml ("<Vantelmorrick>" + body + "</Vantelmorrick>");
        EXPECT_TRUE (preset.isValid()) << body;
        const auto loaded = renderer->loadPreset (preset, folder);
        EXPECT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
        return renderer;
    }

    VQTestFolders scratch;
    const juce::File folder = scratch.root;
};
} // namespace VQTestRender
