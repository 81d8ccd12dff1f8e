/*
 * Drives a tempo manager with a scripted host and records what its listeners hear. A test sets a
 * position on the play head, passes it to updateFromPlayHead, then compares the recorded calls
 * with the manager's own getters. The common rule is that listeners hear about changes only, so
 * call counts matter as much as values. The fixture starts from the manager's defaults, 120 beats
 * per minute at 44100 samples per second, on which several expected numbers rest.
 */
#include <gtest/gtest.h>

#include "instrument/VQTempoManager.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Hands back whatever position was stored last. Until report is called, or after position is set
// to nullopt, it acts as a host that has no position to give.
struct ScriptedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;

    void report (juce::Optional<double> bpm, bool isPlaying)
    {
        // A fresh object for each report keeps an earlier tempo from surviving into a report that
        // carries none.
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (isPlaying);
        position = info;
    }
};

struct RecordingListener : VQTempoManager::Listener
{
    struct TempoCall
    {
        float bpm;
        float samplesPerBeat;
    };
    void tempoChanged (float bpm, float samplesPerBeat) override { tempoCalls.push_back ({ bpm, samplesPerBeat }); }
    void playStateChanged (bool isPlaying) override { playCalls.push_back (isPlaying); }

    std::vector<TempoCall> tempoCalls;
    std::vector<bool> playCalls;
};

// The destructor body runs before the members go away, so the listener is unregistered while both
// it and the manager still exist.
struct TempoManagerTest : ::testing::Test
{
    TempoManagerTest() { tempo.addListener (&listener); }
    ~TempoManagerTest() override { tempo.removeListener (&listener); }

    VQTempoManager tempo;
    RecordingListener listener;
    ScriptedPlayHead host;
};
} // namespace

TEST_F (TempoManagerTest, hostTempoReachesListenersOnceAndOnlyOnChange)
{
    host.report (140.0, false);
    tempo.updateFromPlayHead (&host);
    tempo.updateFromPlayHead (&host);

    // One call in total also shows that registering a listener does not by itself trigger a
    // notification.
    ASSERT_EQ (listener.tempoCalls.size(), 1u);
    EXPECT_FLOAT_EQ (listener.tempoCalls[0].bpm, 140.0f);
    // No sample rate has been set, so the default of 44100 applies: 44100 * 60 / 140 = 18900.
    EXPECT_FLOAT_EQ (listener.tempoCalls[0].samplesPerBeat, 44100.0f * 60.0f / 140.0f);
    EXPECT_FLOAT_EQ (tempo.getSamplesPerBeatAtDefaultTempo(), 22050.0f);
}

TEST_F (TempoManagerTest, missingOrUnusableHostTempoFallsBackTo120)
{
    struct Case
    {
        const char* what;
        juce::Optional<double> bpm;
        float expected;
    };
    // The upper limit is exclusive: 1000 is refused while 999.9 passes unchanged.
    const Case cases[] = {
        { "zero", 0.0, 120.0f },
        { "1000", 1000.0, 120.0f },
        { "negative", -80.0, 120.0f },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), 120.0f },
        { "no tempo in the position", juce::nullopt, 120.0f },
        { "just below 1000", 999.9, 999.9f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starting from 90, which no case expects, makes every case a real change. The clear then
        // drops the call caused by setTempo itself, so exactly one must follow.
        tempo.setTempo (90.0f);
        listener.tempoCalls.clear();

        host.report (c.bpm, false);
        tempo.updateFromPlayHead (&host);

        EXPECT_FLOAT_EQ (tempo.getTempo(), c.expected);
        ASSERT_EQ (listener.tempoCalls.size(), 1u);
        EXPECT_FLOAT_EQ (listener.tempoCalls[0].bpm, c.expected);
        // Dividing by an accepted tempo of zero would give an infinite beat length.
        EXPECT_TRUE (std::isfinite (tempo.getSamplesPerBeat()));
    }

    // A host without a position, then none at all: one fall-back, told once.
    listener.tempoCalls.clear();
    // The last case left 999.9 behind, so the first update falls to 120 and notifies. The null
    // play head then finds 120 already in place and stays silent.
    host.position = juce::nullopt;
    tempo.updateFromPlayHead (&host);
    tempo.updateFromPlayHead (nullptr);
    EXPECT_FLOAT_EQ (tempo.getTempo(), 120.0f);
    EXPECT_EQ (listener.tempoCalls.size(), 1u);
}

TEST_F (TempoManagerTest, beatLengthsFollowSampleRateAndTempo)
{
    // 48000 * 60 / 120 = 24000, the same for both getters while the tempo is at its default.
    tempo.setSampleRate (48000.0);
    EXPECT_FLOAT_EQ (tempo.getSamplesPerBeat(), 24000.0f);
    EXPECT_FLOAT_EQ (tempo.getSamplesPerBeatAtDefaultTempo(), 24000.0f);

    // 48000 * 60 / 90 = 32000. The value at default tempo depends on the sample rate alone and
    // must not move.
    tempo.setTempo (90.0f);
    EXPECT_FLOAT_EQ (tempo.getSamplesPerBeat(), 32000.0f);
    EXPECT_FLOAT_EQ (tempo.getSamplesPerBeatAtDefaultTempo(), 24000.0f);
    EXPECT_FLOAT_EQ (tempo.recalculate(), 32000.0f);
}

TEST_F (TempoManagerTest, preparingTwiceAtOneRateNotifiesOnceAndBadRatesAreIgnored)
{
    tempo.setSampleRate (48000.0);
    tempo.setSampleRate (48000.0);
    // A new rate notifies even though the tempo stays at 120, because the beat length has changed.
    ASSERT_EQ (listener.tempoCalls.size(), 1u);
    EXPECT_FLOAT_EQ (listener.tempoCalls[0].samplesPerBeat, 24000.0f);

    tempo.setSampleRate (0.0);
    tempo.setSampleRate (-44100.0);
    tempo.setSampleRate (std::numeric_limits<double>::infinity());
    EXPECT_EQ (listener.tempoCalls.size(), 1u);
    EXPECT_FLOAT_EQ (tempo.getSamplesPerBeat(), 24000.0f);
}

TEST_F (TempoManagerTest, transportChangesAreReportedOnceEach)
{
    // Five updates hold two changes. The manager starts out stopped, so the first true counts as
    // one, and the first false is the other.
    for (const bool isPlaying : { true, true, true, false, false })
    {
        host.report (120.0, isPlaying);
        tempo.updateFromPlayHead (&host);
    }
    EXPECT_EQ (listener.playCalls, (std::vector<bool>{ true, false }));

    // Without a position the transport keeps its last known state.
    host.report (120.0, true);
    tempo.updateFromPlayHead (&host);
    host.position = juce::nullopt;
    tempo.updateFromPlayHead (&host);
    EXPECT_TRUE (tempo.isPlaying());
    // The third entry comes from starting again. Losing the position must not add a fourth that
    // reports a stop.
    EXPECT_EQ (listener.playCalls.size(), 3u);
}
