#include <gtest/gtest.h>

#include "support/VQAllocationCounter.h"
#include "support/VQTestRender.h"

#include <cmath>

using namespace VQTestRender;
using VQEffectStagesTest = VQTestRender::Fixture;

namespace
{
constexpr const char* quieter = R"(<effects><effect type="gain" level="-20"/></effects>)";

// Levels of the two zones' tones, 440 Hz and 660 Hz, while both sound.
std::pair<double, double> toneLevels (const juce::AudioBuffer<float>& audio)
{
    return { tone (audio, 440.0, 0.1, 0.4), tone (audio, 660.0, 0.1, 0.4) };
}
} // namespace

// Two groups on the same key; the effects of one group or one bus change only what passes them.
TEST_F (VQEffectStagesTest, groupAndBusChainsChangeOnlyTheirOwnSignal)
{
    const auto a = sineFile ("a.wav", 440.0);
    const auto b = sineFile ("b.wav", 660.0);
    auto zone = [&] (const juce::String& file, const juce::String& extra)
    { return "<sample path=\"" + file + "\" rootNote=\"69\" " + extra + " " + gate + "/>"; };

    const auto plain = "<groups><group>" + zone (a, {}) + "</group><group>" + zone (b, {}) + "</group></groups>";
    const auto groupFx = "<groups><group>" + juce::String (quieter) + zone (a, {}) + "</group><group>" + zone (b, {}) +
                         "</group></groups>";
    const auto busFx = "<groups><group>" + zone (a, "output1Target=\"BUS_1\"") + "</group><group>" + zone (b, {}) +
                       "</group></groups><buses><bus output1Target=\"MAIN_OUTPUT\">" + juce::String (quieter) +
                       "</bus></buses>";

    auto renderLevels = [&] (const juce::String& body)
    {
        auto renderer = load (body);
        return toneLevels (play (*renderer, { { 0.0, on (69) }, { 0.5, off (69) } }, 0.1));
    };
    const auto reference = renderLevels (plain);
    ASSERT_GT (reference.first, 0.05);
    ASSERT_GT (reference.second, 0.05);

    for (const auto& body : { groupFx, busFx })
    {
        const auto levels = renderLevels (body);
        EXPECT_NEAR (levels.first / reference.first, 0.1, 0.005) << body;
        EXPECT_NEAR (levels.second / reference.second, 1.0, 0.005) << body;
    }
}

// Every note of a group runs its own chain: a low-pass on one note does not smear into another's.
TEST_F (VQEffectStagesTest, groupFiltersFilterEveryNoteOfTheGroup)
{
    const auto a = sineFile ("a.wav", 440.0);
    const auto body = "<groups><group><effects><effect type=\"lowpass\" frequency=\"500\"/></effects>"
                      "<sample path=\"" +
                      a + "\" rootNote=\"69\" " + gate + "/></group></groups>";
    auto renderer = load (body);
    const auto audio =
        play (*renderer, { { 0.0, on (69) }, { 0.0, on (81) }, { 0.5, off (69) }, { 0.5, off (81) } }, 0.1);
    // 440 Hz passes the 500 Hz low-pass nearly whole; 880 Hz loses well over 6 dB.
    const auto low = tone (audio, 440.0, 0.1, 0.4);
    const auto high = tone (audio, 880.0, 0.1, 0.4);
    EXPECT_GT (low, 0.1);
    EXPECT_LT (high, low * 0.4);
}

// An LFO bound to the group filter's cutoff sweeps it: a 1 kHz tone swells and fades once per LFO
// cycle, loudest and quietest half a cycle apart.
TEST_F (VQEffectStagesTest, anLfoOnTheGroupFilterCutoffSweepsIt)
{
    const auto a = sineFile ("a.wav", 1000.0, 3.0);
    const auto group = "<groups><group><effects><effect type=\"lowpass\" frequency=\"20000\"/></effects>"
                       "<sample path=\"" +
                       a + "\" rootNote=\"69\" " + gate + "/></group></groups>";
    const juce::String lfo = "<modulators><lfo frequency=\"1\"><binding level=\"group\" type=\"effect\""
                             " parameter=\"FX_FILTER_FREQUENCY\" groupIndex=\"0\" effectIndex=\"0\""
                             " translation=\"linear\" translationOutputMin=\"100\" translationOutputMax=\"8000\"/>"
                             "</lfo></modulators>";

    auto render = [&] (const juce::String& body)
    {
        auto renderer = load (body);
        return play (*renderer, { { 0.0, on (69) }, { 2.4, off (69) } }, 0.1);
    };
    const auto plain = render (group);
    const auto swept = render (group + lfo);

    // 40 ms windows every 20 ms over two LFO cycles.
    double lowest = 1.0e9, highest = 0.0, lowestAt = 0.0, highestAt = 0.0;
    for (double t = 0.1; t < 2.1; t += 0.02)
    {
        const auto reference = tone (plain, 1000.0, t, t + 0.04);
        ASSERT_GT (reference, 0.1);
        const auto ratio = tone (swept, 1000.0, t, t + 0.04) / reference;
        if (ratio < lowest)
            lowest = ratio, lowestAt = t;
        if (ratio > highest)
            highest = ratio, highestAt = t;
    }
    // Near 100 Hz the tone is over three octaves above the cutoff; near 8 kHz it passes whole.
    EXPECT_LT (lowest, 0.05);
    EXPECT_GT (highest, 0.95);
    EXPECT_NEAR (std::fmod (std::abs (highestAt - lowestAt), 1.0), 0.5, 0.06);
}

// Note starts take their group's ready-built chain: nothing is built or freed on the audio thread.
TEST_F (VQEffectStagesTest, notesWithGroupAndBusEffectsAllocateNothing)
{
    const auto a = sineFile ("a.wav", 440.0);
    auto renderer = load ("<groups><group><effects><effect type=\"lowpass\" frequency=\"800\"/>"
                          "<effect type=\"peak\" gain=\"2\"/><effect type=\"lowpass_1pl\"/></effects>"
                          "<sample path=\"" +
                          a +
                          "\" rootNote=\"69\" output1Target=\"BUS_1\" release=\"0.05\"/></group></groups>"
                          "<buses><bus output1Target=\"MAIN_OUTPUT\"><effects><effect type=\"gain\" level=\"-3\"/>"
                          "</effects></bus></buses>");
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer chord, release, none;
    for (int note : { 60, 64, 67, 72 })
    {
        chord.addEvent (on (note), 10);
        release.addEvent (off (note), 10);
    }
    renderer->renderBlock (block, chord); // the framework's MIDI handling allocates at its first event
    renderer->renderBlock (block, release);

    for (const auto* events : { &chord, &release, &chord })
    {
        const VQAllocationCounter counter;
        renderer->renderBlock (block, *events);
        for (int i = 0; i < 20; ++i)
            renderer->renderBlock (block, none);
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.frees(), 0);
    }
    EXPECT_GT (block.getMagnitude (0, 0, 512), 0.01f);
}

// A velocity binding on a group filter's cutoff sets each note's cutoff from its velocity, through
// the musical table when the binding covers 0..1.
TEST_F (VQEffectStagesTest, velocityBindingsSetTheGroupFilterOfEachNote)
{
    const auto a = sineFile ("a.wav", 440.0);
    const auto group = "<groups><group><effects><effect type=\"lowpass\"/></effects><sample path=\"" + a +
                       "\" rootNote=\"69\" " + gate + "/></group></groups>";
    const juce::String binding = "<midi><velocity><binding level=\"group\" type=\"effect\""
                                 " parameter=\"FX_FILTER_FREQUENCY\" effectIndex=\"0\"/></velocity></midi>";

    auto levels = [&] (const juce::String& body)
    {
        auto renderer = load (body);
        const auto audio =
            play (*renderer, { { 0.0, on (69, 127) }, { 0.5, off (69) }, { 1.0, on (69, 1) }, { 1.5, off (69) } }, 0.1);
        return std::pair (tone (audio, 440.0, 0.1, 0.4), tone (audio, 440.0, 1.1, 1.4));
    };
    const auto plain = levels (group);
    const auto bound = levels (binding + group);
    ASSERT_GT (plain.second, 0.0);
    EXPECT_NEAR (bound.first / plain.first, 1.0, 0.01);
    // Velocity 1 of 127 reads about 140 Hz from the table: 440 Hz is well down the slope.
    EXPECT_LT (bound.second / plain.second, 0.15);
}
