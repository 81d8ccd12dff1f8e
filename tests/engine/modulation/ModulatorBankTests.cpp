/*
 * Runs modulator banks built from small XML presets and checks the records they write, one per
 * binding for each sub-block of up to 64 samples. The rig builds a bank from the preset's tree,
 * hands it its targets and a record store, and then processes blocks on request. A record holds
 * the level at the start of its sub-block, so many tests run 64 samples after a start or an input
 * change before they read a value. Voice-scoped envelopes and MPE sources are started explicitly,
 * and attribute edits reach running sources without a rebuild, while new bindings need one.
 */
#include <gtest/gtest.h>

#include "engine/modulation/ModulatorBank.h"
#include "engine/modulation/VQEnvelopeModulator.h"
#include "engine/modulation/VQLFOModulator.h"
#include "engine/modulation/VQLFOWavetables.h"
#include "engine/modulation/VQModulationData.h"
#include "engine/modulation/VQModulationTargets.h"
#include "foundation/VQIdentifiers.h"
#include "support/VQTestZoneRig.h"

#include <array>
#include <cmath>

namespace
{
// A passThrough binding to the instrument's volume: records carry the source's output unchanged.
constexpr const char* volume = R"(<binding level="instrument" type="amp" parameter="AMP_VOLUME"/>)";

// A bank over the `modulators` of a preset written in the test, with its own record store.
struct BankRig
{
    explicit BankRig (const juce::String& modulators, int bankScope = ModulatorBank::global,
                      double sampleRate = 48000.0)
        : rig ("<Vantelmorrick><groups/><modulators>" + modulators + "</modulators></Vantelmorrick>")
        , scope (bankScope)
        , rate (sampleRate)
    {
        rebuild();
    }

    // Runs the whole set-up again on the same bank, so tests can see which sources survive. The
    // store is published last because its size depends on the number of bindings that the build
    // found. It has room for 96000 samples, 1500 sub-blocks, which limits the length of a single
    // run.
    void rebuild()
    {
        bank.build (rig.instrument.getModulatorsTree(), rate, scope);
        auto targets = std::make_shared<VQModulationTargets>();
        bank.collectTargets (*targets);
        bank.setTargets (std::move (targets));
        bank.publish (VQModulationData::numSubBlocksFor (96000), bank.getNumBindings());
        data = bank.adopt();
    }

    // One block; the records of its sub-blocks, first binding only.
    std::vector<double> run (int numSamples, int binding = 0)
    {
        // Adopting first lets the block use what was last published, and the reset drops the
        // previous block's records. Tests that read `data` after a run therefore see that run
        // alone.
        data = bank.adopt();
        data->reset();
        bank.processGlobal (*data, numSamples);
        std::vector<double> values;
        for (int i = 0; i < data->getNumUsedSubBlocks(); ++i)
            values.push_back (data->getSubBlock (i)[binding].value);
        return values;
    }

    // A ValueTree is a handle to shared data, so properties set through the returned copy change
    // the tree the bank was built from.
    juce::ValueTree child (int index) const { return rig.instrument.getModulatorsTree().getChild (index); }

    VQTestZoneRig rig;
    const VQLFOWavetables tables;
    std::array<int, 128> controllers{};
    // Declared after the tables, controllers and rig because it is constructed from them. The
    // scope and rate below are not yet set at this point; they are first used by rebuild() in the
    // constructor's body.
    ModulatorBank bank{ tables, controllers.data(), rig.instrument };
    VQModulationData* data = nullptr;
    int scope;
    double rate;
};
} // namespace

TEST (ModulatorBank, eachBankTakesItsScopeAndRebuildsKeepRunningSources)
{
    BankRig global (R"(<lfo shape="saw"/><envelope scope="voice"/><midiCC scope="Voice"/><chorus/>)");
    BankRig voice (R"(<lfo shape="saw"/><envelope scope="voice"/><midiCC scope="Voice"/><chorus/>)",
                   ModulatorBank::voice);
    // The midiCC with scope "Voice" lands in neither bank, so each count is 1: the LFO without a
    // scope here, the envelope in the voice bank.
    ASSERT_EQ (global.bank.getNumModulators(), 1) << "scope is compared exactly; unknown elements build nothing";
    EXPECT_EQ (global.bank.getModulator (0)->getElementType(), VQIds::lfo);
    ASSERT_EQ (voice.bank.getNumModulators(), 1);
    EXPECT_EQ (voice.bank.getModulator (0)->getElementType(), VQIds::envelope);

    auto* lfo = dynamic_cast<VQLFOModulator*> (global.bank.getModulator (0));
    ASSERT_NE (lfo, nullptr);
    global.run (100);
    const auto* oscillator = lfo->getOscillator();
    // Several rebuilds without a block in between must not lose the running source or its
    // oscillator.
    for (int i = 0; i < 3; ++i)
        global.rebuild();
    global.run (64);
    EXPECT_EQ (global.bank.getNumModulators(), 1);
    EXPECT_EQ (global.bank.getModulator (0), lfo) << "same place, same type: the source stays";
    EXPECT_EQ (lfo->getOscillator(), oscillator) << "and so does its oscillator";

    // Writing the shape in use keeps the oscillator; another shape hands over a new one.
    global.child (0).setProperty (VQIds::shape, "saw", nullptr);
    global.run (64);
    EXPECT_EQ (lfo->getOscillator(), oscillator);
    // No rebuild follows; the next block is enough for the new shape to take effect.
    global.child (0).setProperty (VQIds::shape, "square", nullptr);
    global.run (64);
    EXPECT_NE (lfo->getOscillator(), oscillator);
    EXPECT_EQ (lfo->getShape(), VQLFOModulator::Shape::square);
}

TEST (ModulatorBank, reorderingReplacesSourcesOfAnotherTypeAndKeepsSwappedTwins)
{
    BankRig rig (R"(<lfo frequency="1"/><envelope/><lfo frequency="2"/><lfo frequency="3"/>)");
    std::vector<VQModulator*> before;
    for (int i = 0; i < 4; ++i)
        before.push_back (rig.bank.getModulator (i));

    auto modulators = rig.rig.instrument.getModulatorsTree();
    modulators.moveChild (0, 1, nullptr); // envelope, lfo 1, lfo 2, lfo 3
    modulators.moveChild (3, 2, nullptr); // envelope, lfo 1, lfo 3, lfo 2
    rig.rebuild();

    // Sources are matched by place and type. Places 0 and 1 changed from LFO to envelope and the
    // reverse, so both are replaced; places 2 and 3 still hold LFOs. The old pointers are only
    // compared, since replaced sources may be gone.
    EXPECT_NE (rig.bank.getModulator (0), before[0]);
    EXPECT_EQ (rig.bank.getModulator (0)->getElementType(), VQIds::envelope);
    EXPECT_NE (rig.bank.getModulator (1), before[1]);
    EXPECT_EQ (rig.bank.getModulator (2), before[2]) << "two LFOs swapped in place keep their sources";
    EXPECT_EQ (rig.bank.getModulator (3), before[3]);
    EXPECT_EQ ((float) rig.bank.getModulator (2)->getTree()[VQIds::frequency], 3.0f)
        << "and re-read the swapped attributes";
}

TEST (ModulatorBank, subBlocksOfABlockCarryTheLevelAtTheirStart)
{
    // A 1 s linear attack at 48 kHz rises by 64 / 48000 per sub-block.
    BankRig rig (juce::String (R"(<envelope scope="voice" attack="1" attackCurve="0">)") + volume + "</envelope>",
                 ModulatorBank::voice);
    rig.bank.startSources();
    // Uses up the record taken at the start, so that the values below all lie on the ramp.
    rig.run (64);
    const auto values = rig.run (130);
    ASSERT_EQ (values.size(), 3u) << "64, 64 and 2 samples";
    EXPECT_NEAR (values[1] - values[0], 64.0 / 48000.0, 1.0e-5);
    EXPECT_NEAR (values[2] - values[1], 64.0 / 48000.0, 1.0e-5);
    const auto next = rig.run (64);
    EXPECT_NEAR (next[0] - values[2], 2.0 / 48000.0, 1.0e-5) << "every source advanced 130 samples";

    // Prepared again at another rate the attack keeps its curve: still a straight line, over the new rate.
    rig.rate = 96000.0;
    rig.rebuild();
    rig.bank.startSources();
    const auto faster = rig.run (64 * 40);
    // Comparing a step near the beginning with one near the end shows the line is straight; a
    // curved attack would give different steps.
    EXPECT_NEAR (faster[2] - faster[1], 64.0 / 96000.0, 1.0e-6); // the first record is the level before the start
    EXPECT_NEAR (faster[39] - faster[38], 64.0 / 96000.0, 1.0e-6);

    // A source without bindings writes nothing but still runs.
    BankRig silent (R"(<lfo/>)");
    EXPECT_TRUE (silent.run (128).empty());
    // The same query is true in the LFO test further down, where a binding exists.
    EXPECT_FALSE (silent.data->isTargetModulated (1, 3, 3, -1, -1, nullptr, 0));
}

TEST (ModulatorBank, modAmountScalesTheOutputWithinZeroToOne)
{
    struct Case
    {
        const char* amount;
        double expected;
    };
    // The sustain level is 1, so the record shows the amount itself after clamping: 1.5 becomes 1
    // and -0.2 becomes 0.
    for (const auto c : { Case{ "1.5", 1.0 }, Case{ "0.25", 0.25 }, Case{ "-0.2", 0.0 } })
    {
        SCOPED_TRACE (c.amount);
        BankRig rig (juce::String ("<envelope modAmount=\"") + c.amount + "\" scope=\"voice\">" + volume +
                         "</envelope>",
                     ModulatorBank::voice);
        rig.bank.startSources(); // no attack, no decay: straight to sustain 1
        rig.run (64);
        EXPECT_DOUBLE_EQ (rig.run (64)[0], c.expected);
    }
}

TEST (ModulatorBank, envelopeHoldsUntilReleasedThenFallsOverItsRelease)
{
    BankRig rig (juce::String (R"(<envelope scope="voice">)") + volume + "</envelope>", ModulatorBank::voice);
    EXPECT_DOUBLE_EQ (rig.run (64)[0], 0.0) << "idle until started";
    rig.bank.startSources();
    rig.run (64);
    EXPECT_DOUBLE_EQ (rig.run (48000)[0], 1.0);
    rig.bank.releaseSources();
    // These 64 samples belong to the release. With the 23936 of the next run they make exactly
    // 24000, 0.5 s at 48 kHz, so the record after that is the first at zero.
    rig.run (64);
    const auto falling = rig.run (24000 - 64); // half of the default 0.5 s release
    EXPECT_GT (falling.front(), 0.0);
    EXPECT_LT (falling.back(), falling.front());
    EXPECT_DOUBLE_EQ (rig.run (64)[0], 0.0) << "released to silence within 0.5 s";

    // A later attribute change reaches the running envelope (the audio side takes it over).
    rig.child (0).setProperty (VQIds::sustain, 0.25, nullptr);
    rig.bank.startSources();
    rig.run (64);
    EXPECT_DOUBLE_EQ (rig.run (64)[0], 0.25);
}

TEST (ModulatorBank, pressureRisesOverItsRisingTimeAndFallsAtOnce)
{
    BankRig rig (juce::String (R"(<mpePressure scope="voice" risingSmoothingTime="100">)") + volume + "</mpePressure>",
                 ModulatorBank::voice);
    // Only the second input changes in this test, and it is the one the pressure follows; 0 to
    // 16383 maps to 0 to 1.
    rig.bank.setMPEInputs (8192, 0);
    rig.bank.startSources();
    rig.run (64);
    EXPECT_DOUBLE_EQ (rig.run (64)[0], 0.0);

    rig.bank.setMPEInputs (8192, 16383);
    const auto rising = rig.run (4800 + 64); // 100 ms at 48 kHz, then one more sub-block
    ASSERT_EQ (rising.size(), 76u);
    // Record 37 starts 2368 samples into the ramp of 4800, at about 0.493. Record 74 starts at
    // 4736, just short of the top, and record 75 at 4800.
    EXPECT_NEAR (rising[37], 37.0 * 64.0 / 4800.0, 1.0e-4) << "a straight ramp";
    EXPECT_LT (rising[74], 1.0);
    EXPECT_DOUBLE_EQ (rising[75], 1.0) << "reached after 4800 samples";

    rig.bank.setMPEInputs (8192, 0);
    const auto falling = rig.run (128);
    EXPECT_DOUBLE_EQ (falling[0], 1.0) << "the record is the level at the sub-block's start";
    EXPECT_DOUBLE_EQ (falling[1], 0.0) << "a fall without falling time is immediate";
}

TEST (ModulatorBank, timbreJumpsToItsFirstInputAfterAStartWhilePressureGlides)
{
    BankRig rig (juce::String (R"(<mpeTimbre scope="voice" risingSmoothingTime="1000" fallingSmoothingTime="1000">)") +
                     volume + R"(</mpeTimbre><mpePressure scope="voice" risingSmoothingTime="1000"
                     fallingSmoothingTime="1000">)" +
                     volume + "</mpePressure>",
                 ModulatorBank::voice);
    rig.bank.setMPEInputs (0, 0);
    rig.bank.startSources();
    rig.run (64);
    rig.bank.setMPEInputs (16383, 16383);
    // Both sources are started again with the new input already set. The timbre takes it over at
    // once, while the pressure glides on from 0 and after 64 of 48000 samples has barely moved.
    rig.bank.startSources();
    rig.run (64);
    const auto timbre = rig.run (64, 0)[0];
    // Bindings are numbered in document order, so 1 is the pressure. It is read from the block
    // just run, as another run would move the level on.
    const auto pressure = rig.data->getSubBlock (0)[1].value;
    EXPECT_DOUBLE_EQ (timbre, 1.0);
    EXPECT_LT (pressure, 0.01);
}

TEST (ModulatorBank, controllerSourcesReadTheSamplersControllerValue)
{
    BankRig rig (juce::String (R"(<midiCC number="10">)") + volume + R"(</midiCC><midiCC number="200">)" + volume +
                 "</midiCC>");
    EXPECT_DOUBLE_EQ (rig.run (64)[0], 0.0);
    rig.controllers[10] = 127;
    EXPECT_DOUBLE_EQ (rig.run (64)[0], 1.0);
    // Controller values are read from the rig's array while processing, so a write shows in the
    // very next record without a rebuild.
    rig.controllers[10] = 32;
    EXPECT_NEAR (rig.run (64)[0], 32.0 / 127.0, 1.0e-9);
    EXPECT_DOUBLE_EQ (rig.run (64, 1)[0], 0.0) << "a controller number outside 0..127 reads nothing";
}

TEST (ModulatorBank, lfoDefaultsToATenHertzSineOverMinusOneToOne)
{
    BankRig rig (juce::String ("<lfo>") + volume + "</lfo>");
    // A period is 4800 samples or 75 sub-blocks. The extra sub-block starts at sample 9600, where
    // the second cycle returns to zero, so its upward crossing is counted too.
    const auto values = rig.run (48000 / 10 * 2 + 64); // two periods and the sub-block after
    const auto [low, high] = std::minmax_element (values.begin(), values.end());
    EXPECT_NEAR (*high, 1.0, 0.01);
    EXPECT_NEAR (*low, -1.0, 0.01);
    int rising = 0;
    // Counts steps from below zero to zero or above; a first record at zero has no predecessor and
    // does not count.
    for (size_t i = 1; i < values.size(); ++i)
        rising += values[i - 1] < 0.0 && values[i] >= 0.0;
    EXPECT_EQ (rising, 2);

    // The record is written where the binding says, for the effects to find.
    EXPECT_TRUE (rig.data->isTargetModulated (1, 3, 3, -1, -1, nullptr, 0));
}

TEST (ModulatorBank, aBindingAddedToARunningSourceWritesOnceTheSourceIsReRead)
{
    BankRig rig ("<lfo/>");
    rig.child (0).appendChild (juce::ValueTree::fromXml (volume), nullptr);
    EXPECT_TRUE (rig.run (64).empty()) << "the running source keeps the bindings it was given";
    // The rebuild keeps the LFO but reads its bindings again, and publishes a store with room for
    // the new record.
    rig.rebuild();
    EXPECT_EQ (rig.run (64).size(), 1u);
}
