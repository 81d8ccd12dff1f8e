#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

// The codes a `binding` element's words are read into. The numbers are stored nowhere but are
// shared by the binding parser, the binding application, the modulators and the sequences.
// Words match exactly (letter case included) except parameter names, which ignore case.
// A word that matches nothing gives code 0. Stateless; any thread.

// Which part of the instrument the target belongs to.
enum class BindingLevel : int32_t
{
    none = 0,
    bus = 1,
    group = 2,
    instrument = 3,
    midi = 4,
    tag = 5,
    ui = 6
};

// What kind of source or target the binding describes. No word gives code 2.
enum class BindingType : int32_t
{
    none = 0,
    amp = 1,
    buttonStateBinding = 3,
    ccBinding = 4,
    effect = 5,
    general = 6,
    keyboardColor = 7,
    labeledKnob = 8, // "labeled_knob" or "control"
    modulator = 9,
    note = 10,
    noteBinding = 11,
    noteSequence = 12,
    velocityBinding = 13
};

// How a modulator binding combines with the running value of its target.
enum class ModBehavior : int32_t
{
    replace = 0,
    add = 1,
    multiply = 2
};

// Step order of a started note sequence.
enum class SeqLoopMode : int32_t
{
    once = 0,
    forward = 1,
    reverse = 2,
    random = 3,
    randomNoRepeat = 4
};

// Whether a trigger starts a sequence, stops it, or starts it on key down and stops it on key up.
enum class SeqTriggerBehavior : int32_t
{
    on = 0,
    off = 1,
    midiKey = 2
};

// The addressed parameter. Codes follow the list the presets were written against, not the
// alphabet; 35 is unused.
enum class BindingParameter : int32_t
{
    none = 0,
    allNotesOff = 1,
    ampVelTrack = 2,
    ampVolume = 3,
    bgImage = 4,
    busVolume = 5,
    color = 6,
    currentFrame = 7,
    enabled = 8,
    envAttack = 9,
    envAttackCurve = 10,
    envDecay = 11,
    envDecayCurve = 12,
    envRelease = 13,
    envReleaseCurve = 14,
    envSustain = 15,
    frameRate = 16,
    frequency = 17,
    fxCenterFrequency = 18,
    fxDelayTime = 19,
    fxDelayTimeFormat = 20,
    fxDrive = 21,
    fxDriveBoost = 22,
    fxFeedback = 23,
    fxFilterFrequency = 24,
    fxFilterResonance = 25,
    fxFilterQ = 26,
    fxFilterGain = 27,
    fxIrFile = 28,
    loopStart = 29,
    loopEnd = 30,
    fxMix = 31,
    fxModDepth = 32,
    fxModRate = 33,
    fxOutputLevel = 34,
    fxReverbDamping = 36,
    fxReverbRoomSize = 37,
    fxReverbWetLevel = 38,
    fxStereoOffset = 39,
    fxThreshold = 40,
    fxWetLevel = 41,
    fxPitchShift = 42,
    glideTime = 43,
    globalTuning = 44,
    groupTuning = 45,
    level = 46,
    maxValue = 47,
    minValue = 48,
    modAmount = 49,
    opacity = 50,
    playbackMode = 51,
    valueType = 52,
    output1Volume = 53,
    output1Target = 54,
    output2Volume = 55,
    output2Target = 56,
    output3Volume = 57,
    output3Target = 58,
    output4Volume = 59,
    output4Target = 60,
    output5Volume = 61,
    output5Target = 62,
    output6Volume = 63,
    output6Target = 64,
    output7Volume = 65,
    output7Target = 66,
    output8Volume = 67,
    output8Target = 68,
    pan = 69,
    path = 70,
    rate = 71,
    sampleStart = 72,
    sampleEnd = 73,
    seqIndex = 74,
    seqFollowGlobalTempo = 75,
    seqPlaybackRate = 76,
    seqTransposeWithRootNote = 77,
    seqTranspose = 78,
    seqTrackMidiInputVelocity = 79,
    seqLoopMode = 80,
    seqTriggerBehavior = 81,
    shape = 82,
    tagEnabled = 83,
    tagVolume = 84,
    text = 85,
    value = 86,
    visible = 87,
    xValue = 88,
    yValue = 89
};

namespace VQBindingCodes
{
[[nodiscard]] BindingLevel levelFromText (const juce::String& text);
[[nodiscard]] BindingType typeFromText (const juce::String& text);
[[nodiscard]] ModBehavior modBehaviorFromText (const juce::String& text);
[[nodiscard]] SeqLoopMode loopModeFromText (const juce::String& text);
[[nodiscard]] SeqTriggerBehavior triggerBehaviorFromText (const juce::String& text);
// Ignores letter case: "fx_mix" is FX_MIX.
[[nodiscard]] BindingParameter parameterFromName (const juce::String& name);
// The upper-case name, empty for none and unused codes.
[[nodiscard]] juce::String nameOf (BindingParameter parameter);
} // namespace VQBindingCodes
