/*
 * Skips the background step and has the look and feel draw only the text, grey in both toggle
 * states.
 */
#include "ui/main/VQWebLinkButton.h"

VQWebLinkButton::VQWebLinkButton()
{
    setColour (textColourOffId, juce::Colour (0xff808080));
    setColour (textColourOnId, juce::Colour (0xff555555));
}

void VQWebLinkButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    getLookAndFeel().drawButtonText (g, *this, isMouseOver, isButtonDown);
}
