#pragma once
#include <juce_events/juce_events.h>

#include "instrument/VQBindingApplication.h"
#include "processor/VQFileManager.h"

class VQInstrument;
class VQMidiPreprocessor;

// The message thread's side of bindings fired by MIDI and of note sequences: makes the tree writes
// the audio thread queued (a timer drains the queue in order), hands sequence starts and stops of
// bindings fired by performance controls to the audio thread, and clears every sequence player
// when a preset has been loaded. Message thread only.
class VQMidiBindingHost final : public VQBindingApplication::SequenceHost,
                                private VQFileManager::Listener,
                                private juce::Timer
{
public:
    VQMidiBindingHost (VQInstrument& instrument, VQMidiPreprocessor& stage, VQFileManager& files);
    ~VQMidiBindingHost() override;

    // Makes every queued write now (tests, and the timer).
    void drainQueuedWrites();

    void startSequence (const VQBindingFields& binding, const VQSequenceTrigger& trigger,
                        const juce::String& name) override;
    void stopAllSequences() override;

private:
    void presetLoaded() override;
    void timerCallback() override;

    static constexpr int drainIntervalMs = 20;

    VQInstrument& instrument;
    VQMidiPreprocessor& stage;
    VQFileManager& files;
};
