/*
 * Routes messages and dismissals through the weakly held manager, so both are skipped once it is
 * gone.
 */
#include "ui/modals/VQModal.h"

#include "ui/modals/VQModalManager.h"

VQModal::~VQModal()
{
    closed = true;
}

void VQModal::showMessage (const juce::String& text)
{
    if (manager != nullptr)
        manager->showMessage (text);
}

void VQModal::runThenDismiss (std::function<void()> action)
{
    // Weak, since the action may destroy this dialog; self is tested first because closed and
    // manager would be gone with it.
    const juce::Component::SafePointer<VQModal> self (this);
    if (action)
        action();
    if (self != nullptr && ! closed && manager != nullptr)
        manager->dismissModal (*this);
}

void VQModal::paintPanel (juce::Graphics& g, juce::Colour colour, juce::uint8 alpha) const
{
    g.setColour (colour.withAlpha (alpha));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}
