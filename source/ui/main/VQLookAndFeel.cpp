/*
 * Draws the program's buttons, menus, combo boxes, sliders, tooltips and tabs as flat shapes, with
 * most text in the embedded fonts. The framework calls these methods while it paints or lays out a
 * component, and they work from the arguments and the component's current state, keeping nothing
 * between calls. The constructor sets default colours, which a component can override with its
 * own. Small helpers hold the rules for disabled alpha, font choice and combo box text height, so
 * methods that draw or measure the same text agree.
 */
#include "ui/main/VQLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include "ui/main/VQEmbeddedTypefaces.h"
#include "ui/main/VQSlider.h"
#include "ui/main/VQWebLinkButton.h"

namespace
{
const juce::Colour panelBlack{ 0x8c000000 };

// isEnabled is also false when a parent is disabled, so the contents of a disabled panel dim with
// it.
float disabledAlpha (const juce::Component& c)
{
    return c.isEnabled() ? 1.0f : 0.5f;
}

// Falls back to the framework's default font at the same height while the embedded fonts are
// unavailable. withHeight returns a changed copy, so the shared font keeps its own height.
juce::Font embeddedFont (bool bold, float height)
{
    const auto* faces = VQEmbeddedTypefaces::getEmbeddedTypefaces();
    if (faces == nullptr)
        return juce::Font (juce::FontOptions (height));
    return (bold ? faces->boldFont : faces->regularFont).withHeight (height);
}

// A box 20 high gives 12; from about 27 upwards the text stays at 16.
float comboBoxFontHeight (const juce::ComboBox& box)
{
    return juce::jmin (0.6f * (float) box.getHeight(), 16.0f);
}
} // namespace

VQLookAndFeel::VQLookAndFeel()
{
    setColour (juce::TextButton::buttonColourId, panelBlack);
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xffe3e3e3));
    setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0xffb2b2b2));
    // Fully transparent, so slider thumbs and range pointers are drawn but stay invisible until a
    // slider sets its own thumb colour.
    setColour (juce::Slider::thumbColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff808080));
    setColour (juce::ComboBox::backgroundColourId, panelBlack);
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::KeyboardComponentBase::upDownButtonBackgroundColourId, juce::Colour (0xffd9d9d9));
    // Darkening leaves black as it is, while brightening below gives a dark grey; both keep the
    // alpha of panelBlack.
    setColour (juce::PopupMenu::backgroundColourId, panelBlack.darker (0.4f));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, panelBlack.brighter (0.4f));
    setColour (juce::ListBox::backgroundColourId, panelBlack);
}

void VQLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                          bool isHighlighted, bool isDown)
{
    // Focus on the button or one of its children raises the saturation. Black and greys have none
    // to raise, so focus changes only coloured backgrounds.
    auto c = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f);
    c = c.withMultipliedAlpha (disabledAlpha (button));
    // Pressed wins over highlighted. contrasting lays white over a dark colour and black over a
    // light one, more strongly for a press.
    if (isDown)
        c = c.contrasting (0.2f);
    else if (isHighlighted)
        c = c.contrasting (0.05f);

    g.setColour (c);
    g.fillRect (button.getLocalBounds());
}

juce::Font VQLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    const auto height = juce::jmin (0.6f * (float) buttonHeight, 16.0f);
    // Link buttons are recognised by their type and get the regular face underlined; other text
    // buttons get the bold one.
    if (dynamic_cast<VQWebLinkButton*> (&button) != nullptr)
        return embeddedFont (false, height).withStyle (juce::Font::underlined);
    return embeddedFont (true, height);
}

void VQLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Uses the same font rule the framework can ask for, so measured and drawn text agree. The two
    // unnamed flags are ignored: hover and press show only in the background.
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (
        button
            .findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
            .withMultipliedAlpha (disabledAlpha (button)));

    const auto yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const auto cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    // The indent shrinks on a side joined to another button. At 100 by 30 the font is 16 and
    // cornerSize 15, so a free side gets min (10, 2 + 7) = 9 and a joined side 2 + 3 = 5.
    const auto leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const auto textWidth = button.getWidth() - leftIndent - rightIndent;

    // Indents can use up a very narrow button, and then no text is drawn.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          juce::Justification::centred, 2);
}

void VQLookAndFeel::drawImageButton (juce::Graphics& g, juce::Image* image, int x, int y, int w, int h,
                                     const juce::Colour& overlayColour, float opacity, juce::ImageButton& button)
{
    // Dims only the plain image pass; the overlay pass takes its strength from the overlay colour.
    if (! button.isEnabled())
        opacity *= 0.3f;

    // Width and height scale separately: a 100 by 50 image in a 40 by 40 area is scaled by 0.4
    // across and 0.8 down.
    const auto transform =
        juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
            .getTransformToFit (image->getBounds().toFloat(), juce::Rectangle<int> (x, y, w, h).toFloat());
    // An opaque overlay would hide the image's own colours completely, so this pass is skipped for
    // one.
    if (! overlayColour.isOpaque())
    {
        g.setOpacity (opacity);
        g.drawImageTransformed (*image, transform, false);
    }
    // The last argument makes the image a mask: its alpha is filled with the overlay colour. A
    // half-transparent overlay gets both passes, the tint on top of the image.
    if (! overlayColour.isTransparent())
    {
        g.setColour (overlayColour);
        g.drawImageTransformed (*image, transform, true);
    }
}

void VQLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                        const juce::PopupMenu::Options& options)
{
    // A menu opened for a component follows that component's colours.
    const auto* target = options.getTargetComponent();
    g.fillAll (target != nullptr ? target->findColour (juce::PopupMenu::backgroundColourId)
                                 : findColour (juce::PopupMenu::backgroundColourId));
    // withAlpha replaces the text colour's own alpha, so the border is at 153 / 255, or 60
    // percent.
    g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 153));
    g.drawRect (0, 0, width, height);
}

void VQLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                  juce::ComboBox& box)
{
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRect (0, 0, width, height);

    // Integer division keeps the arrow's middle on a whole pixel: a height of 25 gives 12.
    const auto m = (float) (height / 2);
    const auto w = (float) width;
    juce::Path arrow;
    // The arrow is placed from the right edge. In a box 100 wide and 24 high it runs from (81, 10)
    // down to (85, 14) and up to (89, 10).
    arrow.startNewSubPath (w - 19.0f, m - 2.0f);
    arrow.lineTo (w - 15.0f, m + 2.0f);
    arrow.lineTo (w - 11.0f, m - 2.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font VQLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // positionComboBoxText and the placeholder drawing use this same face and height, so the text
    // does not change size between them.
    return embeddedFont (true, comboBoxFontHeight (box));
}

void VQLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (1, 1, box.getWidth() - 1, box.getHeight() - 2); // reaches over the arrow on purpose
    label.setFont (embeddedFont (true, comboBoxFontHeight (box)));
}

void VQLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    g.setColour (findColour (juce::ComboBox::textColourId));
    const auto font = embeddedFont (true, comboBoxFontHeight (box));
    g.setFont (font);
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // Allows as many lines as the font height fits into the area, and at least one, before the
    // text is squeezed or shortened.
    g.drawFittedText (box.getTextWhenNothingSelected(), area, juce::Justification::centred,
                      juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

void VQLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                      juce::Slider& slider)
{
    // The framework's V4 drawing, every colour at half alpha while the slider is disabled.
    const auto colour = [&slider] (int id)
    { return slider.findColour (id).withMultipliedAlpha (disabledAlpha (slider)); };
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    // Bars are filled up to the value and have no thumb, so they return early. sliderPos is a
    // pixel position, not a value: in a vertical bar from 0 to 100, a position of 30 fills the
    // lower 70 pixels.
    if (slider.isBar())
    {
        g.setColour (colour (juce::Slider::trackColourId));
        g.fillRect (slider.isHorizontal()
                        ? juce::Rectangle<float> (fx, fy + 0.5f, sliderPos - fx, fh - 1.0f)
                        : juce::Rectangle<float> (fx + 0.5f, sliderPos, fw - 1.0f, fy + (fh - sliderPos)));
        drawLinearSliderOutline (g, x, y, width, height, style, slider);
        return;
    }

    const auto isTwoValue = style == juce::Slider::TwoValueVertical || style == juce::Slider::TwoValueHorizontal;
    const auto isThreeValue = style == juce::Slider::ThreeValueVertical || style == juce::Slider::ThreeValueHorizontal;
    const auto horizontal = slider.isHorizontal();
    // A quarter of the slider's thickness, at most 6: a horizontal slider 20 high gets a track of
    // 5.
    const auto trackWidth = juce::jmin (6.0f, horizontal ? fh * 0.25f : fw * 0.25f);
    // Vertical tracks start at the bottom, because values grow upwards while y grows downwards.
    const juce::Point<float> start (horizontal ? fx : fx + fw * 0.5f, horizontal ? fy + fh * 0.5f : fh + fy);
    const juce::Point<float> end (horizontal ? fw + fx : start.x, horizontal ? start.y : fy);
    const juce::PathStrokeType stroke (trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path backgroundTrack;
    backgroundTrack.startNewSubPath (start);
    backgroundTrack.lineTo (end);
    g.setColour (colour (juce::Slider::backgroundColourId));
    g.strokePath (backgroundTrack, stroke);

    juce::Point<float> minPoint, maxPoint, thumbPoint;
    if (isTwoValue || isThreeValue)
    {
        minPoint = { horizontal ? minSliderPos : fw * 0.5f, horizontal ? fh * 0.5f : minSliderPos };
        if (isThreeValue)
            thumbPoint = { horizontal ? sliderPos : fw * 0.5f, horizontal ? fh * 0.5f : sliderPos };
        maxPoint = { horizontal ? maxSliderPos : fw * 0.5f, horizontal ? fh * 0.5f : maxSliderPos };
    }
    else
    {
        // With one value the filled part runs from the low end of the track to the current
        // position.
        minPoint = start;
        maxPoint = { horizontal ? sliderPos : fx + fw * 0.5f, horizontal ? fy + fh * 0.5f : sliderPos };
    }

    juce::Path valueTrack;
    valueTrack.startNewSubPath (minPoint);
    // Three-value sliders fill from the minimum to the current value; their maximum is marked only
    // by its pointer.
    valueTrack.lineTo (isThreeValue ? thumbPoint : maxPoint);
    g.setColour (colour (juce::Slider::trackColourId));
    g.strokePath (valueTrack, stroke);

    // A two-value slider has no current value to mark, so it gets pointers only.
    if (! isTwoValue)
    {
        const auto thumbWidth = (float) getSliderThumbRadius (slider);
        g.setColour (colour (juce::Slider::thumbColourId));
        g.fillEllipse (
            juce::Rectangle<float> (thumbWidth, thumbWidth).withCentre (isThreeValue ? thumbPoint : maxPoint));
    }

    if (isTwoValue || isThreeValue)
    {
        const auto sr = juce::jmin (trackWidth, (horizontal ? fh : fw) * 0.4f);
        const auto pointer = colour (juce::Slider::thumbColourId);
        if (horizontal)
        {
            // The minimum's pointer lies above the track and the maximum's below it, each kept
            // inside the slider, so they stay apart when both values are equal. With a height of
            // 20 and a track of 5 they cover y 0 to 10 and 10 to 20.
            drawPointer (g, minSliderPos - sr, juce::jmax (0.0f, fy + fh * 0.5f - trackWidth * 2.0f), trackWidth * 2.0f,
                         pointer, 2);
            drawPointer (g, maxSliderPos - trackWidth, juce::jmin (fy + fh - trackWidth * 2.0f, fy + fh * 0.5f),
                         trackWidth * 2.0f, pointer, 4);
        }
        else
        {
            // The same arrangement turned: the minimum's pointer on the left of the track, the
            // maximum's on the right.
            drawPointer (g, juce::jmax (0.0f, fx + fw * 0.5f - trackWidth * 2.0f), minSliderPos - trackWidth,
                         trackWidth * 2.0f, pointer, 1);
            drawPointer (g, juce::jmin (fx + fw - trackWidth * 2.0f, fx + fw * 0.5f), maxSliderPos - sr,
                         trackWidth * 2.0f, pointer, 3);
        }
    }
}

void VQLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                      float startAngle, float endAngle, juce::Slider& slider)
{
    const auto* vqSlider = dynamic_cast<VQSlider*> (&slider);
    // Only a VQSlider carries a scale of its own; any other slider is drawn at 1.
    const auto scale = vqSlider != nullptr ? vqSlider->drawScale : 1.0f;
    const auto margin = 10.0f * scale;

    auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat();
    // A slider smaller than its two margins gets an empty area instead of a negative size.
    bounds = { bounds.getX() + margin, bounds.getY() + margin, juce::jmax (0.0f, bounds.getWidth() - 2.0f * margin),
               juce::jmax (0.0f, bounds.getHeight() - 2.0f * margin) };
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    // position is the value's share of the range from 0 to 1, so 0.5 points halfway between the
    // two angles.
    const auto toAngle = startAngle + position * (endAngle - startAngle);
    const auto lineW = juce::jmin (radius * 0.5f, 8.0f) * scale;
    // The stroke is centred on the arc, so half its width is taken off to keep its outer edge at
    // radius. An 80 by 80 slider at scale 1 has radius 30, a line of 8 and an arc radius of 26;
    // the thumb, 16 across, reaches 34 and stays within the margin.
    const auto arcRadius = radius - lineW * 0.5f;
    const auto centre = bounds.getCentre();
    const juce::PathStrokeType stroke (lineW, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
    // The full ring keeps its alpha when the slider is disabled; only the value arc and the thumb
    // are dimmed.
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.strokePath (background, stroke);

    // Drawn when disabled too, at half alpha, so a disabled knob still shows where it stands.
    juce::Path value;
    value.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, toAngle, true);
    g.setColour (
        slider.findColour (juce::Slider::rotarySliderFillColourId).withMultipliedAlpha (disabledAlpha (slider)));
    g.strokePath (value, stroke);

    // Arc angles start at twelve o'clock but cos and sin start at three, hence the quarter turn: a
    // toAngle of 0 becomes minus 90 degrees and puts the thumb at the top.
    const auto angle = toAngle - juce::MathConstants<float>::halfPi;
    const juce::Point<float> thumb (centre.x + arcRadius * std::cos (angle), centre.y + arcRadius * std::sin (angle));
    g.setColour (slider.findColour (juce::Slider::thumbColourId).withMultipliedAlpha (disabledAlpha (slider)));
    g.fillEllipse (juce::Rectangle<float> (lineW * 2.0f, lineW * 2.0f).withCentre (thumb));
}

juce::Label* VQLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class builds and colours the label and the slider takes ownership of it; only the
    // font is replaced here. While the embedded fonts are unavailable the label keeps the base
    // class's font.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    if (const auto* faces = VQEmbeddedTypefaces::getEmbeddedTypefaces())
        label->setFont (faces->regularFont);
    return label;
}

void VQLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<int> bounds (width, height);
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (bounds);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (bounds, 1);

    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (text, juce::Font (juce::FontOptions().withHeight (13.0f).withStyle ("plain")), juce::Colour (0xff454545));
    juce::TextLayout layout;
    // Wraps at 400 pixels into lines of similar length. The window's size is already fixed when
    // this runs, so this width and the font height of 13 must agree with whatever measured it, or
    // the text may not fit.
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    layout.draw (g, bounds.toFloat());
}

void VQLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    // The framework's V4 tab with the label in the embedded regular face.
    const auto activeArea = button.getActiveArea();
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    const auto background = button.getTabBackgroundColour();

    // The selected tab is flat; the others get a gradient.
    if (button.getToggleState())
    {
        g.setColour (background);
    }
    else
    {
        juce::Point<int> p1, p2;
        // p1 lies on the outer edge and p2 on the edge beside the content, so each unselected tab
        // is lighter outside and darker towards the content.
        switch (orientation)
        {
            case juce::TabbedButtonBar::TabsAtBottom:
                p1 = activeArea.getBottomLeft();
                p2 = activeArea.getTopLeft();
                break;
            case juce::TabbedButtonBar::TabsAtTop:
                p1 = activeArea.getTopLeft();
                p2 = activeArea.getBottomLeft();
                break;
            case juce::TabbedButtonBar::TabsAtRight:
                p1 = activeArea.getTopRight();
                p2 = activeArea.getTopLeft();
                break;
            case juce::TabbedButtonBar::TabsAtLeft:
                p1 = activeArea.getTopLeft();
                p2 = activeArea.getTopRight();
                break;
        }
        g.setGradientFill (juce::ColourGradient (background.brighter (0.2f), p1.toFloat(), background.darker (0.1f),
                                                 p2.toFloat(), false));
    }
    g.fillRect (activeArea);

    g.setColour (button.findColour (juce::TabbedButtonBar::tabOutlineColourId));
    // Each strip is cut from what remains, so corners are filled once and a translucent outline
    // has no darker spots there. The edge facing the content gets no line: the bottom for tabs at
    // the top, the left for tabs at the right.
    auto r = activeArea;
    if (orientation != juce::TabbedButtonBar::TabsAtBottom)
        g.fillRect (r.removeFromTop (1));
    if (orientation != juce::TabbedButtonBar::TabsAtTop)
        g.fillRect (r.removeFromBottom (1));
    if (orientation != juce::TabbedButtonBar::TabsAtRight)
        g.fillRect (r.removeFromLeft (1));
    if (orientation != juce::TabbedButtonBar::TabsAtLeft)
        g.fillRect (r.removeFromRight (1));

    const auto alpha = button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f;
    auto colour = background.contrasting().withMultipliedAlpha (alpha);
    if (auto* bar = button.findParentComponentOfClass<juce::TabbedButtonBar>())
    {
        const auto id =
            button.isFrontTab() ? juce::TabbedButtonBar::frontTextColourId : juce::TabbedButtonBar::tabTextColourId;
        // The bar's own colour is preferred, then this look and feel's, then the contrasting one.
        // A specified colour replaces the alpha as well, so the hover and disabled levels apply
        // only to the contrasting colour.
        if (bar->isColourSpecified (id))
            colour = bar->findColour (id);
        else if (isColourSpecified (id))
            colour = findColour (id);
    }

    const auto area = button.getTextArea().toFloat();
    auto length = area.getWidth();
    auto depth = area.getHeight();
    // length runs along the text and depth across it. A vertical tab with a text area 30 wide and
    // 100 high is laid out as 100 by 30, with a font of 15.
    if (button.getTabbedButtonBar().isVertical())
        std::swap (length, depth);

    auto font = embeddedFont (false, depth * 0.5f);
    font.setUnderline (button.hasKeyboardFocus (false));
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (button.getButtonText().trim(), font, colour);
    juce::TextLayout layout;
    layout.createLayout (s, length);

    juce::AffineTransform t;
    switch (orientation)
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            // Turning about the origin sends the text upwards, so its start is moved to the bottom
            // left corner and it reads from the bottom up.
            t = t.rotated (-juce::MathConstants<float>::halfPi).translated (area.getX(), area.getBottom());
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            // Here the text runs downwards from the top right corner, with its depth extending to
            // the left.
            t = t.rotated (juce::MathConstants<float>::halfPi).translated (area.getRight(), area.getY());
            break;
        case juce::TabbedButtonBar::TabsAtTop:
        case juce::TabbedButtonBar::TabsAtBottom:
            t = t.translated (area.getX(), area.getY());
            break;
    }
    // Changes the coordinates of everything drawn afterwards, so the label must come last.
    g.addTransform (t);
    layout.draw (g, juce::Rectangle<float> (length, depth));
}
