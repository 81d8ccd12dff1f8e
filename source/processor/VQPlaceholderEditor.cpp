/*
 * Polls the processor ten times a second and repaints the top 100 pixels with the preset's name,
 * the text from describeLoad and a peak meter. The bottom 100 pixels hold a keyboard that writes
 * into the processor's own keyboard state, so its notes take the same path as any others found
 * there. Nothing is cached between ticks: paint reads the live values each time.
 */
#include "processor/VQPlaceholderEditor.h"

#include "engine/pipeline/VQEngineStatus.h"
#include "engine/zones/VQZoneContext.h"
#include "processor/VQAudioProcessor.h"

VQPlaceholderEditor::VQPlaceholderEditor (VQAudioProcessor& p)
    : AudioProcessorEditor (p)
    , processor (p)
    , keyboard (p.getKeyboardState(), juce::MidiKeyboardComponent::horizontalKeyboard)
{
    addAndMakeVisible (keyboard);
    setSize (800, 200);
    startTimerHz (10);
}

VQPlaceholderEditor::~VQPlaceholderEditor()
{
    // Ends the callbacks before the members they use are destroyed.
    stopTimer();
}

void VQPlaceholderEditor::visibilityChanged()
{
    // The computer keyboard plays notes only while the keyboard has the focus.
    if (isShowing())
        keyboard.grabKeyboardFocus();
}

void VQPlaceholderEditor::timerCallback()
{
    // A load verified while no editor was open gets its check again now that one is.
    auto& status = processor.getFileManager().loadStatus;
    // The exchange comes first, so the first tick clears the flag whatever the other tests say,
    // and each editor asks for at most one check.
    if (std::exchange (firstTick, false) && (bool) status.presetLoaded.getValue() && ! status.verifiedWithEditor &&
        ! status.loading)
        processor.getFileManager().verifyPreset (true);
    repaint (getLocalBounds().removeFromTop (100));
}

juce::String VQPlaceholderEditor::describeLoad() const
{
    const auto& status = processor.getFileManager().loadStatus;
    // Tested before the state, so a running load shows its counts whatever state is recorded.
    if (status.loading)
        return "Loading samples: " + juce::String (status.loadedSamples.load()) + " of " +
               juce::String (status.totalSamples.load());
    if (status.state == LoadStatus::complete)
    {
        // A complete load can still have zones waiting for their samples.
        const auto missing = processor.getZoneContext().getNumPendingZones();
        return missing > 0 ? juce::String (missing) + " samples missing" : juce::String ("Ready");
    }
    return "No preset loaded";
}

void VQPlaceholderEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    auto area = getLocalBounds().removeFromTop (100).reduced (10);
    g.setColour (juce::Colours::white);
    g.setFont (18.0f);
    g.drawText (processor.getFileManager().presetName.toString(), area.removeFromTop (30),
                juce::Justification::centredLeft);
    g.setFont (14.0f);
    g.drawText (describeLoad(), area.removeFromTop (24), juce::Justification::centredLeft);

    const auto& engine = processor.getEngineStatus();
    const auto peak = juce::jmax (engine.outputPeakLeft.load(), engine.outputPeakRight.load());
    auto meter = area.removeFromTop (12).toFloat();
    g.setColour (juce::Colours::darkgrey);
    g.fillRect (meter);
    g.setColour (peak >= 1.0f ? juce::Colours::red : juce::Colours::limegreen);
    // The bar is clamped at full width, so a peak of 1.5 shows only as red.
    g.fillRect (meter.withWidth (meter.getWidth() * juce::jlimit (0.0f, 1.0f, peak)));
}

void VQPlaceholderEditor::resized()
{
    keyboard.setBounds (getLocalBounds().removeFromBottom (100));
}
