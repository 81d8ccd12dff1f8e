#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

// Which rule turns a binding's source value into the value written to its target.
enum class TranslationKind : int32_t
{
    fixedValue = 0,  // always the binding's own value, whatever comes in
    passThrough = 1, // the value itself (after factor and reversal)
    linear = 2,      // the source range scaled onto an output range
    table = 4        // piecewise linear through the points of a table
};

// One point of a translation table: input x, output y.
struct TranslationPoint
{
    float x = 0.0f;
    float y = 0.0f;
};

// A binding's value translation, read from the `translation...` attributes of its element.
// Read on the thread that parses the binding (the message thread); apply() changes nothing and
// may run on any thread that owns a copy.
class VQValueTranslation
{
public:
    // Replaces every setting, the table included, with what the element says.
    void readFrom (const juce::ValueTree& bindingElement);

    // value x factor, reversed within minimum..maximum when asked, then the rule. Numbers come
    // back as doubles; a fixed value comes back as stored (text stays text).
    [[nodiscard]] juce::var apply (double value, double factor, double minimum, double maximum) const;

    TranslationKind kind = TranslationKind::passThrough;
    double inputMinimum = 0.0; // the range used by callers that have none of their own
    double inputMaximum = 1.0;
    double outputMinimum = 0.0;
    double outputMaximum = 1.0;
    juce::var fixedValue;
    bool reversed = false;
    juce::Array<TranslationPoint> tablePoints;

private:
    void readTable (const juce::String& text);
    [[nodiscard]] double lookUpTable (double v) const;
};
