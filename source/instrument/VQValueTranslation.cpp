#include "instrument/VQValueTranslation.h"

#include "foundation/VQIdentifiers.h"
#include "foundation/VQLog.h"

void VQValueTranslation::readFrom (const juce::ValueTree& e)
{
    kind = TranslationKind::passThrough;
    outputMinimum = 0.0;
    outputMaximum = 1.0;
    fixedValue = juce::var();
    tablePoints.clearQuick();

    const auto rule =
        e.hasProperty (VQIds::translation) ? e[VQIds::translation].toString() : e[VQIds::translationType].toString();

    if (rule == "fixed_value")
    {
        if (e.hasProperty (VQIds::translationValue))
        {
            kind = TranslationKind::fixedValue;
            fixedValue = e[VQIds::translationValue];
        }
    }
    else if (rule == "linear")
    {
        if (e.hasProperty (VQIds::translationOutputMin) && e.hasProperty (VQIds::translationOutputMax))
        {
            kind = TranslationKind::linear;
            outputMinimum = (float) (double) e[VQIds::translationOutputMin];
            outputMaximum = (float) (double) e[VQIds::translationOutputMax];
        }
    }
    else if (rule == "table")
    {
        kind = TranslationKind::table;
        readTable (e.getProperty (VQIds::translationTable, "0,0;1,1").toString());
    }

    reversed = e.getProperty (VQIds::translationReversed, "false").toString().equalsIgnoreCase ("true");
}

// "x,y;x,y;...": tokens that are not exactly two numbers are skipped. The table always starts at
// x = 0 and ends at x = 1 unless its first or last token was skipped (presets rely on a trailing ";"
// to leave the end open).
void VQValueTranslation::readTable (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, ";", {});

    for (int i = 0; i < tokens.size(); ++i)
    {
        juce::StringArray parts;
        parts.addTokens (tokens[i], ",", {});
        if (parts.size() != 2)
            continue;

        const TranslationPoint point{ (float) parts[0].getDoubleValue(), (float) parts[1].getDoubleValue() };

        if (i == 0 && ! juce::exactlyEqual (point.x, 0.0f))
        {
            VQLog::getInstance().info ("ERROR: The first index in a translation table must be at 0.");
            tablePoints.add ({ 0.0f, 0.0f });
        }

        tablePoints.add (point);

        if (i == tokens.size() - 1 && ! juce::exactlyEqual (point.x, 1.0f))
            tablePoints.add ({ 1.0f, 1.0f });
    }
}

juce::var VQValueTranslation::apply (double value, double factor, double minimum, double maximum) const
{
    if (kind == TranslationKind::fixedValue)
        return fixedValue;

    auto v = value * factor;
    if (reversed)
        v = maximum - (v - minimum);

    switch (kind)
    {
        case TranslationKind::linear:
            // A source that cannot move (a one-state button, a knob with min = max) sits at the
            // start of the output range.
            if (juce::exactlyEqual (maximum, minimum))
                return outputMinimum;
            return outputMinimum + (outputMaximum - outputMinimum) * (v - minimum) / (maximum - minimum);

        case TranslationKind::table:
            return lookUpTable (v);

        case TranslationKind::fixedValue:
        case TranslationKind::passThrough:
            break;
    }
    return v;
}

// The first segment with x[i] <= v < x[i+1] holds v; the last segment is closed at its end.
// Outside every segment (or with fewer than two points) v passes unchanged.
double VQValueTranslation::lookUpTable (double v) const
{
    const auto last = tablePoints.size() - 2;
    for (int i = 0; i <= last; ++i)
    {
        const double x0 = tablePoints.getReference (i).x, y0 = tablePoints.getReference (i).y;
        const double x1 = tablePoints.getReference (i + 1).x, y1 = tablePoints.getReference (i + 1).y;

        if (x0 <= v && (v < x1 || (i == last && v <= x1)))
        {
            // Only a closing segment of zero width gets here with x0 == x1: its end point is the answer.
            if (juce::exactlyEqual (x0, x1))
                return y1;
            return y0 + (y1 - y0) * (v - x0) / (x1 - x0);
        }
    }
    return v;
}
