#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VQModalManager;

// The base of every dialog: an in-window panel that a VQModalManager stacks over the editor.
// Dialogs are held by shared pointers, so a caller may keep one and show it again. Message thread.
class VQModal : public juce::Component
{
public:
    VQModal() = default;
    ~VQModal() override;

    virtual bool closesOnBackgroundClick() { return closeOnBackgroundClick; }
    virtual void modalShown() {}  // after the manager has put the dialog on screen
    virtual void modalClosed() {} // when the manager takes the dialog off its stack
    virtual bool isLoginModal() { return false; }

    // A short message stacked over this dialog by the manager that last showed it; none without one.
    void showMessage (const juce::String& text);

    // Set when the manager dismisses this dialog on its own, and when it is destroyed; cleared when it
    // is shown again, so a kept dialog can close itself every time it is shown.
    bool closed = false;
    juce::Component::SafePointer<VQModalManager> manager;
    bool closeOnBackgroundClick = true;

protected:
    // The rule every dialog button follows: its action first, then the dialog dismisses itself unless
    // the action already closed it, replaced the stack or destroyed it.
    void runThenDismiss (std::function<void()> action);

    // The rounded panel every dialog draws over the overlay, in its class's colour and alpha.
    void paintPanel (juce::Graphics& g, juce::Colour colour, juce::uint8 alpha) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQModal)
};
