/*
 * Builds effect settings from XML elements and checks the parameters they hold, from the first
 * reading to later changes of the element. Construction reads the attributes in their written
 * order and gives parameters left unset the defaults of the type; later writes and removals update
 * single parameters and add no defaults. After each such change the listeners are called with the
 * setting. Two helpers build settings for tests that only read, while tests that edit keep the
 * element themselves and write to it.
 */
#include <gtest/gtest.h>

#include "foundation/VQIdentifiers.h"
#include "instrument/VQEffectSetting.h"
#include "instrument/VQFolderPathResolver.h"
#include "support/VQTestPresets.h"

#include <cmath>

namespace
{
using P = VQEffectSetting::Parameters;

struct RecordingListener final : VQEffectSetting::Listener
{
    void effectSettingChanged (VQEffectSetting& s) override { calls.push_back (&s); }
    std::vector<VQEffectSetting*> calls;
};

std::shared_ptr<VQEffectSetting> settingFor (const juce::String& xml, const VQSamplePathResolver& paths)
{
    return std::make_shared<VQEffectSetting> (paths, VQTestPresets::fromXml (xml));
}

std::shared_ptr<VQEffectSetting> settingFor (const juce::String& xml)
{
    // Static, so that the resolver lives until the program ends and a setting returned to a test
    // does not outlast it.
    static const VQFolderPathResolver noFolders;
    return settingFor (xml, noFolders);
}
} // namespace

// Several words can share a type: `lowpass_4pl` is the same as `lowpass`, and `notch` and `peak`
// are both eq, but `lowpass_1pl` has a type of its own. A different case or a trailing space gives
// none.
TEST (VQEffectSetting, typeTextsAreExactAndCaseSensitive)
{
    struct Case
    {
        const char* text;
        EffectType type;
    };
    for (const auto& c : { Case{ "chorus", EffectType::chorus },
                           Case{ "convolution", EffectType::convolution },
                           Case{ "delay", EffectType::delay },
                           Case{ "gain", EffectType::gain },
                           Case{ "lowpass", EffectType::lowpass },
                           Case{ "lowpass_4pl", EffectType::lowpass },
                           Case{ "lowpass_1pl", EffectType::onePoleLowpass },
                           Case{ "bandpass", EffectType::bandpass },
                           Case{ "highpass", EffectType::highpass },
                           Case{ "phaser", EffectType::phaser },
                           Case{ "reverb", EffectType::reverb },
                           Case{ "wave_folder", EffectType::waveFolder },
                           Case{ "wave_shaper", EffectType::waveShaper },
                           Case{ "notch", EffectType::eq },
                           Case{ "peak", EffectType::eq },
                           Case{ "pitch_shift", EffectType::pitchShift },
                           Case{ "Reverb", EffectType::none },
                           Case{ "reverb ", EffectType::none },
                           Case{ "limiter", EffectType::none },
                           Case{ "", EffectType::none } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (parseEffectType (c.text), c.type);
    }
}

// Checks each listed float for each type word, not just those with a default. A parameter without
// a default for the type must stay at unset, so a default leaking from one type into another is
// caught.
TEST (VQEffectSetting, everyTypeWithoutParametersGetsItsDefaults)
{
    struct Default
    {
        float P::*member;
        float value;
    };
    struct Case
    {
        const char* type;
        std::vector<Default> defaults;
    };
    const float r = 0.70710677f;
    // Empty lists are expectations too: lowpass_1pl and an unknown word leave the floats unset. A
    // default of 0, such as the reverb's wetLevel, is still different from unset.
    const std::vector<Case> cases{
        { "chorus", { { &P::mix, 0.5f }, { &P::modDepth, 0.2f }, { &P::modRate, 0.2f } } },
        { "convolution", { { &P::mix, 0.5f } } },
        { "delay",
          { { &P::wetLevel, 0.5f }, { &P::delayTime, 0.5f }, { &P::stereoOffset, -0.02f }, { &P::feedback, 0.5f } } },
        { "gain", { { &P::level, 0.5f } } },
        { "lowpass", { { &P::frequency, 22000.0f }, { &P::resonance, r } } },
        { "lowpass_4pl", { { &P::frequency, 22000.0f }, { &P::resonance, r } } },
        { "lowpass_1pl", {} },
        { "bandpass", { { &P::frequency, 3000.0f }, { &P::resonance, r } } },
        { "highpass", { { &P::frequency, 60.0f }, { &P::resonance, r } } },
        { "phaser",
          { { &P::mix, 0.8f },
            { &P::modDepth, 0.2f },
            { &P::modRate, 0.2f },
            { &P::centerFrequency, 400.0f },
            { &P::feedback, 0.7f } } },
        { "reverb", { { &P::damping, 0.3f }, { &P::roomSize, 0.7f }, { &P::wetLevel, 0.0f } } },
        { "wave_folder", { { &P::drive, 1.0f }, { &P::threshold, 0.25f } } },
        { "wave_shaper", { { &P::drive, 1.0f }, { &P::outputLevel, 0.1f }, { &P::driveBoost, 0.0f } } },
        { "peak", { { &P::gain, 0.0f }, { &P::frequency, 22040.0f }, { &P::q, r } } },
        { "notch", { { &P::gain, 0.0f }, { &P::frequency, 22040.0f }, { &P::q, r } } },
        { "pitch_shift", { { &P::pitchShift, 0.0f }, { &P::mix, 1.0f } } },
        { "unknown", {} },
    };
    // A float added to Parameters is checked here once it is listed; the inner trace prints the
    // place in this list.
    const std::vector<float P::*> allFloats{ &P::frequency,   &P::resonance,  &P::level,        &P::threshold,
                                             &P::release,     &P::damping,    &P::roomSize,     &P::wetLevel,
                                             &P::mix,         &P::modDepth,   &P::modRate,      &P::centerFrequency,
                                             &P::feedback,    &P::delayTime,  &P::stereoOffset, &P::drive,
                                             &P::outputLevel, &P::driveBoost, &P::gain,         &P::q,
                                             &P::pitchShift };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        const auto setting = settingFor ("<effect type=\"" + juce::String (c.type) + "\"/>");
        const auto& p = setting->getParameters();
        for (size_t i = 0; i < allFloats.size(); ++i)
        {
            SCOPED_TRACE (i);
            const auto d = std::find_if (c.defaults.begin(), c.defaults.end(),
                                         [&] (const Default& x) { return x.member == allFloats[i]; });
            EXPECT_EQ (p.*allFloats[i], d == c.defaults.end() ? VQEffectSetting::unset : d->value);
        }
        EXPECT_TRUE (p.enabled);
        EXPECT_TRUE (p.highQuality);
        EXPECT_FALSE (p.delayTimeFormat);
        EXPECT_TRUE (p.irFile.isEmpty());
    }
}

// A frequency of -1 is treated as if it were not written, so the lowpass default of 22000 replaces
// it, while the resonance of 2 stays.
TEST (VQEffectSetting, givenValuesWinOverDefaultsButMinusOneCountsAsUnset)
{
    const auto lowpass = settingFor (R"(<effect type="lowpass" frequency="-1" resonance="2"/>)");
    EXPECT_EQ (lowpass->getParameters().frequency, 22000.0f);
    EXPECT_EQ (lowpass->getParameters().resonance, 2.0f);

    // Text that holds no number reads as 0, which is a value, not "unset".
    const auto chorus = settingFor (R"(<effect type="chorus" mix="abc" modRate="3.5Hz"/>)");
    EXPECT_EQ (chorus->getParameters().mix, 0.0f);
    EXPECT_EQ (chorus->getParameters().modRate, 3.5f);
    EXPECT_EQ (chorus->getParameters().modDepth, 0.2f);
}

// Attributes are read in written order, so a level that stands before the type is read without
// knowing that it belongs to a gain. Then even `6db` stays the plain number 6. With the type delay
// known, `-6dB` is converted because of its suffix, to about 0.501, while `0.25` is taken as it
// stands.
TEST (VQEffectSetting, gainLevelIsDecibelsOnlyOnceTheTypeIsKnown)
{
    struct Case
    {
        const char* xml;
        float level;
    };
    const auto minus6 = std::pow (10.0f, -6.0f / 20.0f);
    const auto plus6 = std::pow (10.0f, 6.0f / 20.0f);
    // Levels are capped at 24 dB: 40 gives 10^(24/20), about 15.85. At the low end, -100 is
    // expected as 0.
    for (const auto& c :
         { Case{ R"(<effect type="gain" level="-6"/>)", minus6 }, Case{ R"(<effect level="-6" type="gain"/>)", -6.0f },
           Case{ R"(<effect type="gain" level="6db"/>)", plus6 }, Case{ R"(<effect level="6db" type="gain"/>)", 6.0f },
           Case{ R"(<effect type="gain" level="-100"/>)", 0.0f },
           Case{ R"(<effect type="gain" level="40 DB"/>)", std::pow (10.0f, 24.0f / 20.0f) },
           Case{ R"(<effect type="delay" level="-6dB"/>)", minus6 },
           Case{ R"(<effect type="delay" level="0.25"/>)", 0.25f } })
    {
        SCOPED_TRACE (c.xml);
        EXPECT_NEAR (settingFor (c.xml)->getParameters().level, c.level, 1.0e-5f);
    }

    // A run-time write uses the type held then.
    auto element = VQTestPresets::fromXml (R"(<effect level="-6" type="gain"/>)");
    const VQFolderPathResolver noFolders;
    VQEffectSetting setting (noFolders, element);
    ASSERT_EQ (setting.getParameters().level, -6.0f);
    // The type is known by now, so the same kind of text is taken as decibels: -12 gives
    // 10^(-12/20), about 0.251, although -6 was kept as a plain number at construction.
    element.setProperty (VQIds::level, "-12", nullptr);
    EXPECT_NEAR (setting.getParameters().level, std::pow (10.0f, -12.0f / 20.0f), 1.0e-5f);
}

// delayTimeFormat becomes true for `musical_time` and stays false when the case differs. The two
// switches are looser: `YES` and a number other than 0, such as 2, turn them on, while `no` and
// `0` turn them off.
TEST (VQEffectSetting, textAttributesReadByTheirOwnRules)
{
    EXPECT_TRUE (
        settingFor (R"(<effect type="delay" delayTimeFormat="musical_time"/>)")->getParameters().delayTimeFormat);
    EXPECT_FALSE (
        settingFor (R"(<effect type="delay" delayTimeFormat="Musical_Time"/>)")->getParameters().delayTimeFormat);

    struct Case
    {
        const char* text;
        bool value;
    };
    for (const auto& c : { Case{ "false", false }, Case{ "0", false }, Case{ "no", false }, Case{ "true", true },
                           Case{ "YES", true }, Case{ "1", true }, Case{ "2", true } })
    {
        SCOPED_TRACE (c.text);
        const auto s = settingFor ("<effect type=\"wave_shaper\" enabled=\"" + juce::String (c.text) +
                                   "\" highQuality=\"" + juce::String (c.text) + "\"/>");
        EXPECT_EQ (s->getParameters().enabled, c.value);
        EXPECT_EQ (s->getParameters().highQuality, c.value);
    }
}

// The preset folder is searched first, so hall.wav, which exists in both, resolves to the preset's
// copy, and room.wav falls through to the sample folder. Without a match the path is empty. A
// backslash in the attribute works as a separator too.
TEST (VQEffectSetting, impulseFileResolvesAgainstThePresetThenTheSampleFolder)
{
    const juce::TemporaryFile presetDir, sampleDir;
    ASSERT_TRUE (presetDir.getFile().createDirectory());
    ASSERT_TRUE (sampleDir.getFile().createDirectory());
    const auto inPreset = presetDir.getFile().getChildFile ("ir/hall.wav");
    const auto inSamples = sampleDir.getFile().getChildFile ("ir/room.wav");
    const auto inBoth = sampleDir.getFile().getChildFile ("ir/hall.wav");
    for (const auto& f : { inPreset, inSamples, inBoth })
        ASSERT_TRUE (f.create());
    // A folder with the name of a sound file must not count as a match, so existence alone is not
    // the criterion.
    ASSERT_TRUE (presetDir.getFile().getChildFile ("ir/folder.wav").createDirectory());

    const VQFolderPathResolver paths (presetDir.getFile(), sampleDir.getFile());
    struct Case
    {
        const char* irFile;
        juce::String path;
    };
    for (const auto& c :
         { Case{ "ir/hall.wav", inPreset.getFullPathName() }, Case{ "ir\\hall.wav", inPreset.getFullPathName() },
           Case{ "ir/room.wav", inSamples.getFullPathName() }, Case{ "ir/missing.wav", {} },
           Case{ "ir/folder.wav", {} }, Case{ "", {} } })
    {
        SCOPED_TRACE (c.irFile);
        const auto s = settingFor ("<effect type=\"convolution\" irFile=\"" + juce::String (c.irFile) + "\"/>", paths);
        EXPECT_EQ (s->getParameters().irFile, c.path);
    }
}

// Registers one listener twice and another once, then counts the calls for writes to the element.
// Each write gives one call per listener, whether or not the attribute is a parameter.
TEST (VQEffectSetting, everyAttributeWriteNotifiesEachListenerOnce)
{
    auto element = VQTestPresets::fromXml (R"(<effect type="chorus"/>)");
    const VQFolderPathResolver noFolders;
    VQEffectSetting setting (noFolders, element);
    RecordingListener a, b;
    setting.addListener (&a);
    setting.addListener (&b);
    setting.addListener (&a); // held once

    element.setProperty (VQIds::mix, 0.3, nullptr);
    EXPECT_EQ (setting.getParameters().mix, 0.3f);
    element.setProperty (VQIds::sysUid, "abc", nullptr); // not a parameter, still a change
    ASSERT_EQ (a.calls.size(), 2u);
    EXPECT_EQ (b.calls.size(), 2u);
    EXPECT_EQ (a.calls[0], &setting);

    // A ValueTree reports changes in its children to listeners on the parent too, so the setting
    // has to tell its own element from a descendant. Adding the child must not trigger a call
    // either.
    element.getOrCreateChildWithName ("child", nullptr).setProperty (VQIds::mix, 0.9, nullptr);
    EXPECT_EQ (a.calls.size(), 2u) << "a descendant's change is not the setting's";
    EXPECT_EQ (setting.getParameters().mix, 0.3f);

    setting.removeListener (&b);
    element.setProperty (VQIds::mix, 0.4, nullptr);
    EXPECT_EQ (a.calls.size(), 3u);
    EXPECT_EQ (b.calls.size(), 2u);
}

// The editor is registered before `removed`, so its call takes `removed` out before that one's
// turn in the same round. A listener added during a round is first called in the next one.
TEST (VQEffectSetting, aListenerRemovedDuringTheCallIsSkippedAndOneAddedWaits)
{
    auto element = VQTestPresets::fromXml (R"(<effect type="reverb"/>)");
    const VQFolderPathResolver noFolders;
    VQEffectSetting setting (noFolders, element);

    RecordingListener removed, added;
    struct Editor final : VQEffectSetting::Listener
    {
        VQEffectSetting::Listener* toRemove = nullptr;
        VQEffectSetting::Listener* toAdd = nullptr;
        void effectSettingChanged (VQEffectSetting& s) override
        {
            // Runs at each call. On the second write both lines find their work already done, and
            // because a listener is held once, `added` still gets one call.
            s.removeListener (toRemove);
            s.addListener (toAdd);
        }
    } editor;
    editor.toRemove = &removed;
    editor.toAdd = &added;
    setting.addListener (&editor);
    setting.addListener (&removed);

    element.setProperty (VQIds::roomSize, 0.5, nullptr);
    EXPECT_TRUE (removed.calls.empty());
    EXPECT_TRUE (added.calls.empty());
    element.setProperty (VQIds::roomSize, 0.6, nullptr);
    EXPECT_EQ (added.calls.size(), 1u);
}

// Removal is not a return to the starting state: a removed mix reads 0 rather than the convolution
// default of 0.5 or unset, and the two switches turn false although they start as true.
TEST (VQEffectSetting, removedAttributesReadAsAbsentWithoutDefaults)
{
    const juce::TemporaryFile dir;
    ASSERT_TRUE (dir.getFile().getChildFile ("ir.wav").create());
    const VQFolderPathResolver paths (dir.getFile(), {});
    auto element = VQTestPresets::fromXml (
        R"(<effect type="convolution" mix="0.7" enabled="1" highQuality="1" irFile="ir.wav"/>)");
    VQEffectSetting setting (paths, element);
    RecordingListener listener;
    setting.addListener (&listener);
    ASSERT_FALSE (setting.getParameters().irFile.isEmpty());

    // Takes the type away last, so the other attributes are removed while the setting is still a
    // convolution. Five removals explain the five calls expected below.
    for (const auto* name : { &VQIds::mix, &VQIds::enabled, &VQIds::highQuality, &VQIds::irFile, &VQIds::type })
        element.removeProperty (*name, nullptr);

    const auto& p = setting.getParameters();
    EXPECT_EQ (p.mix, 0.0f);
    EXPECT_FALSE (p.enabled);
    EXPECT_FALSE (p.highQuality);
    EXPECT_TRUE (p.irFile.isEmpty());
    EXPECT_EQ (p.type, EffectType::none);
    EXPECT_EQ (listener.calls.size(), 5u);
}

// Defaults belong to construction. The chorus default of 0.5 for mix survives the change, and
// frequency stays unset where a setting built as lowpass would hold 22000.
TEST (VQEffectSetting, changingTheTypeLaterKeepsTheValuesAndAddsNoDefaults)
{
    auto element = VQTestPresets::fromXml (R"(<effect type="chorus"/>)");
    const VQFolderPathResolver noFolders;
    VQEffectSetting setting (noFolders, element);
    element.setProperty (VQIds::type, "lowpass", nullptr);
    EXPECT_EQ (setting.getType(), EffectType::lowpass);
    EXPECT_EQ (setting.getParameters().mix, 0.5f);
    EXPECT_EQ (setting.getParameters().frequency, VQEffectSetting::unset);
}
