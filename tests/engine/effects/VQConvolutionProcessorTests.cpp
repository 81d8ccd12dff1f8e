/*
 * Runs a convolution effect with impulse files written by the fixture and compares the output with
 * the expected shifted, scaled input. The settings resolve irFile against the fixture's folder, so
 * the files must exist before a setting names them. Changes made to the setting's tree reach the
 * processor without a new prepare, and the engine's rebuild count shows which of them caused work.
 */
#include <gtest/gtest.h>

#include "VQEffectProcessorTestRig.h"
#include "engine/effects/VQConvolutionProcessor.h"
#include "support/VQTestConvolution.h"
#include "support/VQTestFolders.h"

using namespace VQEffectProcessorTestRig;

namespace
{
class VQConvolutionProcessorTest : public ::testing::Test
{
protected:
    VQConvolutionProcessorTest()
    {
        // One impulse has its 1 at frame 0 and returns the input undelayed; the other has it at
        // frame 3 and delays the input by three frames.
        VQTestConvolution::writeFloatWav (folders.root.getChildFile ("unit.wav"), { { 1.0f } }, 48000.0);
        VQTestConvolution::writeFloatWav (folders.root.getChildFile ("late.wav"), { { 0.0f, 0.0f, 0.0f, 1.0f } },
                                          48000.0);
    }

    // The impulse path is resolved against the preset's folder, as a loaded preset's is.
    std::shared_ptr<VQEffectSetting> convolution (const juce::String& attributes)
    {
        return std::make_shared<VQEffectSetting> (
            resolver, VQTestPresets::fromXml ("<effect type=\"convolution\" " + attributes + "/>"));
    }

    // Must stay above resolver, which is built from folders.root.
    VQTestFolders folders;
    VQFolderPathResolver resolver{ folders.root, {} };
};
} // namespace

TEST_F (VQConvolutionProcessorTest, theSettingsImpulseConvolvesAndANewFileTakesOver)
{
    VQConvolutionProcessor processor (convolution ("irFile=\"unit.wav\" mix=\"1\""));
    processor.prepareToPlay (48000.0, 480);
    const auto x = VQTestConvolution::noise (960, 1.0f, 3);
    juce::AudioBuffer<float> buffer (2, 960);
    buffer.copyFrom (0, 0, x.data(), 960);
    buffer.copyFrom (1, 0, x.data(), 960);
    render (processor, buffer, 480);
    for (int i = 0; i < 960; ++i)
        ASSERT_NEAR (buffer.getSample (1, i), 0.25f * x[(size_t) i], 1.0e-6f) << i; // no delay

    auto element = processor.getEffectSetting()->getTree();
    element.setProperty ("irFile", "late.wav", nullptr);
    // Two rebuilds: the first file's and the new one's. The count is already 2 before the next
    // block is rendered.
    EXPECT_EQ (processor.getEngine().getNumRebuilds(), 2);
    buffer.copyFrom (0, 0, x.data(), 960);
    render (processor, buffer, 480);
    // Frame 100 now carries the input of frame 97, at the same factor of 0.25 as before.
    EXPECT_NEAR (buffer.getSample (0, 100), 0.25f * x[97], 1.0e-6f);

    // The same file again, or a prepare with what is prepared, rebuilds nothing.
    element.setProperty ("mix", 0.9f, nullptr);
    processor.prepareToPlay (48000.0, 480);
    EXPECT_EQ (processor.getEngine().getNumRebuilds(), 2);
}

TEST_F (VQConvolutionProcessorTest, aDryConvolutionThatMayBeSkippedLeavesTheBufferAlone)
{
    VQConvolutionProcessor processor (convolution ("irFile=\"unit.wav\" mix=\"0\""));
    processor.prepareToPlay (48000.0, 64);
    processor.setDisableWhenNotInUse (true);
    juce::AudioBuffer<float> buffer (2, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (c, i, std::sin (0.05f * (float) (i + c)));
    EXPECT_TRUE (rendersUnchanged (processor, buffer, 64));
}
