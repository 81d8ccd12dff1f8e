#include <gtest/gtest.h>

#include "engine/voices/VQMPESampler.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

#include <cmath>

namespace
{
double midiHz (double note)
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}
} // namespace

// The demo preset the run script opens: four looped samples split over the keyboard.
TEST (VQDemoPreset, playsEveryRegionInTuneAndHoldsNotesPastTheirSamples)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (juce::File (VQ_SOURCE_DIR).getChildFile ("resources/demo/Demo.vqpreset")));
    EXPECT_EQ (rig.processor.getSampler().getNumSounds(), 4);
    EXPECT_EQ (rig.processor.getZoneContext().getNumPendingZones(), 0);

    constexpr double rate = 48000.0;
    // Held for 3 s: each sample is 1.7 s long and loops from 1.2 s on.
    for (const int note : { 36, 47, 60, 67, 72, 84 })
    {
        SCOPED_TRACE (note);
        const auto audio = rig.render ({ { 0.0, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) },
                                         { 3.0, juce::MidiMessage::noteOff (1, note) } },
                                       3.6, rate);
        // A second's window tells a quarter tone apart even at the lowest note (about 2 Hz there).
        const auto window = (int) rate;
        const auto early = audio.getReadPointer (0, (int) (0.1 * rate));
        const auto late = audio.getReadPointer (0, (int) (1.9 * rate));

        // The fundamental dominates each tone; a quarter tone off in either direction reads lower.
        for (const auto* part : { early, late })
        {
            const auto inTune = VQTestAudio::toneLevel (part, window, midiHz (note), rate);
            EXPECT_GT (inTune, 2.0 * VQTestAudio::toneLevel (part, window, midiHz (note + 0.5), rate));
            EXPECT_GT (inTune, 2.0 * VQTestAudio::toneLevel (part, window, midiHz (note - 0.5), rate));
        }
        EXPECT_GT (VQTestAudio::rms (late, window), 0.01) << "the loop holds the note past its sample";
        EXPECT_LT (VQTestAudio::rms (audio.getReadPointer (0, (int) (3.45 * rate)), 4800), 1.0e-3)
            << "the short release has ended";
    }
}
