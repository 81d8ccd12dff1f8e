/*
 * Exercises the processor through the calls a host makes: construction, bus layouts, processBlock
 * with MIDI and a play head, and destruction. Tests that need sound write a small preset to a
 * scratch folder, open it through the rig and measure the rendered audio; a loader gate holds a
 * load open where the behaviour during loading matters. Other tests check what instances share or
 * leave behind, namely the log, the saved settings and the library database.
 */
#include <gtest/gtest.h>

#include "engine/pipeline/VQEngineStatus.h"
#include "engine/voices/VQMPESampler.h"
#include "foundation/VQFolders.h"
#include "foundation/VQLog.h"
#include "instrument/VQTempoManager.h"
#include "library/VQCredentialStore.h"
#include "processor/VQAudioProcessor.h"
#include "support/VQMessageLoop.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

#include <optional>

namespace
{
struct FixedPlayHead final : juce::AudioPlayHead
{
    // Empty until a test sets it, and asked for during processBlock, so it has to be set before
    // the block.
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

juce::File writeOneZonePreset (const VQTestFolders& scratch)
{
    // One second at 440 Hz, which is MIDI note 69, so playing the root note leaves the pitch
    // unchanged.
    VQTestAudio::writeWav (scratch.root.getChildFile ("a.wav"), VQTestAudio::sine (440.0, 44100.0, 44100), 44100.0);
    return VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"), R"(<Vantelmorrick>
        <groups><group><sample path="a.wav" rootNote="69" attack="0" decay="0" release="0.01"/></group></groups>
      </Vantelmorrick>)");
}
} // namespace

TEST (VQAudioProcessor, rendersSilenceWithAStereoMainOutput)
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2) << "the auxiliary outputs start disabled";
    EXPECT_EQ (p->getBusCount (false), 17);
    p->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    // A new AudioBuffer holds undefined samples; the zero gain clears them. The single 1.0 set
    // next stands for leftover input, which processBlock must overwrite and not pass on.
    buffer.applyGain (0.0f);
    buffer.setSample (0, 10, 1.0f);
    p->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    p->releaseResources();
}

TEST (VQAudioProcessor, acceptsMonoOrStereoOutputsOnly)
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    const auto layout = [] (juce::AudioChannelSet main, juce::AudioChannelSet aux)
    {
        juce::AudioProcessor::BusesLayout l;
        l.outputBuses.add (main);
        l.outputBuses.add (aux);
        // Fills up to the 17 buses the processor has; with another count JUCE refuses the layout
        // before the channel sets are looked at.
        for (int i = 2; i < 17; ++i)
            l.outputBuses.add (juce::AudioChannelSet::disabled());
        return l;
    };
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (p->checkBusesLayoutSupported (layout (Set::stereo(), Set::disabled())));
    EXPECT_TRUE (p->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_TRUE (p->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (p->checkBusesLayoutSupported (layout (Set::quadraphonic(), Set::disabled())));
    EXPECT_FALSE (p->checkBusesLayoutSupported (layout (Set::stereo(), Set::create5point1())));
}

TEST (VQAudioProcessor, takesTheHostTempoOnlyWhenItIsUsable)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    FixedPlayHead head;
    // The processor keeps only this pointer, and head is destroyed before rig, so it is set back
    // to null before the test ends.
    rig.processor.setPlayHead (&head);
    rig.processor.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    struct Case
    {
        std::optional<double> bpm;
        float expected;
    };
    // Zero and 1000 fall outside the accepted range while 999.9 is still taken. The zero comes
    // right after 90, so the expected 120 shows a return to the default and not to the last good
    // tempo.
    for (const auto& c : { Case{ 90.0, 90.0f }, Case{ 0.0, 120.0f }, Case{ 999.9, 999.9f }, Case{ 1000.0, 120.0f },
                           Case{ std::nullopt, 120.0f } })
    {
        SCOPED_TRACE (c.bpm.value_or (-1.0));
        juce::AudioPlayHead::PositionInfo info;
        if (c.bpm)
            info.setBpm (*c.bpm);
        head.position = info;
        rig.processor.processBlock (buffer, midi);
        EXPECT_FLOAT_EQ (rig.processor.getTempoManager().getTempo(), c.expected);
    }
    rig.processor.setPlayHead (nullptr);
    rig.processor.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (rig.processor.getTempoManager().getTempo(), 120.0f) << "a host without a play head";
}

TEST (VQAudioProcessor, followsTheHostTempoAndPlayStateWhileAPresetLoads)
{
    VQTestFolders scratch;
    const auto preset = writeOneZonePreset (scratch);
    VQProcessorRig rig;
    FixedPlayHead head;
    rig.processor.setPlayHead (&head);
    rig.processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    {
        const VQLoaderGate gate (rig.files); // the load waits behind the gate
        const juce::URL url (preset);
        // The result already says loaded although the load has not finished, as the status flag
        // checked next shows.
        ASSERT_TRUE (rig.files.loadPresetFromUrl (url, url, {}, false, 3).loaded);
        ASSERT_TRUE (rig.status.loading.load());

        juce::AudioPlayHead::PositionInfo info;
        info.setBpm (97.0);
        info.setIsPlaying (true);
        head.position = info;
        // Leaving processBlock early during a load, before the play head is read, would keep the
        // old tempo and play state.
        rig.processor.processBlock (buffer, midi);
        EXPECT_FLOAT_EQ (rig.processor.getTempoManager().getTempo(), 97.0f);
        EXPECT_TRUE (rig.processor.getTempoManager().isPlaying());
    }
    // The gate must be gone by now, since the load cannot finish while it is held.
    ASSERT_TRUE (rig.waitForLoad());
    rig.processor.setPlayHead (nullptr);
}

TEST (VQAudioProcessor, passesMidiOnOnlyWhenTheUserAsksForIt)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    rig.processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 3);
    // The setting is off by default, so processBlock has to empty the buffer it was given, or the
    // host would receive the note as output.
    rig.processor.processBlock (buffer, midi);
    EXPECT_TRUE (midi.isEmpty());

    rig.processor.getSettings().getUserSettings()->setValue ("midiOutputEnabled", true);
    ASSERT_TRUE (VQRunPostedMessages()); // settings changes reach the processor as a message
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 3);
    // This note is not in the buffer; processBlock has to merge it in from the keyboard state.
    rig.processor.getKeyboardState().noteOn (1, 64, 0.5f); // played on the on-screen keyboard
    rig.processor.processBlock (buffer, midi);

    juce::Array<int> notes;
    for (const auto metadata : midi)
        if (metadata.getMessage().isNoteOn())
            notes.add (metadata.getMessage().getNoteNumber());
    // Sorted because a MidiBuffer is ordered by sample position, which need not follow the note
    // numbers.
    notes.sort();
    EXPECT_EQ (notes, juce::Array<int> ({ 60, 64 }));
}

TEST (VQAudioProcessor, rendersSilenceWhileALoadRunsAndKeepsTheLastPeaks)
{
    VQTestFolders scratch;
    const auto preset = writeOneZonePreset (scratch);
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (preset));

    const auto playing = rig.render ({ { 0.0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } }, 0.1);
    ASSERT_GT (playing.getMagnitude (0, 0, playing.getNumSamples()), 0.1f);
    const auto& engine = rig.processor.getEngineStatus();
    const auto peakLeft = engine.outputPeakLeft.load();
    EXPECT_GT (peakLeft, 0.1f);
    const auto total = playing.getNumSamples();
    // Length of the final block of up to 256 samples, since the peaks describe the latest block
    // only. With 4800 samples, 4799 / 256 is 18 and 4800 - 4608 leaves 192; taking one off first
    // makes 512 samples give 256 and not 0.
    const auto lastBlock = total - (total - 1) / 256 * 256;
    EXPECT_FLOAT_EQ (engine.outputPeakRight.load(), playing.getMagnitude (1, total - lastBlock, lastBlock));

    // Held to the end of the test, so the second rendering falls entirely inside the load.
    const VQLoaderGate gate (rig.files);
    const juce::URL url (preset);
    ASSERT_TRUE (rig.files.loadPresetFromUrl (url, url, {}, false, 3).loaded);
    const auto duringLoad = rig.render ({ { 0.0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } }, 0.1);
    EXPECT_EQ (duringLoad.getMagnitude (0, duringLoad.getNumSamples()), 0.0f);
    // Silent blocks rendered during a load must not write the peaks, or this value would have
    // dropped to zero.
    EXPECT_FLOAT_EQ (engine.outputPeakLeft.load(), peakLeft);
}

// The limiter follows the engine: a preset that would reach the host at about twice full scale stays
// within it.
TEST (VQAudioProcessor, limitsALoudPresetToFullScale)
{
    VQTestFolders scratch;
    VQTestAudio::writeWav (scratch.root.getChildFile ("a.wav"), VQTestAudio::sine (440.0, 48000.0, 48000, 2, 0.9f),
                           48000.0);
    // +12 dB is a factor of about 3.98, which lifts the sine at 0.9 far above full scale.
    const auto preset = VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"), R"(<Vantelmorrick>
        <groups><group><effects><effect type="gain" level="+12dB"/></effects>
          <sample path="a.wav" rootNote="69" attack="0" decay="0" release="0.01"/></group></groups>
      </Vantelmorrick>)");
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (preset));

    const auto audio = rig.render ({ { 0.0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) } }, 0.5);
    EXPECT_LE (audio.getMagnitude (0, audio.getNumSamples()), 1.0f);
    // Starts at sample 14400 and runs 9600 samples to the end at 24000, so a loud onset cannot
    // satisfy the check by itself.
    EXPECT_GT (audio.getMagnitude (0, (int) (0.3 * 48000.0), (int) (0.2 * 48000.0)), 0.5f); // limited, not muted
}

TEST (VQAudioProcessor, closingOneInstanceLeavesTheLogToTheOthers)
{
    VQTestFolders folders;
    auto& log = VQLog::getInstance();
    std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
    std::unique_ptr<juce::AudioProcessor> second (createPluginFilter());
    first.reset();

    VQLog::getInstance().warning ("logged after the first instance closed");
    // The same address as before the close goes with a log that stayed in place while one of its
    // users was destroyed.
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
    // Set back by hand, so the 200 expected below can only come from the saved setting and not be
    // left over from the first instance.
    log.setMinimumLevel (300);

    std::unique_ptr<juce::AudioProcessor> next (createPluginFilter());
    EXPECT_EQ (log.getMinimumLevel(), 200) << "read back from the saved settings";
    dynamic_cast<VQAudioProcessor&> (*next).setDetailedLoggingEnabled (false);
    EXPECT_EQ (log.getMinimumLevel(), 300);
    // A separate settings object reads what was stored, so the change must have been saved while
    // next is still open.
    VQApplicationProperties stored ("Vantelmorrick.xml");
    EXPECT_FALSE (stored.getUserSettings()->getBoolValue ("detailedLoggingEnabled"));
}

// The engine settings saved by the preferences reach the sampler when the processor is made.
TEST (VQAudioProcessor, takesTheEngineSettingsFromTheUserSettings)
{
    VQTestFolders folders;
    {
        VQApplicationProperties stored ("Vantelmorrick.xml");
        auto& user = *stored.getUserSettings();
        user.setValue ("sampleEngineMode", 1);
        user.setValue ("sampleEngineAutoMode", false);
        user.setValue ("maxVoices", 9999);
        // The rig's processor opens its own settings, so the values must be in the file before it
        // is made.
        stored.saveIfNeeded();
    }
    VQProcessorRig rig;
    auto& sampler = rig.processor.getSampler();
    EXPECT_EQ (sampler.getEngineMode(), VQMPESampler::memoryMode);
    EXPECT_EQ (sampler.getMaxVoices(), 500) << "limited to 1..500";
    EXPECT_FALSE (sampler.haveEngineSettingsChanged()) << "applied during construction";
}

TEST (VQAudioProcessor, ownsTheLibraryDatabaseInTheAppDataFolderAndSharesItsFile)
{
    VQTestFolders folders;
    auto first = std::make_unique<VQAudioProcessor>();
    auto second = std::make_unique<VQAudioProcessor>(); // another plug-in instance in the same host
    ASSERT_TRUE (first->getDatabase().isOpen());
    EXPECT_TRUE (first->getDatabase().getDatabaseFile().isAChildOf (folders.appDataRoot));
    EXPECT_EQ (first->getDatabase().getDatabaseFile(), second->getDatabase().getDatabaseFile());

    // Written through one instance and read through the other, so the second may not answer from a
    // private copy.
    EXPECT_EQ (first->getDatabase().addOrUpdateProduct (5, "Strings"), 5);
    EXPECT_EQ (second->getDatabase().getProductByProductId (5).name, "Strings");
}

// The store client starts after the start-up delay, with the login the user left.
TEST (VQAudioProcessor, startsTheStoreClientWithTheStoredLoginAfterTheStartUpDelay)
{
    VQTestFolders folders;
    VQAudioProcessor processor;
    auto& user = *processor.getSettings().getUserSettings();
    user.setValue ("loginEmail", "user@example.com");
    // Milliseconds as text, 86,400,000 ahead of now, so the stored login has not expired when the
    // client starts.
    user.setValue ("loginJwtExpiresAt", juce::String (juce::Time::currentTimeMillis() + 24 * 3600 * 1000LL));
    ASSERT_TRUE (VQFileCredentialStore (getAppDataFolder()).write ("loginJwtToken", "stored"));
    // The delayed start needs the message loop, which has not run yet, so a login stored after
    // construction is still found.
    EXPECT_FALSE (processor.getOnlineManager().isLoggedIn());

    ASSERT_TRUE (VQRunMessageLoopUntil ([&] { return processor.getOnlineManager().isLoggedIn(); }));
    EXPECT_EQ (processor.getOnlineManager().getEmail(), "user@example.com");
}
