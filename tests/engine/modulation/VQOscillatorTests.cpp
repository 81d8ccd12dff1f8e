/*
 * Runs the sine, saw and square oscillators through the same checks by way of the VQOscillator
 * interface. Each entry of allKinds pairs a factory with functions that read phase and table
 * length from the concrete class. The tests build a new oscillator per case, set its frequency,
 * advance it by samples or by skips, and then compare the phase with the table's bounds, with a
 * second oscillator or with a phase calculated in double precision.
 */
#include <gtest/gtest.h>

#include "engine/modulation/SteppedWavetableOscillator.h"
#include "engine/modulation/WavetableOscillator.h"

#include <climits>
#include <functional>
#include <limits>
#include <memory>

namespace
{
const VQLFOWavetables& sharedTables()
{
    // Built once on first use and kept until the program ends, so the factories that capture it by
    // reference never outlive it.
    static const VQLFOWavetables tables;
    return tables;
}

struct Kind
{
    const char* name;
    std::function<std::unique_ptr<VQOscillator>()> make;
    // The static_cast inside is unchecked: phaseOf and lengthOf may only be given an oscillator
    // from the same entry's make.
    std::function<float (const VQOscillator&)> phaseOf;
    std::function<int (const VQOscillator&)> lengthOf;
};

std::vector<Kind> allKinds()
{
    const auto& t = sharedTables();
    const auto plainPhase = [] (const VQOscillator& o)
    { return static_cast<const WavetableOscillator&> (o).getPhase(); };
    // The sine entry states its table length as a constant, which has to match the table for the
    // phase bound to mean anything.
    const auto plainLength = [] (const VQOscillator&) { return 1024; };
    const auto steppedPhase = [] (const VQOscillator& o)
    { return static_cast<const SteppedWavetableOscillator&> (o).getPhase(); };
    const auto steppedLength = [] (const VQOscillator& o)
    { return static_cast<const SteppedWavetableOscillator&> (o).getTableLength(); };
    return {
        { "sine", [&t] { return std::make_unique<WavetableOscillator> (t.sineTable); }, plainPhase, plainLength },
        { "saw", [&t] { return std::make_unique<SteppedWavetableOscillator> (t.sawTables); }, steppedPhase,
          steppedLength },
        { "square", [&t] { return std::make_unique<SteppedWavetableOscillator> (t.squareTables); }, steppedPhase,
          steppedLength },
    };
}
} // namespace

// Bindings can write any frequency and hosts any sample rate; none of it may read outside a table.
TEST (VQOscillator, fastNegativeAndSkippingOscillatorsStayInsideTheirTables)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const float frequencies[] = {
        44100.0f, 44100.0f * 3.7f, 1.0e9f, 3.0e38f, -441.0f, -44100.0f * 2.5f, -1.0e9f, 0.0f, inf, -inf, nan
    };
    const float sampleRates[] = { 44100.0f, 0.0f, -48000.0f };
    const unsigned int skips[] = { 1u, 99u, 1000000u, UINT_MAX };

    for (const auto& kind : allKinds())
    {
        for (auto f : frequencies)
        {
            for (auto sr : sampleRates)
            {
                SCOPED_TRACE (testing::Message() << kind.name << " at " << f << " Hz, " << sr << " Hz");
                auto osc = kind.make();
                osc->setFrequency (f, sr);
                for (int i = 0; i < 2000; ++i)
                {
                    // Skips fall at i = 499, 999, 1499 and 1999, taking the four distances in
                    // turn. The sample read right after each one shows whether the skip left a
                    // usable phase.
                    if (i % 500 == 499)
                        osc->skip (skips[(size_t) (i / 500)]);
                    const auto y = osc->getNextSample();
                    ASSERT_TRUE (std::isfinite (y));
                    ASSERT_LE (std::abs (y), juce::MathConstants<float>::halfPi);
                    const auto phase = kind.phaseOf (*osc);
                    ASSERT_GE (phase, 0.0f);
                    // A phase equal to the length is already one past the last entry. A NaN phase
                    // fails too, because its comparisons are false.
                    ASSERT_LT (phase, (float) kind.lengthOf (*osc));
                }
            }
        }
    }
}

TEST (VQOscillator, skipLandsOnThePhaseThatRunningReaches)
{
    constexpr double sampleRate = 44100.0;
    for (const auto& kind : allKinds())
    {
        for (float f : { 441.0f, -441.0f, 3.0f, -0.7f })
        {
            SCOPED_TRACE (testing::Message() << kind.name << " at " << f << " Hz");
            auto running = kind.make();
            auto skipping = kind.make();
            running->setFrequency (f, (float) sampleRate);
            skipping->setFrequency (f, (float) sampleRate);
            const auto length = (double) kind.lengthOf (*running);
            // Phases lie on a circle: with length 1024, 1023.9 and 0.1 are 1023.8 apart directly
            // but only 0.2 across the wrap.
            const auto distance = [length] (double a, double b)
            {
                const auto d = std::abs (a - b);
                return std::min (d, length - d);
            };

            // Short runs: stepping and skipping agree closely.
            for (unsigned int n : { 1u, 37u, 100u, 1234u })
            {
                for (unsigned int i = 0; i < n; ++i)
                    running->getNextSample();
                // Neither oscillator is reset between runs, so the comparisons fall after 1, 38,
                // 138 and 1372 samples in total.
                skipping->skip (n);
                EXPECT_LT (distance (kind.phaseOf (*running), kind.phaseOf (*skipping)), 0.05) << "after " << n;
            }

            // Long skips, far past many periods: the exact phase, within the increment's rounding.
            auto total = 0.0;
            skipping->reset();
            for (unsigned int n : { 100025u, 7777777u, 123456789u })
            {
                skipping->skip (n);
                total += n;
                // fmod keeps the sign of its first argument, so a negative frequency needs the
                // added length and second fmod to land in the table. At 441 Hz and length 1024 the
                // step is 10.24, and 100025 samples give 1024256, which wraps to 256.
                const auto exact = std::fmod (std::fmod (total * length * f / sampleRate, length) + length, length);
                // An error in the float increment is multiplied by every sample skipped, so the
                // tolerance grows with the distance travelled: about 0.1 for those 1024256
                // positions.
                const auto tolerance = 1.0e-7 * total * std::abs (length * f / sampleRate) + 1.0e-3;
                EXPECT_LT (distance (kind.phaseOf (*skipping), exact), tolerance) << "after " << total;
            }
        }
    }
}

TEST (VQOscillator, resetStartsAtTheTablesFirstSample)
{
    for (const auto& kind : allKinds())
    {
        SCOPED_TRACE (kind.name);
        auto osc = kind.make();
        // Taken before any frequency is set, so the first sample must not depend on the frequency.
        const auto first = osc->getNextSample();
        osc->setFrequency (3.0f, 44100.0f);
        osc->skip (777);
        osc->reset();
        EXPECT_EQ (kind.phaseOf (*osc), 0.0f);
        EXPECT_EQ (osc->getNextSample(), first);
    }
}
