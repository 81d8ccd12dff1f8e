/*
 * Checks how a binding turns an input value into an output through its default, linear, table and
 * fixed-value rules. Bindings are parsed from small elements and then asked to translate a value
 * within a given input range, or have their parsed table points inspected directly. Factor,
 * reversal and rule interact in a set order, which the expected numbers pin down. One test also
 * reads the shared log, so it compares line counts and restores the log level afterwards.
 */
#include <gtest/gtest.h>

#include "foundation/VQIdentifiers.h"
#include "foundation/VQLog.h"
#include "support/VQTestBindings.h"
#include "support/VQTestFolders.h"

#include <utility>
#include <vector>

namespace
{
using Points = std::vector<std::pair<float, float>>;

// Copies the parsed points into plain pairs, so that a whole table can be compared with one
// equality check, order included.
Points pointsOf (const VQBinding& b)
{
    Points points;
    for (const auto& p : b.translation.tablePoints)
        points.emplace_back (p.x, p.y);
    return points;
}
} // namespace

TEST (VQValueTranslation, numbersThroughEveryRule)
{
    VQTestBindings t;
    struct Case
    {
        const char* attributes;
        double value, minimum, maximum, expected;
    };
    // Reversal mirrors a value within its range: 27 in 0 to 127 gives 127 - 27 = 100. It accepts
    // "TRUE" but not "yes". The translationType attribute counts only when translation is absent,
    // and rule names are case-sensitive, so "Linear" falls back to the default rule. With a table,
    // reversal comes before the lookup: 0.75 becomes 0.25, which the table maps to 0.5. Inputs
    // outside the table's points pass through unchanged, as 64 does with points from 0 to 1.
    const Case cases[] = {
        { "", 0.25, 0, 1, 0.25 },
        { R"(factor="2")", 0.25, 0, 1, 0.5 },
        { R"(translationReversed="TRUE")", 27, 0, 127, 100 },
        { R"(translationReversed="yes")", 27, 0, 127, 27 },
        { R"(factor="2" translationReversed="true")", 10, 0, 127, 107 }, // factor first, then reversal
        { R"(translation="linear" translationOutputMin="10" translationOutputMax="20")", 0.5, 0, 1, 15 },
        { R"(translation="linear" translationOutputMin="10" translationOutputMax="20")", 2, 0, 1, 30 }, // no clamp
        { R"(translation="linear" translationOutputMin="0" translationOutputMax="1")", 64, 0, 127, 64.0 / 127 },
        { R"(translation="linear" translationOutputMin="0.1" translationOutputMax="1")", 0, 0, 1, (double) 0.1f },
        // A source that cannot move gives the start of the output range, not a division by zero.
        { R"(translation="linear" translationOutputMin="-6" translationOutputMax="6")", 1, 1, 1, -6 },
        { R"(translation="linear" translationOutputMin="-6" translationOutputMax="6")", 0, 0, 0, -6 },
        // Without both bounds a linear rule is the default.
        { R"(translation="linear" translationOutputMin="10")", 0.5, 0, 1, 0.5 },
        { R"(translationType="linear" translationOutputMin="10" translationOutputMax="20")", 0.5, 0, 1, 15 },
        { R"(translation="Linear" translationOutputMin="10" translationOutputMax="20")", 0.5, 0, 1, 0.5 },
        { R"(translation="none" translationType="linear" translationOutputMin="10" translationOutputMax="20")", 0.5, 0,
          1, 0.5 },
        { R"(translation="fixed_value")", 0.5, 0, 1, 0.5 },
        { R"(translation="fixed_value" translationValue="3" factor="2")", 0.5, 0, 1, 3 },
        // Tables work in the input's own units.
        { R"(translation="table" translationTable="0,0;0.5,1")", 0.25, 0, 1, 0.5 },
        { R"(translation="table" translationTable="0,0;0.5,1")", 0.75, 0, 1, 1 },
        { R"(translation="table" translationTable="0.5,0.2;1,1")", 0.25, 0, 1, (double) 0.2f / 2 },
        { R"(translation="table" translationTable="0,0;0.5,1;")", 0.75, 0, 1, 0.75 },
        { R"(translation="table" translationTable="0,0;1,0")", 1, 0, 1, 0 },
        { R"(translation="table" translationTable="0,0;1,0")", 1.5, 0, 1, 1.5 },
        { R"(translation="table" translationTable="0,0;1,0")", -0.5, 0, 1, -0.5 },
        { R"(translation="table")", 0.3, 0, 1, (double) 0.3 },
        { R"(translation="table" translationTable="0,0;1,1")", 64, 0, 127, 64 },
        { R"(translation="table" translationTable="0,0;0.5,1" translationReversed="true")", 0.75, 0, 1, 0.5 },
        // A closing segment of zero width answers with its end point.
        { R"(translation="table" translationTable="0,0;0.5,0.5;1,0.5;1,0.9;")", 1, 0, 1, (double) 0.9f },
        { R"(translation="table" translationTable="")", 0.3, 0, 1, 0.3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attributes) + " value " + juce::String (c.value));
        // The attributes are spliced into the element as text, so a fixed value arrives here as a
        // string.
        const auto b = t.parse ("<binding " + juce::String (c.attributes) + "/>");
        const auto result = b.translate (c.value, c.minimum, c.maximum);
        // A string is allowed for the fixed value "3", which the cast below turns into a number.
        // The other rows give a double.
        ASSERT_TRUE (result.isDouble() || result.isString());
        // The tolerance is finer than float rounding: 0.1f differs from 0.1 by about 1.5e-9. That
        // is why bounds and table values held as floats are expected as widened floats, while 0.3
        // without a table must keep full double precision.
        EXPECT_NEAR ((double) result, c.expected, 1.0e-9);
    }
}

TEST (VQValueTranslation, tableTokensAndTheirImplicitEnds)
{
    VQTestBindings t;
    struct Case
    {
        const char* table;
        Points points;
    };
    // A first token whose index is not 0 gets the point 0,0 put before it, and a last token whose
    // index is not 1 gets 1,1 after it. The decision looks at the outermost tokens themselves, so
    // an empty one suppresses its end. A token needs exactly two numbers, which is why "0.3" and
    // "0.6,1,2" vanish.
    const Case cases[] = {
        { "0,0;0.5,1", { { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 1.0f } } },
        { "0.5,0.2;1,1", { { 0.0f, 0.0f }, { 0.5f, 0.2f }, { 1.0f, 1.0f } } },
        { "0,0;0.5,1;", { { 0.0f, 0.0f }, { 0.5f, 1.0f } } },                // empty last token: no end added
        { ";0.5,1;1,0", { { 0.5f, 1.0f }, { 1.0f, 0.0f } } },                // empty first token: no start added
        { "0,0;0.3;0.6,1,2;1,0.5", { { 0.0f, 0.0f }, { 1.0f, 0.5f } } },     // malformed tokens skipped
        { "0.25,0.5", { { 0.0f, 0.0f }, { 0.25f, 0.5f }, { 1.0f, 1.0f } } }, // one token is first and last
        { "0,0;1,1", { { 0.0f, 0.0f }, { 1.0f, 1.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.table);
        auto element = VQTestPresets::fromXml (R"(<binding translation="table"/>)");
        element.setProperty (VQIds::translationTable, c.table, nullptr);

        VQBinding b (t.instrument);
        // Setting the tree parses it at once: the table is checked right after, with no call to
        // parse.
        b.setTree (element);
        EXPECT_EQ (b.translation.kind, TranslationKind::table);
        EXPECT_EQ (pointsOf (b), c.points);

        // Every re-parse rebuilds the table instead of adding to it.
        element.setProperty (VQIds::factor, 1, nullptr);
        // Three points must still be three after this, not six.
        b.parse();
        EXPECT_EQ (pointsOf (b), c.points);
    }
}

TEST (VQValueTranslation, tableNotStartingAtZeroIsReportedInDetailedLogs)
{
    VQTestBindings t;
    auto& log = VQLog::getInstance();
    // The log is shared by the whole process, so its level is saved here and put back below.
    // Otherwise later tests would run with detailed logging.
    const auto previousLevel = log.getMinimumLevel();
    const auto message = juce::String ("ERROR: The first index in a translation table must be at 0.");

    // Earlier tests may have logged the same line, so only the growth of the count says anything.
    const auto before = VQLogLinesContaining (message).size();
    (void) t.parse (R"(<binding translation="table" translationTable="0.5,0.2;1,1"/>)");
    EXPECT_EQ (VQLogLinesContaining (message).size(), before) << "level 200 stays out of the default log";

    // At this level the table starting at 0.5 is reported and the one starting at 0 is not, which
    // makes one new line out of two parses.
    log.setMinimumLevel (VQLog::infoLevel);
    (void) t.parse (R"(<binding translation="table" translationTable="0.5,0.2;1,1"/>)");
    (void) t.parse (R"(<binding translation="table" translationTable="0,0;1,1"/>)");
    log.setMinimumLevel (previousLevel);

    EXPECT_EQ (VQLogLinesContaining (message).size(), before + 1);
}

TEST (VQValueTranslation, fixedValueKeepsItsOwnType)
{
    VQTestBindings t;
    const auto text =
        t.parse (R"(<binding translation="fixed_value" translationValue="C3" translationReversed="true"/>)");
    // The input and the reversal flag have no influence on a fixed value: three different inputs
    // give the same text.
    for (const double value : { 0.0, 0.5, 127.0 })
    {
        const auto result = text.translate (value, 0, 127);
        EXPECT_TRUE (result.isString());
        EXPECT_EQ (result.toString(), "C3");
    }

    auto element = VQTestPresets::fromXml (R"(<binding translation="fixed_value"/>)");
    // Set as an integer property because attributes read from XML are strings, and only a real
    // integer can show that the type survives translation.
    element.setProperty (VQIds::translationValue, 7, nullptr);
    VQBinding number (t.instrument);
    number.parse (element);
    EXPECT_TRUE (number.translate (0.9, 0, 1).isInt());
    EXPECT_EQ ((int) number.translate (0.9, 0, 1), 7);

    // Every other rule hands back a double, even for a whole number.
    EXPECT_TRUE (t.parse ("<binding/>").translate (64, 0, 127).isDouble());
}
