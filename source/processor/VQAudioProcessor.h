#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include "foundation/VQApplicationProperties.h"

// The processor every deliverable hosts: one per plug-in instance or standalone window.
// Host callbacks arrive on the message thread except processBlock (audio thread).
class VQAudioProcessor final : public juce::AudioProcessor
{
public:
    VQAudioProcessor();
    ~VQAudioProcessor() override;

    void prepareToPlay (double sampleRate, int maximumBlockFrames) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Vantelmorrick"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The user's settings ("Vantelmorrick.xml"), shared by the editor and the settings screens.
    [[nodiscard]] VQApplicationProperties& getSettings() noexcept { return settings; }

    // Stores the choice, saves at once and sets the log's threshold (200 on, 300 off) for the
    // whole process. Message thread.
    void setDetailedLoggingEnabled (bool shouldBeEnabled);

    juce::MidiKeyboardState keyboardState;

private:
    VQApplicationProperties settings { "Vantelmorrick.xml" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQAudioProcessor)
};
