/*
 * Turns a step sequence into MIDI events with a sample counter. processBlock compares counter with
 * samplesPerStep at each sample; when a step is due, runStep counts down the sounding notes,
 * writes the step's own notes and has chooseNextStep pick the following one. noteCounters ties
 * note-ons to their later note-offs and is indexed by the transposed pitch. stop only asks for the
 * end: the next processBlock writes the releases and sets the state to stopped.
 */
#include "engine/pipeline/VQSequencePlayer.h"

#include "instrument/VQNoteSequences.h"

namespace
{
constexpr uint64_t randomMask = (uint64_t (1) << 48) - 1;
constexpr int midiChannel = 1;
} // namespace

VQSequencePlayer::VQSequencePlayer (VQTempoManager& tempoManager)
    : tempo (tempoManager)
{
    // The object's address is mixed in so that players made within one clock tick still get
    // different seeds.
    const auto seed = (uint64_t) juce::Time::getHighResolutionTicks() ^ (uint64_t) juce::Time::currentTimeMillis() ^
                      (uint64_t) (juce::pointer_sized_uint) this;
    random = (seed ^ 0x5DEECE66DULL) & randomMask;
    tempo.addListener (this);
}

VQSequencePlayer::~VQSequencePlayer()
{
    clearSequence();
    tempo.removeListener (this);
}

void VQSequencePlayer::start (const VQNoteSequences& sequences, const StartOptions& options) noexcept
{
    sequenceIndex = options.sequenceIndex;
    step = 0;
    playbackRate = options.playbackRate;
    const auto* sequence = sequences.get (sequenceIndex);
    rate = sequence != nullptr ? sequence->rate : 1.0f;
    transpose = options.transpose;
    velocityScale = juce::jlimit (0.0f, 1.0f, options.velocityScale);
    loopMode = options.loopMode;
    followGlobalTempo = options.followGlobalTempo;
    recalculate();

    state = State::playing;
    // Makes the first step due at sample sampleOffset. With 6000 samples per step and an offset of
    // 10 the counter starts at 5991, and ten increments bring it to 6001, the first value above
    // 6000.
    counter = samplesPerStep + 1.0f - (float) options.sampleOffset;
    samplesPlayed = 0;
}

void VQSequencePlayer::stop() noexcept
{
    if (state == State::playing)
        state = State::stopping;
}

// Notes still sounding are forgotten, not released: callers clear players only when the engine
// starts over (a preset load), when every voice stops anyway.
void VQSequencePlayer::clearSequence() noexcept
{
    sequenceIndex = -1;
    loopMode = SeqLoopMode::forward;
    playbackRate = 1.0f;
    step = 0;
    transpose = 0;
    velocityScale = 1.0f;
    noteCounters.fill (0);
    state = State::stopped;
}

void VQSequencePlayer::tempoChanged (float, float)
{
    recalculate();
}

void VQSequencePlayer::recalculate() noexcept
{
    // rate counts steps per beat, and a beat of the fixed tempo lasts half a second. At 48000 Hz
    // that is 24000 samples, so a rate of 4 with playbackRate 1 gives 6000 samples per step.
    const auto beat = followGlobalTempo ? tempo.getSamplesPerBeat() : tempo.getSampleRate() * 0.5f;
    samplesPerStep = beat / (rate * playbackRate);
}

void VQSequencePlayer::releaseAll (juce::MidiBuffer& midi, int sample) noexcept
{
    for (int note = 0; note < (int) noteCounters.size(); ++note)
        if (noteCounters[(size_t) note] > 0)
        {
            midi.addEvent (juce::MidiMessage::noteOff (midiChannel, note, (juce::uint8) 0), sample);
            noteCounters[(size_t) note] = 0;
        }
}

void VQSequencePlayer::processBlock (const VQNoteSequences& sequences, juce::MidiBuffer& midi, int numSamples) noexcept
{
    const auto* sequence = sequences.get (sequenceIndex);
    if (state == State::stopped)
    {
        counter += (float) numSamples;
        return;
    }
    if (state == State::stopping || sequence == nullptr)
    {
        // The releases land on the block's first sample; only after them does the player count as
        // stopped and free for another start.
        releaseAll (midi, 0);
        counter += (float) numSamples;
        state = State::stopped;
        return;
    }

    if (! juce::exactlyEqual (sequence->rate, rate))
    {
        rate = sequence->rate;
        recalculate();
    }
    for (int i = 0; i < numSamples; ++i)
    {
        if (counter > samplesPerStep)
        {
            runStep (sequences, midi, i);
            // Subtracting instead of zeroing carries the fraction of a sample over, and the 1 is
            // this sample's own increment. With 5512.5 samples per step the gaps alternate between
            // 5512 and 5513.
            counter -= samplesPerStep - 1.0f;
        }
        else
        {
            counter += 1.0f;
        }
        ++samplesPlayed;
    }
}

void VQSequencePlayer::runStep (const VQNoteSequences& sequences, juce::MidiBuffer& midi, int sample) noexcept
{
    // Releases are written before the new notes, so a pitch that ends on this step can sound again
    // at the same sample. A note of length 1 is released on the very next step.
    for (int note = 0; note < (int) noteCounters.size(); ++note)
    {
        auto& left = noteCounters[(size_t) note];
        if (left == 1)
            midi.addEvent (juce::MidiMessage::noteOff (midiChannel, note, (juce::uint8) 0), sample);
        if (left > 0)
            --left;
    }

    const auto& sequence = *sequences.get (sequenceIndex);
    for (const auto& n : sequence.notes)
    {
        if (n.position != step || ! juce::isPositiveAndBelow (n.note, 128))
            continue;
        const auto played = n.note + transpose;
        if (! juce::isPositiveAndBelow (played, 128))
            continue;
        auto& left = noteCounters[(size_t) played];
        // The pitch is struck again before its count ran out, so the old note is closed first and
        // each note-on keeps one note-off.
        if (left > 0)
            midi.addEvent (juce::MidiMessage::noteOff (midiChannel, played, (juce::uint8) 0), sample);
        left = juce::jlimit (1, maxNoteSteps, n.length);
        const auto velocity =
            juce::jlimit (0, 127, juce::roundToInt (juce::jlimit (0.0f, 1.0f, n.velocity) * velocityScale * 127.0f));
        midi.addEvent (juce::MidiMessage::noteOn (midiChannel, played, (juce::uint8) velocity), sample);
    }
    chooseNextStep (sequence.length);
}

// The random modes choose among every step of the sequence; without repeat, among every step but
// the current one. A one-step sequence stays on step 0.
void VQSequencePlayer::chooseNextStep (int sequenceLength) noexcept
{
    length = sequenceLength;
    if (length <= 0)
    {
        step = 0;
        return;
    }
    if (length == 2)
    {
        step = step != 1 ? 1 : 0;
        return;
    }
    switch (loopMode)
    {
        case SeqLoopMode::reverse:
            step = step - 1 < 0 ? length - 1 : step - 1;
            break;
        case SeqLoopMode::randomNoRepeat:
            if (length == 1)
                step = 0;
            else if (juce::isPositiveAndBelow (step, length))
            {
                // Draws from one value fewer and shifts the upper part past the current step: with
                // 4 steps and step 1, the draws 0, 1, 2 become 0, 2, 3.
                const auto r = nextRandomBelow (length - 1);
                step = r >= step ? r + 1 : r;
            }
            else
                step = nextRandomBelow (length);
            break;
        case SeqLoopMode::random:
            step = nextRandomBelow (length);
            break;
        case SeqLoopMode::forward:
        case SeqLoopMode::once:
            ++step;
            if (step >= length && loopMode == SeqLoopMode::forward)
                step = 0;
            break;
    }
}

int VQSequencePlayer::nextRandomBelow (int limit) noexcept
{
    random = (random * 25214903917ULL + 11ULL) & randomMask;
    const auto bits = (uint32_t) (random >> 16);
    // Scales 32 random bits to 0..limit - 1 without a division: bits of 2^31 and a limit of 16
    // give 8.
    return (int) (((uint64_t) bits * (uint64_t) limit) >> 32);
}
