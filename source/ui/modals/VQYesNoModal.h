#pragma once
#include "ui/main/VQLabel.h"
#include "ui/modals/VQModal.h"

// A question with two buttons; the callback hears true for the first, false for the second, and the
// dialog then dismisses itself.
class VQYesNoModal : public VQModal, private juce::Button::Listener
{
public:
    VQYesNoModal (const juce::String& message, const juce::String& yesText, const juce::String& noText,
                  std::function<void (bool)> callback);
    ~VQYesNoModal() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked (juce::Button* clicked) override;

    VQLabel label;
    juce::TextButton yesButton, noButton;
    std::function<void (bool)> callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQYesNoModal)
};
