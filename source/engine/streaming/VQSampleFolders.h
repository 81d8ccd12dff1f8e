#pragma once
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

// The folders a preset's relative sample paths are looked up in: the preset's own folder, the
// sample base folder and the folder of the preset file the preset's URL names. The file manager
// sets them on the message thread; sample files read them on the sample-loading thread.
//
// A sample found under some folder makes that folder the sample base folder, and the preset tree
// records it as `_samplePath` so later files and a restored host state look there first. The tree
// is only touched on the message thread: a change made on another thread is posted there. The
// write is bookkeeping, not a user edit, so it goes past the undo manager.
class VQSampleFolders : private juce::AsyncUpdater
{
public:
    VQSampleFolders();
    ~VQSampleFolders() override;

    // Message thread. The root of the processor's state tree, where `_samplePath` is kept.
    void setStateTree (juce::ValueTree stateRoot);

    // Any thread.
    void setPresetFolder (const juce::File& folder);
    void setPresetFileFolder (const juce::File& folder);
    void setSampleBaseFolder (const juce::File& folder);

    [[nodiscard]] juce::File getPresetFolder() const;
    [[nodiscard]] juce::File getSampleBaseFolder() const;
    [[nodiscard]] juce::File getPresetFileFolder() const;

    // Message thread: applies a posted `_samplePath` write now (tests, and before saving a state).
    void flushTreeWrite();

private:
    void handleAsyncUpdate() override;
    void writeSamplePath();

    mutable juce::CriticalSection lock; // guards the three folders; never held across I/O
    juce::File presetFolder;
    juce::File sampleBaseFolder;
    juce::File presetFileFolder;
    juce::ValueTree stateTree; // message thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQSampleFolders)
};
