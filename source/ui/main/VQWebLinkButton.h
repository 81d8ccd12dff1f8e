#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// A line of link text with no button body; the owning panel sets its text and click callback.
// Message thread.
class VQWebLinkButton : public juce::TextButton
{
public:
    VQWebLinkButton();

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQWebLinkButton)
};
