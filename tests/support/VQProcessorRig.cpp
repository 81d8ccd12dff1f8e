/*
 * Drives a real processor from a test: presets load while the test pumps the message thread, and
 * audio comes from calling processBlock directly. The rig renders a whole timed sequence into one
 * buffer, whereas the block player advances one fixed block per call and keeps its MIDI. The gate
 * and the wait helper both queue jobs on the sample loading thread, and rely on it running them in
 * order.
 */
#include "support/VQProcessorRig.h"

#include "support/VQMessageLoop.h"

#include <cmath>

namespace
{
VQAudioProcessor* makeProcessor()
{
    auto* created = dynamic_cast<VQAudioProcessor*> (createPluginFilter());
    jassert (created != nullptr); // the factory makes this project's processor
    return created;
}
} // namespace

// The references are bound through owner, so owner must stay declared before them: members
// initialise in declaration order.
VQProcessorRig::VQProcessorRig()
    : owner (makeProcessor())
    , processor (*owner)
    , files (processor.getFileManager())
    , status (files.loadStatus)
{
}

VQProcessorRig::~VQProcessorRig() = default;

testing::AssertionResult VQProcessorRig::open (const juce::File& preset, int loadReason)
{
    const juce::URL url (preset);
    if (! files.loadPresetFromUrl (url, url, {}, false, loadReason).loaded)
        return testing::AssertionFailure() << "the preset was not accepted: " << preset.getFullPathName();
    // Acceptance alone does not mean the samples are in, so success is reported only after the
    // loading flag clears.
    return waitForLoad();
}

testing::AssertionResult VQProcessorRig::waitForLoad (int timeoutMs)
{
    if (VQRunMessageLoopUntil ([this] { return ! status.loading.load(); }, timeoutMs))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "still loading after " << timeoutMs << " ms, " << status.loadedSamples.load()
                                       << " of " << status.totalSamples.load() << " samples in";
}

juce::AudioBuffer<float> VQProcessorRig::render (const std::vector<TimedMessage>& events, double seconds,
                                                 double sampleRate, int blockSize)
{
    // Faster than real time, as a host's bounce: streamed zones must wait for the disk.
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, blockSize);
    // Rounded up, so a fractional last sample is still rendered. Half a second at 48000 Hz is
    // 24000 samples: 93 blocks of 256, then one of 192.
    const auto total = (int) std::ceil (seconds * sampleRate);
    juce::AudioBuffer<float> out (2, total);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, total - start);
        block.setSize (2, n, false, false, true);
        midi.clear();
        // The whole list is scanned for each block, so events need not be sorted by time. At 48000
        // Hz an event at 0.01 s is sample 480, which lands in the block starting at 256 with
        // offset 224. Events at or past the end are not played.
        for (const auto& [time, message] : events)
            if (const auto position = (int) std::llround (time * sampleRate); position >= start && position < start + n)
                midi.addEvent (message, position - start);
        processor.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, block, ch, 0, n);
    }
    return out;
}

VQLoaderGate::VQLoaderGate (VQFileManager& files)
{
    files.getSampleLoadingThread().addTask (
        [shared = events]
        {
            shared->entered.signal();
            shared->open.wait();
        });
    // Returning only once the job is running guarantees that whatever the test queues next waits
    // behind it.
    events->entered.wait();
}

VQLoaderGate::~VQLoaderGate()
{
    // Lets the job finish but does not wait for it.
    events->open.signal();
}

void VQWaitForLoaderToReachHere (VQFileManager& files)
{
    // Shared with the job so the event outlives this function's return while signal() is
    // finishing. The wait has no timeout: calling this while a VQLoaderGate holds the same loader
    // would block forever.
    auto reached = std::make_shared<juce::WaitableEvent>();
    files.getSampleLoadingThread().addTask ([reached] { reached->signal(); });
    reached->wait();
}

VQBlockPlayer::VQBlockPlayer (VQAudioProcessor& p)
    : processor (p)
{
    processor.setNonRealtime (true);
    processor.enableMidiOutputForThisSession();
    processor.prepareToPlay (sampleRate, blockSize);
}

juce::AudioBuffer<float> VQBlockPlayer::play (std::initializer_list<std::pair<int, juce::MidiMessage>> events)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (const auto& [offset, message] : events)
        midi.addEvent (message, offset);
    processor.processBlock (block, midi);
    // processBlock hands its MIDI output back in the buffer that carried the input, so the copy is
    // taken after the call.
    lastMidiOut = midi;
    return block;
}

bool VQBlockPlayer::sentNote (int note) const
{
    for (const auto m : lastMidiOut)
        if (m.getMessage().isNoteOnOrOff() && m.getMessage().getNoteNumber() == note)
            return true;
    return false;
}
