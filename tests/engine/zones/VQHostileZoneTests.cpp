/*
 * Feeds extreme and non-finite numbers to the preset number parser and then to whole presets,
 * which are rendered and measured. The parser test fixes the rules: integers saturate, reals that
 * are not finite give way to a default, and gains are capped. The render tests check what follows
 * from that: the output stays finite and the zone is still heard.
 */
#include "foundation/VQPresetNumber.h"
#include "support/VQTestRender.h"

#include <limits>

using namespace VQTestRender;

namespace
{
struct VQHostileZoneTest : Fixture
{
    // Silence passes this check, so the render tests measure the level as well.
    bool isFinite (const juce::AudioBuffer<float>& audio)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                if (! std::isfinite (audio.getSample (ch, i)))
                    return false;
        return true;
    }
};
} // namespace

TEST (VQPresetNumber, saturatesIntegersAndKeepsRealsFinite)
{
    constexpr auto intMax = std::numeric_limits<int>::max();
    constexpr auto intMin = std::numeric_limits<int>::min();
    EXPECT_EQ (VQPresetNumber::toInt ("2147483647"), intMax);
    // This exceeds 64 bits too, so saturation cannot rely on reading a wider integer first.
    EXPECT_EQ (VQPresetNumber::toInt ("99999999999999999999999"), intMax);
    EXPECT_EQ (VQPresetNumber::toInt ("-2147483649"), intMin);
    EXPECT_EQ (VQPresetNumber::toInt (" 12abc"), 12);
    EXPECT_EQ (VQPresetNumber::toInt (1.0e30), intMax);
    EXPECT_EQ (VQPresetNumber::toInt ("x"), 0);
    EXPECT_EQ (VQPresetNumber::toFinite ("1e999", 3.0), 3.0);
    EXPECT_EQ (VQPresetNumber::toFinite (std::numeric_limits<double>::quiet_NaN(), 3.0), 3.0);
    // 1e30 still fits a float, so it is capped, whereas 1e999 above overflows even a double and
    // takes the default.
    EXPECT_EQ (VQPresetNumber::toGain ("1e30", 1.0f), VQPresetNumber::maxGain);
    EXPECT_EQ (VQPresetNumber::toGain ("0.5", 1.0f), 0.5f);
}

// Extreme numbers once overflowed and left the zone silent for good.
TEST_F (VQHostileZoneTest, extremeIntegerAttributesStillPlay)
{
    const auto file = sineFile ("a.wav", 440.0);
    struct Case
    {
        const char* name;
        juce::String attributes;
        // The onLoCC1 zone is started by controller 1 at value 100, which lies within 0 to the int
        // maximum; the others are started by note 69.
        bool sendController;
    };
    const Case cases[]{
        { "hiCC at the int maximum", "hiCC1=\"2147483647\"", false },
        { "onHiCC at the int maximum", "onLoCC1=\"0\" onHiCC1=\"2147483647\"", true },
        { "start at the int minimum", "start=\"-2147483648\"", false },
        { "end at the int minimum", "end=\"-2147483648\"", false },
        { "loop points at the extremes",
          "loopEnabled=\"true\" loopStart=\"-2147483648\" loopEnd=\"2147483647\" loopCrossfade=\"2147483647\"", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto renderer = load ("<groups><group><sample path=\"" + file + "\" rootNote=\"69\" " + gate + " " +
                              c.attributes + "/></group></groups>");
        const auto audio = c.sendController
                               ? play (*renderer, { { 0.0, juce::MidiMessage::controllerEvent (1, 1, 100) } }, 0.5)
                               : play (*renderer, { { 0.0, on (69) }, { 0.4, off (69) } }, 0.1);
        EXPECT_TRUE (isFinite (audio));
        EXPECT_GT (level (audio, 0, 0.1, 0.3), 0.05) << "the zone plays";
    }
}

TEST_F (VQHostileZoneTest, gainsThatAreNotFiniteReadAsTheirDefaultAndTheOutputStaysFinite)
{
    const auto file = sineFile ("a.wav", 440.0);
    // Puts the three gains in series: the tag's volume, the zone's volume into BUS_1 and the bus
    // volume into the main output, so a bad value at one stage shows in the final level.
    const auto withGains = [&] (const juce::String& tag, const juce::String& zone, const juce::String& bus)
    {
        return "<tags><tag name=\"t\" volume=\"" + tag + "\"/></tags><groups><group><sample path=\"" + file +
               "\" rootNote=\"69\" tags=\"t\" output1Target=\"BUS_1\" output1Volume=\"" + zone + "\" " + gate +
               "/></group></groups><buses><bus busVolume=\"" + bus + "\" output1Target=\"MAIN_OUTPUT\"/></buses>";
    };
    const auto levelOf = [&] (const juce::String& body)
    {
        auto renderer = load (body);
        const auto audio = play (*renderer, { { 0.0, on (69) }, { 0.4, off (69) } }, 0.1);
        EXPECT_TRUE (isFinite (audio)) << body;
        return level (audio, 0, 0.1, 0.3);
    };

    const auto reference = levelOf (withGains ("1", "1", "1"));
    // A silent reference would shrink the 1% tolerance to zero and let silent results match it, so
    // the test stops here instead.
    ASSERT_GT (reference, 0.05);
    for (const auto* bad : { "inf", "-inf", "nan", "1e999" })
    {
        SCOPED_TRACE (bad);
        EXPECT_NEAR (levelOf (withGains (bad, "1", "1")), reference, reference * 0.01) << "tag volume";
        EXPECT_NEAR (levelOf (withGains ("1", bad, "1")), reference, reference * 0.01) << "output volume";
        EXPECT_NEAR (levelOf (withGains ("1", "1", bad)), reference, reference * 0.01) << "bus volume";
    }
    // Uncapped, the product would be 1e90, far past the largest float of about 3.4e38.
    EXPECT_GT (levelOf (withGains ("1e30", "1e30", "1e30")), reference) << "huge but finite gains stay finite";
}
