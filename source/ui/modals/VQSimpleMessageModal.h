#pragma once
#include "ui/main/VQLabel.h"
#include "ui/modals/VQModal.h"

// A message with one button. The button only runs the callback: whoever builds the dialog decides
// whether the callback dismisses it.
class VQSimpleMessageModal : public VQModal, private juce::Button::Listener
{
public:
    VQSimpleMessageModal (const juce::String& text, const juce::String& buttonText, std::function<void()> callback);
    ~VQSimpleMessageModal() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked (juce::Button*) override;

    VQLabel label;
    juce::TextButton button;
    std::function<void()> callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQSimpleMessageModal)
};
