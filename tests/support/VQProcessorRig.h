#pragma once
#include "processor/VQAudioProcessor.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include <memory>
#include <utility>
#include <vector>

// A processor made the way a host makes one, with helpers to open presets and to play it block by
// block as a host's audio callback would. Create it after the test's VQTestFolders, so its settings
// and log stay in the test's scratch folder.
struct VQProcessorRig
{
    using TimedMessage = std::pair<double, juce::MidiMessage>; // seconds from the start

    VQProcessorRig();
    ~VQProcessorRig();

    // Opens the preset file as the user would and runs the message thread until the load has ended.
    testing::AssertionResult open (const juce::File& preset, int loadReason = 3);
    // Runs the message thread until no load is in progress any more.
    testing::AssertionResult waitForLoad (int timeoutMs = 10000);

    // Plays the events through processBlock for the given time, offline as a host's bounce; stereo.
    juce::AudioBuffer<float> render (const std::vector<TimedMessage>& events, double seconds,
                                     double sampleRate = 48000.0, int blockSize = 256);

    std::unique_ptr<VQAudioProcessor> owner;
    VQAudioProcessor& processor;
    VQFileManager& files;
    LoadStatus& status;
};

// Plays a processor block by block as a realtime host does (fixed block size, MIDI out enabled) and
// keeps what each block sent to MIDI out.
struct VQBlockPlayer
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    explicit VQBlockPlayer (VQAudioProcessor& processor);

    juce::AudioBuffer<float> play (std::initializer_list<std::pair<int, juce::MidiMessage>> events = {});
    // Whether the last block sent a note-on or note-off of that note.
    [[nodiscard]] bool sentNote (int note) const;

    VQAudioProcessor& processor;
    juce::MidiBuffer lastMidiOut;
};

// Holds the file manager's loader thread in a job of the test's own until it goes out of scope, so
// a test can act while a load's jobs wait behind it.
struct VQLoaderGate
{
    explicit VQLoaderGate (VQFileManager& files);
    ~VQLoaderGate();

    struct Events
    {
        juce::WaitableEvent entered, open;
    };
    // Shared with the job, which may still be inside wait() when the gate is gone.
    std::shared_ptr<Events> events = std::make_shared<Events>();
    JUCE_DECLARE_NON_COPYABLE (VQLoaderGate)
};

// Returns once the loader thread has run every job queued before the call.
void VQWaitForLoaderToReachHere (VQFileManager& files);
