/*
 * Checks how a bus element of a preset becomes output targets, volumes and effect settings. Target
 * texts are first tested alone through getOutputBusIndex; the remaining tests build a
 * VQAudioBusSetting on a parsed element and read it back. The setting stays tied to that element:
 * it may add an effects child to it, and later property writes and removals show up in its
 * getters. The list of effects, in contrast, is fixed at construction.
 */
#include <gtest/gtest.h>

#include "foundation/VQIdentifiers.h"
#include "instrument/VQAudioBusSetting.h"
#include "instrument/VQEffectSetting.h"
#include "instrument/VQFolderPathResolver.h"
#include "support/VQTestPresets.h"

TEST (VQOutputTarget, textsGiveTheirCodesIgnoringCaseButNotBlanks)
{
    struct Case
    {
        const char* text;
        bool busesAllowed;
        OutputTarget code;
    };
    // The codes run in blocks: 1 is the main output, auxiliary output n is 1 + n (2 to 17) and bus
    // n is 17 + n (18 to 33), so BUS_2 gives 19. Text that names no target gives 0, which covers
    // stray blanks, a leading zero, numbers outside 1 to 16, and bus names where buses are not
    // allowed.
    for (const auto& c :
         { Case{ "MAIN_OUTPUT", false, 1 }, Case{ "main_output", false, 1 }, Case{ "main_output ", false, 0 },
           Case{ " MAIN_OUTPUT", true, 0 }, Case{ "AUX_STEREO_OUTPUT_1", false, 2 },
           Case{ "aux_stereo_output_3", false, 4 }, Case{ "Aux_Stereo_Output_16", false, 17 },
           Case{ "AUX_STEREO_OUTPUT_17", true, 0 }, Case{ "AUX_STEREO_OUTPUT_0", true, 0 },
           Case{ "AUX_STEREO_OUTPUT_01", true, 0 }, Case{ "BUS_2", false, 0 }, Case{ "BUS_2", true, 19 },
           Case{ "bus_1", true, 18 }, Case{ "BUS_16", true, 33 }, Case{ "BUS_17", true, 0 }, Case{ "2", true, 0 },
           Case{ "", true, 0 } })
    {
        SCOPED_TRACE (juce::String (c.text) + (c.busesAllowed ? " (buses allowed)" : ""));
        EXPECT_EQ (getOutputBusIndex (c.text, c.busesAllowed), c.code);
    }
}

TEST (VQAudioBusSetting, aBareBusHasUnitVolumesNoOutputsAndGetsAnEffectsChild)
{
    auto element = VQTestPresets::fromXml ("<bus/>");
    const VQFolderPathResolver noFolders;
    const VQAudioBusSetting bus (noFolders, element);

    EXPECT_EQ (bus.getBusVolume(), 1.0f);
    // Routes count from 0 while the attributes count from 1, so route 0 belongs to output1Target
    // and output1Volume.
    for (int r = 0; r < VQAudioBusSetting::numRoutes; ++r)
    {
        SCOPED_TRACE (r);
        EXPECT_EQ (bus.getRouteTarget (r), VQOutputTarget::none);
        EXPECT_EQ (bus.getRouteVolume (r), 1.0f);
    }
    // A juce::ValueTree is a handle to shared data, so the child that the constructor adds is
    // visible through this element too.
    ASSERT_EQ (element.getNumChildren(), 1);
    EXPECT_TRUE (element.getChild (0).hasType (VQIds::effects));
    EXPECT_EQ (bus.getEffectsTree(), element.getChild (0));
}

TEST (VQAudioBusSetting, readsRoutesVolumesAndEffectsOfTheFirstEffectsChild)
{
    auto element = VQTestPresets::fromXml (R"(
        <bus busVolume="0.25" output1Target="main_output" output2Target="aux_stereo_output_3" output2Volume="0.5"
             output3Target="BUS_2" output8Target="AUX_STEREO_OUTPUT_16" output8Volume="3" foo="1">
          <effects><effect type="reverb"/><other/><effect type="gain" level="-6"/></effects>
          <effects><effect type="delay"/></effects>
        </bus>)");
    const VQFolderPathResolver noFolders;
    const VQAudioBusSetting bus (noFolders, element);

    EXPECT_EQ (bus.getBusVolume(), 0.25f);
    EXPECT_EQ (bus.getRouteTarget (0), VQOutputTarget::mainOutput);
    EXPECT_EQ (bus.getRouteTarget (1), VQOutputTarget::auxStereoOutput (3));
    EXPECT_EQ (bus.getRouteVolume (1), 0.5f);
    // BUS_2 is a valid name elsewhere, but a bus reads its targets with buses disallowed and ends
    // up with no output.
    EXPECT_EQ (bus.getRouteTarget (2), VQOutputTarget::none) << "a bus must not feed a bus";
    EXPECT_EQ (bus.getRouteTarget (7), VQOutputTarget::auxStereoOutput (16));
    EXPECT_EQ (bus.getRouteVolume (7), 3.0f) << "route volumes are not clamped";

    // The unknown element between the two effects is skipped without leaving a gap, and the delay
    // in the second effects child is not read.
    ASSERT_EQ (bus.getEffectSettings().size(), 2u);
    EXPECT_EQ (bus.getEffectSettings()[0]->getType(), EffectType::reverb);
    EXPECT_EQ (bus.getEffectSettings()[1]->getType(), EffectType::gain);
    EXPECT_EQ (element.getNumChildren(), 2) << "an existing effects child is used, not added";
}

TEST (VQAudioBusSetting, runTimeWritesAndRemovalsReachTheSetting)
{
    auto element = VQTestPresets::fromXml (R"(<bus busVolume="0.5" output1Target="MAIN_OUTPUT" output1Volume="0.5"/>)");
    const VQFolderPathResolver noFolders;
    const VQAudioBusSetting bus (noFolders, element);

    // The setting is const and is not rebuilt, yet it must follow this write. The whole number 2
    // is read as 2.0f.
    element.setProperty (VQIds::busVolume, 2, nullptr);
    EXPECT_EQ (bus.getBusVolume(), 2.0f);
    element.setProperty (VQIds::output4Target, "Aux_Stereo_Output_2", nullptr);
    EXPECT_EQ (bus.getRouteTarget (3), VQOutputTarget::auxStereoOutput (2));
    element.setProperty (VQIds::output4Target, 2, nullptr); // a number reads as the text "2"
    EXPECT_EQ (bus.getRouteTarget (3), VQOutputTarget::none);

    // Removal re-reads the attribute as absent, without the default.
    for (const auto* name : { &VQIds::busVolume, &VQIds::output1Target, &VQIds::output1Volume })
        element.removeProperty (*name, nullptr);
    // An absent attribute gives 1 at construction but 0 after removal, so removing a volume
    // silences the bus instead of restoring the default.
    EXPECT_EQ (bus.getBusVolume(), 0.0f);
    EXPECT_EQ (bus.getRouteTarget (0), VQOutputTarget::none);
    EXPECT_EQ (bus.getRouteVolume (0), 0.0f);

    // Effects added after construction wait for the next load.
    element.getChildWithName (VQIds::effects).appendChild (juce::ValueTree (VQIds::effect), nullptr);
    // The new element sits in the effects child that the constructor added, yet the list built
    // back then stays empty.
    EXPECT_TRUE (bus.getEffectSettings().empty());
}
