#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

class VQAudioProcessor;

// Stands in until the main window exists: the preset's name, how its load is going, the output level,
// and a keyboard that the mouse and the computer keyboard play. Message thread.
class VQPlaceholderEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit VQPlaceholderEditor (VQAudioProcessor& processor);
    ~VQPlaceholderEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

private:
    void timerCallback() override;
    [[nodiscard]] juce::String describeLoad() const;

    VQAudioProcessor& processor;
    juce::MidiKeyboardComponent keyboard;
    bool firstTick = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQPlaceholderEditor)
};
