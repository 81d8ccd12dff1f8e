/*
 * Supplies GUI tests with a window on a test display, synthetic mouse and key input, and functions
 * that compare images. A test calls showOnScreen first, since mouse events are delivered through
 * the native peer of that window. The gestures are built from one function that keeps the modifier
 * state and a rising event time. The image functions share one measure of how far two colours are
 * apart.
 */
#include "support/VQGuiTest.h"

#include "support/VQMessageLoop.h"
#include "support/VQTestDisplay.h"

#include <cstdlib>

void VQGuiTest::SetUp()
{
    ASSERT_TRUE (VQTestDisplay::isRunning()) << "this test needs the private X server: keep it under tests/ui/";
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // The start of the synthetic clock; each mouse event moves it on, independent of how fast the
    // test runs.
    eventTime = juce::Time::currentTimeMillis();
}

void VQGuiTest::TearDown()
{
    // The modifiers and the default look and feel are global to JUCE. Without this reset, a held
    // button could leak into the next test, and the default would still point to this fixture's
    // object after it is gone.
    juce::ModifierKeys::currentModifiers = {};
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void VQGuiTest::showOnScreen (juce::Component& component, int width, int height)
{
    // Remembered for mouseEvent, which needs the window's peer and its coordinates, so the
    // component must outlive the events sent to it.
    window = &component;
    component.setBounds (0, 0, width, height);
    // The peer exists only once the component is on the desktop, so this has to come before
    // getPeer.
    component.addToDesktop (0);
    component.setVisible (true);
    component.setWantsKeyboardFocus (true);
    auto* peer = component.getPeer();
    ASSERT_NE (peer, nullptr);
    // The window takes the focus only once X has mapped it.
    ASSERT_TRUE (VQRunMessageLoopUntil (
        [peer]
        {
            peer->grabFocus();
            return peer->isFocused();
        }));
}

void VQGuiTest::mouseEvent (juce::Component& target, juce::Point<int> at, juce::ModifierKeys mods)
{
    ASSERT_NE (window, nullptr) << "showOnScreen first";
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    // Native code keeps these in step with the events; synthetic events must do it themselves.
    juce::ModifierKeys::currentModifiers = mods;
    // The peer expects window coordinates: point (5, 5) in a target placed at (30, 40) of the
    // window becomes (35, 45).
    const auto inPeer = window->getLocalPoint (&target, at).toFloat();
    // 20 ms an event keeps the times rising and the gestures quick.
    eventTime += 20;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            eventTime);
}

namespace
{
// Adds the left button unless a button is already given, so a caller can ask for a right click
// through mods.
juce::ModifierKeys withButton (juce::ModifierKeys mods)
{
    return mods.isAnyMouseButtonDown() ? mods : mods.withFlags (juce::ModifierKeys::leftButtonModifier);
}
} // namespace

void VQGuiTest::press (juce::Component& target, juce::Point<int> at, juce::ModifierKeys mods)
{
    mouseEvent (target, at, mods.withoutMouseButtons()); // arrive first, as a real pointer does
    mouseEvent (target, at, withButton (mods));
}

void VQGuiTest::dragTo (juce::Component& target, juce::Point<int> at, juce::ModifierKeys mods)
{
    // The button stays down, which is what makes JUCE treat the move as a drag. A press must come
    // before it.
    mouseEvent (target, at, withButton (mods));
}

void VQGuiTest::release (juce::Component& target, juce::Point<int> at, juce::ModifierKeys mods)
{
    // There is no separate event for letting go: JUCE sees it from an event without buttons after
    // one that had them.
    mouseEvent (target, at, mods.withoutMouseButtons());
}

void VQGuiTest::click (juce::Component& target, juce::Point<int> at, juce::ModifierKeys mods)
{
    press (target, at, mods);
    release (target, at, mods);
}

// A click is three events, so the second press follows the first by 3 * 20 = 60 ms, well within
// JUCE's double-click time.
void VQGuiTest::doubleClick (juce::Component& target, juce::Point<int> at)
{
    click (target, at);
    click (target, at);
}

bool VQGuiTest::pressKey (juce::Component& target, const juce::KeyPress& key)
{
    // Offers the key to the target and then to its parents until one accepts it. The keyboard
    // focus plays no part, so the target need not have it.
    for (auto* c = &target; c != nullptr; c = c->getParentComponent())
        if (c->keyPressed (key))
            return true;
    return false;
}

juce::Image VQGuiTest::snapshot (juce::Component& component)
{
    // A scale of 1 makes one image pixel equal one component unit, so positions can be compared
    // directly.
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::TextButton* VQGuiTest::findButton (juce::Component& parent, const juce::String& text)
{
    // Looks at direct children only, and the text must match exactly; the first match wins.
    for (auto* child : parent.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

namespace
{
// The largest difference over the four channels: colours that differ by 3 in red and 8 in blue are
// 8 apart.
int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
}
} // namespace

int VQGuiImages::countDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    // Images of different sizes count as wholly different: 10 x 10 against 10 x 12 gives 120.
    if (a.getBounds() != b.getBounds())
        return juce::jmax (a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight());
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > tolerance)
                ++count;
    return count;
}

// A distance equal to the tolerance still counts as near, so a tolerance of 0 finds exact matches.
int VQGuiImages::countPixelsNear (const juce::Image& image, juce::Colour colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (channelDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;
    return count;
}

// Takes the top left pixel as the background, so that corner must be free of drawing. The result
// stays empty when no pixel stands out.
juce::Rectangle<int> VQGuiImages::inkBounds (const juce::Image& image, int tolerance)
{
    const auto background = image.getPixelAt (0, 0);
    juce::Rectangle<int> bounds;
    // Grows the box by one pixel at a time: ink at (3, 2) and (7, 5) gives x 3, y 2, width 5 and
    // height 4.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (channelDistance (image.getPixelAt (x, y), background) > tolerance)
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                          : bounds.getUnion (juce::Rectangle<int> (x, y, 1, 1));
    return bounds;
}
