/*
 * Checks how a zone loads its sample file and turns the file's facts and the element's properties
 * into a playable state. A path edit picks another wave file from the pool and leaves a reload
 * pending, which the tests run with flushPendingReload; loop edits show in the next state at once.
 * Players retain a state, which keeps its own preload buffer while newer states replace it. The
 * last tests cover a preload that runs out of memory and reading from a second thread during
 * edits.
 */
#include "engine/zones/VQSamplerSound.h"
#include "support/VQTestWaveFiles.h"
#include "support/VQTestZoneRig.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <thread>

using VQTestWaveFiles::Loop;
using VQTestWaveFiles::rampValue;

namespace
{
// Counts writes of the file facts to one element.
struct FactWrites final : juce::ValueTree::Listener
{
    explicit FactWrites (juce::ValueTree t)
        : tree (std::move (t))
    {
        tree.addListener (this);
    }
    ~FactWrites() override { tree.removeListener (this); }
    // Edits to other properties pass uncounted; the test changes the path itself and must still
    // read 0.
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& name) override
    {
        if (name.toString().startsWith ("_file"))
            ++count;
    }
    // JUCE ties listeners to the ValueTree object they were added to and not to the shared node,
    // so this copy must live as long as the listening.
    juce::ValueTree tree;
    int count = 0;
};

struct ReloadCounter final : VQSamplerSound::Listener
{
    void soundReloaded (VQSamplerSound&) override { ++count; }
    int count = 0;
};
} // namespace

TEST (VQSamplerSoundFile, fileFactsReachTheElementOnceAndLoopDefaultsFollowTheFile)
{
    const VQTestZoneRig rig (R"(<Vantelmorrick><groups><group>
        <sample path="Piano\looped.wav"/><sample path="plain.aif"/>
      </group></groups></Vantelmorrick>)");
    VQTestWaveFiles::writeWav (rig.presetFolder.getChildFile ("Piano/looped.wav"), 2, 1000, 44100.0, Loop{ 100, 199 });
    VQTestWaveFiles::writeAiff (rig.presetFolder.getChildFile ("plain.aif"), 1, 500, 48000.0);

    auto& looped = rig.zone (0, 0);
    auto& plain = rig.zone (0, 1);
    ReloadCounter reloads;
    looped.addListener (&reloads);
    rig.load (looped);
    rig.load (plain);
    EXPECT_EQ (reloads.count, 1);
    EXPECT_EQ (looped.getFileName(), "looped.wav");

    const auto element = looped.getSampleTree();
    EXPECT_EQ ((int) element[VQIds::sysFileLength], 1000);
    EXPECT_EQ ((double) element[VQIds::sysFileSampleRate], 44100.0);
    EXPECT_EQ ((int) element[VQIds::sysFileLoopStart], 100);
    EXPECT_EQ ((int) element[VQIds::sysFileLoopEnd], 199);
    EXPECT_EQ ((int) plain.getSampleTree()[VQIds::sysFileLength], 500);

    const auto state = looped.getState();
    EXPECT_TRUE (state->settings.loopEnabled) << "a file with a loop loops unless told otherwise";
    EXPECT_EQ (state->getEffectiveLoopStart(), 100);
    EXPECT_EQ (state->getEffectiveLoopEnd(), 199);
    // Ends are inclusive: 1000 frames end at frame 999, and the loop 100 to 199 is 100 frames
    // long.
    EXPECT_EQ (state->getEffectiveEnd(), 999);
    EXPECT_FALSE (plain.getState()->settings.loopEnabled);

    EXPECT_EQ (element[VQIds::path].toString(), "Piano/looped.wav") << "the stored path follows the file found";

    // Another spelling of the same file reloads with facts that are already there: no writes.
    FactWrites writes (element);
    juce::ValueTree (element).setProperty (VQIds::path, "./Piano/looped.wav", nullptr);
    // The path edit only leaves the reload pending; running it here lets the counts below be
    // checked at once.
    looped.flushPendingReload();
    EXPECT_EQ (writes.count, 0);
    EXPECT_EQ (reloads.count, 2);
    looped.removeListener (&reloads);
}

TEST (VQSamplerSoundFile, loopPointsAreHeldInsideTheFileAndReadAgainWhenTheirBoundsMove)
{
    const VQTestZoneRig rig (R"(<Vantelmorrick><groups><group>
        <sample path="long.wav" loopEnabled="1" loopStart="1000"/>
        <sample path="long.wav" loopEnabled="true" loopCrossfade="700" loopStart="600"/>
      </group></groups></Vantelmorrick>)");
    VQTestWaveFiles::writeWav (rig.presetFolder.getChildFile ("long.wav"), 1, 5000, 44100.0);
    auto& zone = rig.load (rig.zone (0, 0));
    auto& faded = rig.load (rig.zone (0, 1));
    auto element = zone.getSampleTree();

    // One edit and the values expected afterwards. Edits pile up, so a step starts from the
    // attributes the earlier ones left.
    struct Step
    {
        const char* what;
        std::function<void()> edit;
        int loopStart, loopEnd, end;
    };
    // The limits act on the effective values while the attributes stay as written: loopEnd 3000 is
    // cut to 2000 while end is 2000 and returns when end goes to -1, and loopStart 3500 is held at
    // 3000 until loopEnd moves to 4000.
    const Step steps[] = {
        { "no loop end anywhere: the loop runs to the end and keeps its start", [] {}, 1000, 4999, 4999 },
        { "a loop end", [&] { element.setProperty (VQIds::loopEnd, 3000, nullptr); }, 1000, 3000, 4999 },
        { "an end before the loop end", [&] { element.setProperty (VQIds::end, 2000, nullptr); }, 1000, 2000, 2000 },
        { "the end moves back out", [&] { element.setProperty (VQIds::end, -1, nullptr); }, 1000, 3000, 4999 },
        { "a loop start past the loop end", [&] { element.setProperty (VQIds::loopStart, 3500, nullptr); }, 3000, 3000,
          4999 },
        { "the loop end moves past it", [&] { element.setProperty (VQIds::loopEnd, 4000, nullptr); }, 3500, 4000,
          4999 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.edit();
        const auto state = zone.getState();
        EXPECT_TRUE (state->settings.loopEnabled);
        EXPECT_EQ (state->getEffectiveLoopStart(), step.loopStart);
        EXPECT_EQ (state->getEffectiveLoopEnd(), step.loopEnd);
        EXPECT_EQ (state->getEffectiveEnd(), step.end);
    }

    // The loop starts at frame 600, so only 600 frames lie before it and the 700 asked for are cut
    // to 600.
    EXPECT_EQ (faded.getState()->settings.loopCrossfade, 600) << "a crossfade cannot reach before the file";
}

TEST (VQSamplerSoundFile, pathTextsPickTheFileAndTheStoredPathFollowsTheFileFound)
{
    const VQTestZoneRig rig (R"(<Vantelmorrick><groups><group>
        <sample path="a.wav"/><sample path="a.wav"/><sample path="a.wav" name="third"/>
      </group></groups></Vantelmorrick>)");
    VQTestWaveFiles::writeWav (rig.presetFolder.getChildFile ("a.wav"), 1, 100, 44100.0);
    VQTestWaveFiles::writeWav (rig.presetFolder.getChildFile ("b.wav"), 1, 200, 44100.0);
    auto& first = rig.load (rig.zone (0, 0));
    auto& second = rig.load (rig.zone (0, 1));
    auto& third = rig.load (rig.zone (0, 2));

    EXPECT_EQ (first.getWaveFile(), second.getWaveFile()) << "one file object per path text";
    EXPECT_EQ (rig.pool.size(), 1u);

    const auto a = first.getWaveFile();
    juce::ValueTree (third.getSampleTree()).setProperty (VQIds::path, "a.wav", nullptr);
    EXPECT_EQ (third.getWaveFile(), a) << "the same text changes nothing";

    juce::ValueTree (third.getSampleTree()).setProperty (VQIds::path, "b.wav", nullptr);
    third.flushPendingReload();
    EXPECT_EQ (third.getWaveFile()->getLengthInSamples(), 200);
    EXPECT_EQ ((int) third.getSampleTree()[VQIds::sysFileLength], 200);

    // No flush follows: the two zones must leave the old file when the path changes, not when the
    // reload runs.
    juce::ValueTree (first.getSampleTree()).setProperty (VQIds::path, "b.wav", nullptr);
    juce::ValueTree (second.getSampleTree()).setProperty (VQIds::path, "b.wav", nullptr);
    EXPECT_FALSE (rig.context.isFileInUse (*a)) << "no zone listens to the first file any more";
}

TEST (VQSamplerSoundFile, anInheritedPathIsRewrittenOnTheElementThatHoldsIt)
{
    VQTestFolders elsewhere;
    const auto file = elsewhere.root.getChildFile ("Strings/violin.wav");
    VQTestWaveFiles::writeWav (file, 1, 100, 44100.0);

    // Made on Windows, found in the sample base folder rather than beside the preset.
    VQTestZoneRig rig (
        R"(<Vantelmorrick><groups><group path="Strings\violin.wav"><sample/></group></groups></Vantelmorrick>)");
    rig.folders.setSampleBaseFolder (elsewhere.root);
    testing::internal::CaptureStdout();
    auto& zone = rig.load (rig.zone (0, 0));
    testing::internal::GetCapturedStdout();

    EXPECT_TRUE (zone.getState()->isOpen());
    // The text is corrected on the group, with forward slashes and still relative, and the sample
    // keeps inheriting it.
    EXPECT_EQ (rig.groupElement (0)[VQIds::path].toString(), "Strings/violin.wav");
    EXPECT_FALSE (zone.getSampleTree().hasProperty (VQIds::path));
}

TEST (VQSamplerSoundFile, aMissingSampleKeepsItsStoredPath)
{
    VQTestZoneRig rig (R"(<Vantelmorrick><groups><group><sample path="a.wav"/></group></groups></Vantelmorrick>)");
    VQTestWaveFiles::writeWav (rig.presetFolder.getChildFile ("a.wav"), 1, 10, 44100.0);
    auto& zone = rig.zone (0, 0);
    zone.applyProperty (VQIds::path, true); // opens and schedules a reload

    // The path goes elsewhere before the reload runs: that reload finds a file that never opened.
    rig.folders.setSampleBaseFolder (rig.scratch.root.getChildFile ("library"));
    testing::internal::CaptureStdout();
    juce::ValueTree (zone.getSampleTree()).setProperty (VQIds::path, "Sub\\missing.wav", nullptr);
    // The reload left pending by a.wav now runs against the missing file. The path may be
    // rewritten only for a file that opened, so the backslash must survive.
    zone.flushPendingReload();
    testing::internal::GetCapturedStdout();

    EXPECT_EQ (zone.getSampleTree()[VQIds::path].toString(), "Sub\\missing.wav");
    EXPECT_FALSE (zone.getState()->isOpen());
}

TEST (VQSamplerSoundFile, preloadFollowsTheLoopAndPlayingNotesKeepTheirs)
{
    const VQTestZoneRig rig (R"(<Vantelmorrick><groups><group>
        <sample path="loop.wav"/><sample path="missing.wav"/>
      </group></groups></Vantelmorrick>)");
    VQTestWaveFiles::writeWav (rig.presetFolder.getChildFile ("loop.wav"), 2, 1000, 44100.0, Loop{ 100, 199 });
    auto& zone = rig.load (rig.zone (0, 0));

    // 500 frames reach past the loop end at 199, so the preload holds the loop unrolled: frames 0
    // to 199, then 100 to 199 again and again.
    ASSERT_TRUE (zone.setPreloadSize (500).wasOk());
    const auto playing = zone.retainState();
    ASSERT_TRUE (playing->isPreloadValid());
    ASSERT_EQ (playing->getPreloadBuffer().getNumSamples(), 500);

    // Moving the loop builds the preload again for new notes; the playing note keeps its frames.
    juce::ValueTree (zone.getSampleTree()).setProperty (VQIds::loopStart, 150, nullptr);
    const auto next = zone.getState();
    EXPECT_TRUE (next->isPreloadValid());
    EXPECT_NE (&next->getPreloadBuffer(), &playing->getPreloadBuffer());
    // Preload frame 200 is the first one after loop end 199, so it repeats the loop start: 150 in
    // the new state, 100 in the retained one.
    EXPECT_NEAR (next->getPreloadBuffer().getSample (0, 200), rampValue (150, 0), 1.0e-6f);
    EXPECT_NEAR (playing->getPreloadBuffer().getSample (0, 200), rampValue (100, 0), 1.0e-6f);

    // A zone whose file did not open reports it in the log and keeps going.
    testing::internal::CaptureStdout();
    auto& missing = rig.load (rig.zone (0, 1));
    testing::internal::GetCapturedStdout();
    // A zone with no open file reports success here, so the caller must ask isPreloadValid to
    // learn whether there is a preload.
    EXPECT_TRUE (missing.setPreloadSize (500).wasOk());
    EXPECT_FALSE (missing.isPreloadValid());
    EXPECT_EQ (
        VQLogLinesContaining ("Attempted to setPreloadSize() on a sample with a bad file. This hsould never happen.")
            .size(),
        1);
}

TEST (VQSamplerSoundFileDeathTest, runningOutOfMemoryWhilePreloadingIsALoadError)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
    // This style starts the test binary afresh for the child and runs the test again up to the
    // exit check, so the child is not a bare fork of a process that may have other threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const VQTestZoneRig rig (
        R"(<Vantelmorrick><groups><group><sample path="short.wav"/></group></groups></Vantelmorrick>)");
    // The loop covers the whole file, so the preload can ask for far more frames than the 1000 on
    // disk: 400,000,000 frames times 2 channels times 4 bytes make the 3.2 GB.
    VQTestWaveFiles::writeWav (rig.presetFolder.getChildFile ("short.wav"), 2, 1000, 44100.0, Loop{ 0, 999 });
    auto& zone = rig.load (rig.zone (0, 0));
    ASSERT_TRUE (zone.setPreloadSize (100).wasOk());

    // The block runs in a child process, so the lowered limit ends with it. The first number in
    // statm is the size in pages, multiplied by 4096 for bytes. Exit code 0 means that the request
    // failed, the message matched and the old 100 frames were kept.
    EXPECT_EXIT (
        {
            // Allow 512 MB more address space than in use: a 3.2 GB loop preload cannot fit.
            rlimit limit{};
            juce::StringArray statm;
            statm.addTokens (juce::File ("/proc/self/statm").loadFileAsString(), " ", {});
            limit.rlim_cur = limit.rlim_max = (rlim_t) statm[0].getLargeIntValue() * 4096 + (512u << 20);
            setrlimit (RLIMIT_AS, &limit);

            const auto result = zone.setPreloadSize (400'000'000);
            const auto keptOld = zone.getState()->getPreloadBuffer().getNumSamples() == 100;
            std::_Exit (result.failed() && result.getErrorMessage() == "short.wav: out of Memory!" && keptOld ? 0 : 1);
        },
        testing::ExitedWithCode (0), "");
#endif
}

// Players read the zone on their threads while the message thread edits it: every state a reader
// gets holds a preload that belongs to its own loop, and reading it never meets a freed buffer.
TEST (VQSamplerSoundFile, readersOnOtherThreadsAlwaysSeeAPreloadThatFitsTheirState)
{
    const VQTestZoneRig rig (R"(<Vantelmorrick><groups><group>
        <sample path="loop.wav" loopStart="100" loopEnd="299" loNote="60" hiNote="72"/>
      </group></groups></Vantelmorrick>)");
    VQTestWaveFiles::writeWav (rig.presetFolder.getChildFile ("loop.wav"), 2, 2000, 44100.0);
    auto& zone = rig.load (rig.zone (0, 0));
    ASSERT_TRUE (zone.setPreloadSize (1000).wasOk());

    std::atomic<bool> stop{ false };
    std::atomic<int> mismatches{ 0 }, reads{ 0 };
    std::thread player (
        [&]
        {
            juce::AudioBuffer<float> block (2, 64);
            while (! stop.load())
            {
                // Held for the whole round, which keeps the preload buffer alive even when an edit
                // replaces the zone's state meanwhile.
                const auto state = zone.retainState();
                if (! state->isPreloadValid())
                    ++mismatches;
                const auto& head = state->getPreloadBuffer();
                // Taken from the same state as the buffer; asking the zone again could return the
                // loop start of a newer state.
                const auto loopStart = state->getEffectiveLoopStart();
                // Frame 300 of the unrolled head is the loop's first frame.
                if (head.getNumSamples() != 1000 ||
                    ! juce::exactlyEqual (head.getSample (0, 300), rampValue (loopStart, 0)))
                    ++mismatches;
                // Frames 250 to 313 cross from the straight part into the repeated loop, which
                // wraps after frame 299.
                state->readLooped (block, 64, 250);
                // The result is dropped because hiNote moves between 64 and 71, so note 66 may or
                // may not apply; the call only makes the key range be read during the edits.
                zone.appliesToNote (66);
                ++reads;
            }
        });

    auto element = zone.getSampleTree();
    // Loop starts run from 100 to 149, below loop end 299, so the head wraps at frame 300
    // whichever state is read.
    for (int i = 0; i < 200; ++i)
    {
        element.setProperty (VQIds::loopStart, 100 + i % 50, nullptr);
        element.setProperty (VQIds::hiNote, 64 + i % 8, nullptr);
    }
    // The edits could finish before the player has started, so at least 100 reads are awaited
    // before stopping it.
    while (reads.load() < 100)
        std::this_thread::yield();
    stop = true;
    player.join();

    EXPECT_EQ (mismatches.load(), 0);
}
