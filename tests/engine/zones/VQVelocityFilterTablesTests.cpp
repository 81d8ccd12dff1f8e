/*
 * Checks how velocity is turned into a filter cutoff and a resonance from a BindingResponse.
 * Depending on its flag, the response is either replaced by a built-in curve or used as already
 * translated. In both cases limits are applied last, so several expected values are the limits
 * themselves.
 */
#include <gtest/gtest.h>

#include "engine/zones/VQVelocityFilterTables.h"

#include <juce_core/juce_core.h>

using Kind = VQVelocityFilterTables::FilterKind;

TEST (VQVelocityFilterTables, unitRangeBindingsReadTheResponseCurveOfTheirFilter)
{
    const VQVelocityFilterTables::BindingResponse unit{ 0.0, 1.0, 0.5, true };
    struct Case
    {
        Kind kind;
        double velocity, hz;
    };
    // The fifth case works out at about 21989 Hz, above the 20000 Hz limit passed to cutoffHz, so
    // jmin below lowers the expectation too. Keeping the full formula here shows what the curve
    // gives before it is limited.
    for (const auto& c : { Case{ Kind::stateVariable, 0.0, 140.0 }, Case{ Kind::stateVariable, 0.35, 400.0 },
                           Case{ Kind::stateVariable, 0.5, 1100.0 }, Case{ Kind::stateVariable, 0.8, 7550.0 },
                           Case{ Kind::stateVariable, 1.0, 11000.0 + 11000.0 * 0.1 / 0.1001 },
                           Case{ Kind::onePoleLowpass, 0.0, 60.0 }, // 33 Hz is below the 60 Hz floor
                           Case{ Kind::onePoleLowpass, 0.15, 91.5 }, Case{ Kind::onePoleLowpass, 0.9, 11000.0 } })
    {
        SCOPED_TRACE (testing::Message() << (c.kind == Kind::onePoleLowpass ? "one-pole " : "filter ") << c.velocity);
        EXPECT_NEAR (VQVelocityFilterTables::cutoffHz (c.kind, unit, c.velocity, 20000.0), juce::jmin (20000.0, c.hz),
                     1e-6);
    }

    // A binding that already translates into hertz keeps its own translation, within the limits.
    const VQVelocityFilterTables::BindingResponse hertz{ 200.0, 8000.0, 4100.0, false };
    // 200 + 0.5 x 7800 = 4100 Hz is the binding's own value at half velocity. With a limit of 3000
    // the same response is cut to 3000.
    EXPECT_DOUBLE_EQ (VQVelocityFilterTables::cutoffHz (Kind::stateVariable, hertz, 0.5, 20000.0), 4100.0);
    EXPECT_DOUBLE_EQ (VQVelocityFilterTables::cutoffHz (Kind::stateVariable, hertz, 0.5, 3000.0), 3000.0);
}

TEST (VQVelocityFilterTables, resonanceFollowsTheDefaultLineOrTheBindingWithinItsLimits)
{
    // A line starting at the lower limit 0.01 and rising to 5 would give 2.505 here. The expected
    // 2.500005 shows that the limit is applied to the result and is not the start of the line.
    EXPECT_NEAR (VQVelocityFilterTables::resonance ({ 0, 1, 0.5, true }, 0.5), 2.500005, 1e-9);
    EXPECT_DOUBLE_EQ (VQVelocityFilterTables::resonance ({ 0, 1, 0.5, true }, 0.0), 0.01);
    // The binding's own value of 7 is cut to the upper limit of 5. In the next check 0.3 lies
    // within the limits and passes unchanged.
    EXPECT_DOUBLE_EQ (VQVelocityFilterTables::resonance ({ 0, 10, 7.0, false }, 0.7), 5.0);
    EXPECT_DOUBLE_EQ (VQVelocityFilterTables::resonance ({ 0, 1, 0.3, false }, 0.3), 0.3);
}
