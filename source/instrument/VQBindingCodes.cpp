/*
 * Turns the words of a `binding` element into enum codes, and parameter codes back into their
 * names. Each word reader hands a constant table and a fallback code to lookUp, which searches for
 * an exact match, so an empty or unknown word is not an error but simply yields the fallback. The
 * long parameter table serves both parameterFromName and nameOf, so one row covers both
 * directions. Nothing is kept between calls.
 */
#include "instrument/VQBindingCodes.h"

#include <utility>

namespace
{
using P = BindingParameter;

// Each name once; OUTPUT_4_TARGET completes the output pairs.
constexpr std::pair<const char*, BindingParameter> parameterNames[]{
    { "ALL_NOTES_OFF", P::allNotesOff },
    { "AMP_VEL_TRACK", P::ampVelTrack },
    { "AMP_VOLUME", P::ampVolume },
    { "BG_IMAGE", P::bgImage },
    { "BUS_VOLUME", P::busVolume },
    { "COLOR", P::color },
    { "CURRENT_FRAME", P::currentFrame },
    { "ENABLED", P::enabled },
    { "ENV_ATTACK", P::envAttack },
    { "ENV_ATTACK_CURVE", P::envAttackCurve },
    { "ENV_DECAY", P::envDecay },
    { "ENV_DECAY_CURVE", P::envDecayCurve },
    { "ENV_RELEASE", P::envRelease },
    { "ENV_RELEASE_CURVE", P::envReleaseCurve },
    { "ENV_SUSTAIN", P::envSustain },
    { "FRAME_RATE", P::frameRate },
    { "FREQUENCY", P::frequency },
    { "FX_CENTER_FREQUENCY", P::fxCenterFrequency },
    { "FX_DELAY_TIME", P::fxDelayTime },
    { "FX_DELAY_TIME_FORMAT", P::fxDelayTimeFormat },
    { "FX_DRIVE", P::fxDrive },
    { "FX_DRIVE_BOOST", P::fxDriveBoost },
    { "FX_FEEDBACK", P::fxFeedback },
    { "FX_FILTER_FREQUENCY", P::fxFilterFrequency },
    { "FX_FILTER_RESONANCE", P::fxFilterResonance },
    { "FX_FILTER_Q", P::fxFilterQ },
    { "FX_FILTER_GAIN", P::fxFilterGain },
    { "FX_IR_FILE", P::fxIrFile },
    { "LOOP_START", P::loopStart },
    { "LOOP_END", P::loopEnd },
    { "FX_MIX", P::fxMix },
    { "FX_MOD_DEPTH", P::fxModDepth },
    { "FX_MOD_RATE", P::fxModRate },
    { "FX_OUTPUT_LEVEL", P::fxOutputLevel },
    { "FX_REVERB_DAMPING", P::fxReverbDamping },
    { "FX_REVERB_ROOM_SIZE", P::fxReverbRoomSize },
    { "FX_REVERB_WET_LEVEL", P::fxReverbWetLevel },
    { "FX_STEREO_OFFSET", P::fxStereoOffset },
    { "FX_THRESHOLD", P::fxThreshold },
    { "FX_WET_LEVEL", P::fxWetLevel },
    { "FX_PITCH_SHIFT", P::fxPitchShift },
    { "GLIDE_TIME", P::glideTime },
    { "GLOBAL_TUNING", P::globalTuning },
    { "GROUP_TUNING", P::groupTuning },
    { "LEVEL", P::level },
    { "MAX_VALUE", P::maxValue },
    { "MIN_VALUE", P::minValue },
    { "MOD_AMOUNT", P::modAmount },
    { "OPACITY", P::opacity },
    { "PLAYBACK_MODE", P::playbackMode },
    { "VALUE_TYPE", P::valueType },
    { "OUTPUT_1_VOLUME", P::output1Volume },
    { "OUTPUT_1_TARGET", P::output1Target },
    { "OUTPUT_2_VOLUME", P::output2Volume },
    { "OUTPUT_2_TARGET", P::output2Target },
    { "OUTPUT_3_VOLUME", P::output3Volume },
    { "OUTPUT_3_TARGET", P::output3Target },
    { "OUTPUT_4_VOLUME", P::output4Volume },
    { "OUTPUT_4_TARGET", P::output4Target },
    { "OUTPUT_5_VOLUME", P::output5Volume },
    { "OUTPUT_5_TARGET", P::output5Target },
    { "OUTPUT_6_VOLUME", P::output6Volume },
    { "OUTPUT_6_TARGET", P::output6Target },
    { "OUTPUT_7_VOLUME", P::output7Volume },
    { "OUTPUT_7_TARGET", P::output7Target },
    { "OUTPUT_8_VOLUME", P::output8Volume },
    { "OUTPUT_8_TARGET", P::output8Target },
    { "PAN", P::pan },
    { "PATH", P::path },
    { "RATE", P::rate },
    { "SAMPLE_START", P::sampleStart },
    { "SAMPLE_END", P::sampleEnd },
    { "SEQ_INDEX", P::seqIndex },
    { "SEQ_FOLLOW_GLOBAL_TEMPO", P::seqFollowGlobalTempo },
    { "SEQ_PLAYBACK_RATE", P::seqPlaybackRate },
    { "SEQ_TRANSPOSE_WITH_ROOT_NOTE", P::seqTransposeWithRootNote },
    { "SEQ_TRANSPOSE", P::seqTranspose },
    { "SEQ_TRACK_MIDI_INPUT_VELOCITY", P::seqTrackMidiInputVelocity },
    { "SEQ_LOOP_MODE", P::seqLoopMode },
    { "SEQ_TRIGGER_BEHAVIOR", P::seqTriggerBehavior },
    { "SHAPE", P::shape },
    { "TAG_ENABLED", P::tagEnabled },
    { "TAG_VOLUME", P::tagVolume },
    { "TEXT", P::text },
    { "VALUE", P::value },
    { "VISIBLE", P::visible },
    { "X_VALUE", P::xValue },
    { "Y_VALUE", P::yValue },
};

// The table is taken as a reference to an array, so its length comes from its type and callers
// pass neither a count nor an end marker. Code is deduced from the table and from the fallback, so
// both must be of the same enum or the call does not compile.
template <typename Code, size_t size>
Code lookUp (const juce::String& text, const std::pair<const char*, Code> (&table)[size], Code otherwise)
{
    // Rows are tried from the top and the first equal word wins; the same word further down would
    // not be reached. The comparison keeps letter case: "Bus" misses the row "bus" and ends at the
    // fallback.
    for (const auto& [word, code] : table)
        if (text == word)
            return code;
    return otherwise;
}
} // namespace

namespace VQBindingCodes
{
BindingLevel levelFromText (const juce::String& text)
{
    using L = BindingLevel;
    static constexpr std::pair<const char*, L> words[]{
        { "bus", L::bus },   { "group", L::group }, { "instrument", L::instrument },
        { "midi", L::midi }, { "tag", L::tag },     { "ui", L::ui },
    };
    // Empty and misspelt text both become none, so the result does not tell the caller which of
    // the two it was.
    return lookUp (text, words, L::none);
}

BindingType typeFromText (const juce::String& text)
{
    using T = BindingType;
    // Two rows share labeledKnob: "labeled_knob" and "control" both give 8, so a code does not
    // lead back to the word the preset used.
    static constexpr std::pair<const char*, T> words[]{
        { "amp", T::amp },
        { "button_state_binding", T::buttonStateBinding },
        { "cc_binding", T::ccBinding },
        { "effect", T::effect },
        { "general", T::general },
        { "keyboard_color", T::keyboardColor },
        { "labeled_knob", T::labeledKnob },
        { "control", T::labeledKnob },
        { "modulator", T::modulator },
        { "note", T::note },
        { "note_binding", T::noteBinding },
        { "note_sequence", T::noteSequence },
        { "velocity_binding", T::velocityBinding },
    };
    return lookUp (text, words, T::none);
}

ModBehavior modBehaviorFromText (const juce::String& text)
{
    static constexpr std::pair<const char*, ModBehavior> words[]{
        { "add", ModBehavior::add },
        { "multiply", ModBehavior::multiply },
    };
    // "replace" has no row and needs none, because every word but "add" and "multiply" ends as
    // replace.
    return lookUp (text, words, ModBehavior::replace);
}

SeqLoopMode loopModeFromText (const juce::String& text)
{
    using M = SeqLoopMode;
    static constexpr std::pair<const char*, M> words[]{
        { "forward", M::forward },
        { "reverse", M::reverse },
        { "random", M::random },
        { "random_no_repeat", M::randomNoRepeat },
    };
    // "once" is not listed either; it gets its code through the fallback, just as an empty or
    // unknown word does.
    return lookUp (text, words, M::once);
}

SeqTriggerBehavior triggerBehaviorFromText (const juce::String& text)
{
    static constexpr std::pair<const char*, SeqTriggerBehavior> words[]{
        { "on", SeqTriggerBehavior::on },
        { "off", SeqTriggerBehavior::off },
    };
    // The fallback is midiKey, code 2, and not the enum's zero, which is on. An element that gives
    // no known word therefore follows the key instead of just starting the sequence.
    return lookUp (text, words, SeqTriggerBehavior::midiKey);
}

BindingParameter parameterFromName (const juce::String& name)
{
    // The names in the table are all upper case, so raising the text first is what makes the
    // search ignore case: "fx_mix" becomes "FX_MIX" and gives 31. A row added with a lower-case
    // letter could not be found here.
    return lookUp (name.toUpperCase(), parameterNames, BindingParameter::none);
}

// Searches the parameter table by code instead of by name. A parameter added to the enum without a
// row has no name here and cannot be parsed from text either.
juce::String nameOf (BindingParameter parameter)
{
    for (const auto& [name, code] : parameterNames)
        if (code == parameter)
            return name;
    // No row holds none or the number 35, so both run through the whole table and end here.
    return {};
}
} // namespace VQBindingCodes
