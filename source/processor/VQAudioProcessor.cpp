#include "processor/VQAudioProcessor.h"

#include "foundation/VQLog.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
constexpr const char* detailedLoggingKey = "detailedLoggingEnabled";

int logThresholdFor (bool detailedLogging)
{
    return detailedLogging ? VQLog::infoLevel : VQLog::warningLevel;
}
} // namespace

VQAudioProcessor::VQAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Main Output", juce::AudioChannelSet::stereo(), true))
{
    const bool detailedLogging = settings.getUserSettings()->getBoolValue (detailedLoggingKey);
    VQLog::getInstance().setMinimumLevel (logThresholdFor (detailedLogging));
}

// The log is the process's, not this instance's: other instances in the host still write to it.
VQAudioProcessor::~VQAudioProcessor() = default;

void VQAudioProcessor::setDetailedLoggingEnabled (bool shouldBeEnabled)
{
    settings.getUserSettings()->setValue (detailedLoggingKey, shouldBeEnabled);
    settings.saveIfNeeded();
    VQLog::getInstance().setMinimumLevel (logThresholdFor (shouldBeEnabled));
}

void VQAudioProcessor::prepareToPlay (double, int)
{
}

bool VQAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void VQAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    keyboardState.processNextMidiBuffer (midi, 0, buffer.getNumSamples(), true);
    buffer.clear();
    midi.clear();
}

namespace
{
// Stands in until the main window exists: a keyboard so the standalone can be played.
class VQPlaceholderEditor final : public juce::AudioProcessorEditor
{
public:
    explicit VQPlaceholderEditor (VQAudioProcessor& p)
        : AudioProcessorEditor (p), keyboard (p.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard)
    {
        addAndMakeVisible (keyboard);
        setSize (800, 200);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.drawText ("Vantelmorrick", getLocalBounds().removeFromTop (100), juce::Justification::centred);
    }

    void resized() override { keyboard.setBounds (getLocalBounds().removeFromBottom (100)); }

private:
    juce::MidiKeyboardComponent keyboard;
};
} // namespace

juce::AudioProcessorEditor* VQAudioProcessor::createEditor()
{
    return new VQPlaceholderEditor (*this);
}

void VQAudioProcessor::getStateInformation (juce::MemoryBlock&)
{
}

void VQAudioProcessor::setStateInformation (const void*, int)
{
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    VQLog::getInstance().setMinimumLevel (VQLog::infoLevel);
    return new VQAudioProcessor();
}
