#include <gtest/gtest.h>

#include "foundation/VQLog.h"
#include "processor/VQAudioProcessor.h"
#include "support/VQTestFolders.h"

TEST (VQAudioProcessor, rendersSilenceWithAStereoMainOutput)
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
    p->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    buffer.applyGain (0.0f);
    buffer.setSample (0, 10, 1.0f);
    p->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    p->releaseResources();
}

TEST (VQAudioProcessor, closingOneInstanceLeavesTheLogToTheOthers)
{
    VQTestFolders folders;
    auto& log = VQLog::getInstance();
    std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
    std::unique_ptr<juce::AudioProcessor> second (createPluginFilter());
    first.reset();

    VQLog::getInstance().warning ("logged after the first instance closed");
    EXPECT_EQ (&VQLog::getInstance(), &log);
    EXPECT_EQ (VQLogLinesContaining ("logged after the first instance closed").size(), 1);
}

TEST (VQAudioProcessor, detailedLoggingIsStoredAndSetsTheLogThreshold)
{
    VQTestFolders folders;
    auto& log = VQLog::getInstance();
    {
        std::unique_ptr<juce::AudioProcessor> fresh (createPluginFilter());
        EXPECT_EQ (log.getMinimumLevel(), 300) << "off unless the user turned it on";
        dynamic_cast<VQAudioProcessor&> (*fresh).setDetailedLoggingEnabled (true);
        EXPECT_EQ (log.getMinimumLevel(), 200);
    }
    log.setMinimumLevel (300);

    std::unique_ptr<juce::AudioProcessor> next (createPluginFilter());
    EXPECT_EQ (log.getMinimumLevel(), 200) << "read back from the saved settings";
    dynamic_cast<VQAudioProcessor&> (*next).setDetailedLoggingEnabled (false);
    EXPECT_EQ (log.getMinimumLevel(), 300);
    VQApplicationProperties stored ("Vantelmorrick.xml");
    EXPECT_FALSE (stored.getUserSettings()->getBoolValue ("detailedLoggingEnabled"));
}
