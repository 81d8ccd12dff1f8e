/*
 * Checks that names are cut to the requested length and that a reader on another thread sees one
 * whole name or the other during 20000 renames.
 */
#include <gtest/gtest.h>

#include "engine/pipeline/VQAudioParameterFloat.h"

#include <atomic>
#include <thread>

TEST (VQAudioParameterFloat, aHostThreadReadsWholeNamesWhileTheMessageThreadRenames)
{
    VQAudioParameterFloat parameter (juce::ParameterID ("param000", 1), "Cutoff", { 0.0f, 1.0f, 0.01f }, 0.0f, {});
    EXPECT_EQ (parameter.getName (0), "");
    EXPECT_EQ (parameter.getName (3), "Cut");
    EXPECT_EQ (parameter.getName (100), "Cutoff");

    std::atomic<bool> done{ false };
    std::atomic<int> torn{ 0 };
    std::thread host (
        [&]
        {
            // Mismatches are only counted here and judged after the join. The last rename has an
            // odd index, which leaves "Cutoff" in place.
            while (! done.load())
                if (const auto name = parameter.getName (100); name != "Cutoff" && name != "Resonance X")
                    torn.fetch_add (1);
        });
    for (int i = 0; i < 20000; ++i)
        parameter.setDisplayName (i % 2 == 0 ? juce::String ("Resonance X") : juce::String ("Cutoff"));
    done.store (true);
    host.join();
    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (parameter.getName (100), "Cutoff");
}
