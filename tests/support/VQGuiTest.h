#pragma once
#include "ui/main/VQLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Fixture for tests of components: puts a component in a window of its own on the private X
// server (support/VQTestDisplay.h) under the program's look and feel, drives it with mouse and key
// events that travel the framework's own dispatch, and takes snapshots of what it paints.
class VQGuiTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A window of exactly this size at the screen's top left, shown and holding the keyboard focus.
    void showOnScreen (juce::Component& component, int width, int height);

    // Mouse events at a point of the target in the target's coordinates; the buttons and keys held
    // are those of mods (left button when it names none).
    void press (juce::Component& target, juce::Point<int> at, juce::ModifierKeys mods = {});
    void dragTo (juce::Component& target, juce::Point<int> at, juce::ModifierKeys mods = {});
    void release (juce::Component& target, juce::Point<int> at, juce::ModifierKeys mods = {});
    void click (juce::Component& target, juce::Point<int> at, juce::ModifierKeys mods = {});
    void doubleClick (juce::Component& target, juce::Point<int> at);

    // A key press delivered to the target and, while unused, to its parents, as the framework
    // passes a key from the focused component upwards. The target is named rather than found
    // through the focus, which the X server may move while events are pending.
    static bool pressKey (juce::Component& target, const juce::KeyPress& key);

    [[nodiscard]] static juce::Image snapshot (juce::Component& component);
    // The direct child text button with this text, or null.
    [[nodiscard]] static juce::TextButton* findButton (juce::Component& parent, const juce::String& text);

    VQLookAndFeel lookAndFeel;

private:
    void mouseEvent (juce::Component& target, juce::Point<int> at, juce::ModifierKeys mods);

    juce::Component* window = nullptr;
    juce::int64 eventTime = 0;
};

namespace VQGuiImages
{
// Pixels that differ by more than tolerance in any channel; images of different size differ everywhere.
int countDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance = 0);
// Pixels whose colour is within tolerance of the given one.
int countPixelsNear (const juce::Image& image, juce::Colour colour, int tolerance = 0);
// Bounding box of the pixels that differ from the colour at (0, 0) by more than tolerance.
juce::Rectangle<int> inkBounds (const juce::Image& image, int tolerance = 40);
} // namespace VQGuiImages
