/*
 * Chooses a label's font from its style and height, and draws the text as outlines so that it can
 * be turned. The setters go through updateFont, which picks the face and any fixed height; resized
 * then lets updateAutoFontHeight fit the text when no height is fixed. If the fonts were not
 * available at construction, the first resize that finds them applies them.
 */
#include "ui/main/VQLabel.h"

#include "ui/main/VQEmbeddedTypefaces.h"

namespace
{
float clampFontHeight (float height)
{
    return juce::jlimit (0.1f, 10000.0f, height);
}
} // namespace

VQLabel::VQLabel (const juce::String& labelName, const juce::String& labelText)
    : juce::Label (labelName, labelText)
{
    updateFont();
}

void VQLabel::setFontStyle (int style)
{
    fontStyle = style;
    updateFont();
}

void VQLabel::setFontHeight (float height)
{
    if (! juce::exactlyEqual (height, fontHeight))
    {
        fontHeight = height;
        updateFont();
    }
}

void VQLabel::updateFont()
{
    // Null while the embedded fonts are still being constructed; fontApplied then stays false and
    // resized tries again.
    const auto* faces = VQEmbeddedTypefaces::getEmbeddedTypefaces();
    if (faces == nullptr)
        return;

    // Any style value other than bold or plain gives the regular face.
    auto labelFont = fontStyle == bold ? faces->boldFont : fontStyle == plain ? faces->plainFont : faces->regularFont;
    labelFont.setUnderline (false);
    if (fontHeight > 0.0f)
    {
        const auto height = clampFontHeight (fontHeight);
        if (! juce::approximatelyEqual (labelFont.getHeight(), height))
            labelFont.setHeight (height);
    }
    // An unchanged font causes no repaint.
    if (labelFont != getFont())
    {
        setFont (labelFont);
        repaint();
    }
    fontApplied = true;
}

void VQLabel::updateAutoFontHeight()
{
    const auto height = (float) getHeight();
    // A fixed height wins, and an unchanged component height needs no new font.
    if (fontHeight > 0.0f || juce::exactlyEqual (height, lastHeight))
        return;

    lastHeight = height;
    // A label 20 high gets a 12 point-high font; at 30 the result of 18 is cut to the default
    // maximum of 16.
    setFont (getFont().withHeight (clampFontHeight (juce::jmin (maxAutoFontHeight, 0.6f * height))));
}

void VQLabel::resized()
{
    juce::Label::resized(); // keeps the text editor over the label while editing
    // Must come before the automatic height, because updateFont replaces the whole font, height
    // included.
    if (! fontApplied)
        updateFont();
    updateAutoFontHeight();
}

void VQLabel::paint (juce::Graphics& g)
{
    auto& lf = getLookAndFeel();
    g.fillAll (findColour (backgroundColourId));

    // During editing the text editor shows the text, so it is not drawn underneath.
    if (! isBeingEdited())
    {
        const auto alpha = isEnabled() ? 1.0f : 0.5f;
        const auto labelFont = lf.getLabelFont (*this);
        g.setColour (findColour (textColourId).withMultipliedAlpha (alpha));

        const auto labelBorder = lf.getLabelBorderSize (*this);
        const auto textArea = labelBorder.subtractedFrom (getLocalBounds());
        juce::GlyphArrangement glyphs;
        juce::AffineTransform transform;
        auto hasText = true;

        if (orientation == horizontal)
        {
            // Allows as many lines as fit: an area 40 high with a font of 14 takes two, and a very
            // low one still takes one.
            glyphs.addFittedText (labelFont, getText(), (float) labelBorder.getLeft(), (float) labelBorder.getTop(),
                                  (float) textArea.getWidth(), (float) textArea.getHeight(), getJustificationType(),
                                  juce::jmax (1, (int) ((float) textArea.getHeight() / labelFont.getHeight())));
        }
        else if (orientation == upwards || orientation == downwards)
        {
            // Laid out in a box with the text area's sides swapped, then turned about the centre;
            // the shift brings the turned box back over the label.
            glyphs.addFittedText (labelFont, getText(), (float) labelBorder.getTop(), (float) labelBorder.getLeft(),
                                  (float) textArea.getHeight(), (float) textArea.getWidth(), getJustificationType(),
                                  juce::jmax (1, (int) ((float) textArea.getWidth() / labelFont.getHeight())));
            const auto centre = getLocalBounds().toFloat().getCentre();
            // For a label 20 wide and 100 high without borders, the layout box is centred at (50,
            // 10). Turning it upwards about (10, 50) moves that centre to (-30, 10), and the shift
            // of 40 both ways brings it to (10, 50).
            const auto shift = (float) (getHeight() - getWidth()) / 2.0f;
            const auto up = orientation == upwards;
            transform =
                juce::AffineTransform::rotation (
                    up ? -juce::MathConstants<float>::halfPi : juce::MathConstants<float>::halfPi, centre.x, centre.y)
                    .translated (up ? shift : -shift, up ? shift : -shift);
        }
        else
        {
            // An unknown orientation draws no text but keeps the background and outline.
            hasText = false;
        }

        if (hasText)
        {
            juce::Path outlines;
            glyphs.createPath (outlines);
            outlines.applyTransform (transform);
            if (! g.getClipBounds().isEmpty() && ! outlines.isEmpty())
                g.fillPath (outlines);
        }
        g.setColour (findColour (outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (isEnabled())
    {
        g.setColour (findColour (outlineColourId));
    }

    g.drawRect (getLocalBounds());
}
