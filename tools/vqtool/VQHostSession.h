#pragma once
#include "processor/VQAudioProcessor.h"

#include <functional>
#include <memory>

// Plays VQAudioProcessor the way a host does, for the vqtool commands that need the whole program:
// the process's main thread runs the message loop (timers, posted steps, the start-up delay), while
// the command runs on a host thread of its own, which is also the audio thread.
namespace VQHostSession
{
// Runs hostBody on the host thread and the message loop here until it returns; its result.
// Call once per process, from the main thread.
int run (std::function<int()> hostBody);

// From the host thread: runs fn on the message thread and waits for it.
void callOnMessageThread (const std::function<void()>& fn);

// The most players the engine takes.
constexpr int maxVoices = 500;

struct Settings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    int numChannels = 2; // 2 + 2 per auxiliary output in use
    bool offline = true; // streamed zones wait for the disk
    int maxVoices = 100; // 0: as the user's settings say
    enum class Mode
    {
        memory,
        stream,
        automatic
    } mode = Mode::automatic;
};

// Message thread: a processor from the plug-in factory with the outputs, the engine mode and the
// preparation a host session would give it.
std::unique_ptr<VQAudioProcessor> createProcessor (const Settings& settings);

// What a host would have saved after the user opened the preset file: its document with the
// instance's name, URLs and sample folder. Empty, with the reason, when the file holds no preset.
juce::MemoryBlock makeHostState (const juce::File& presetFile, juce::String& error);

// Host thread: renders silent blocks in real time, as a host does while it waits, until the
// processor has finished a load; false after timeoutMs.
bool waitForLoad (VQAudioProcessor& processor, const Settings& settings, int timeoutMs);
} // namespace VQHostSession
