/*
 * Gives the stored names one constant apiece, so a misspelt constant fails to compile instead of
 * quietly finding nothing. juce::Identifier keeps its text in a shared pool, and comparing two
 * identifiers compares pointers, not characters. The constants are inline, so the source files
 * that include this header share the same objects, ready before an ordinary namespace-scope object
 * defined below the include is built. makeControllerFamily fills the numbered families and has to
 * stand above them. The list behind all() is written by hand in the source file: a name added,
 * moved or removed here needs the same change there.
 */
#pragma once
#include <juce_core/juce_core.h>

#include <array>

// The names the preset document, the host state and the store replies use, declared once.
// Texts are case-sensitive and part of stored formats: `labeled-knob` and `labeledKnob` are two
// names, as are `_samplePath` and `samplePath`. A leading underscore marks a name the system writes
// itself; here it becomes the prefix `sys` (`_groupIndex` is VQIds::sysGroupIndex).
// Created during static initialisation, read-only afterwards, safe to compare on any thread.
namespace VQIds
{
namespace detail
{
    // Joins the prefix and a plain decimal number without padding: "loCC" with 7 gives "loCC7",
    // never "loCC007". It builds strings and enters them in the pool, which is why the families
    // are made once at start-up and then only indexed. A caller reads family[n] instead of
    // composing the text again.
    inline std::array<juce::Identifier, 128> makeControllerFamily (const char* prefix)
    {
        // The elements start as null identifiers; the loop replaces all 128, so none of them is
        // left null.
        std::array<juce::Identifier, 128> family;
        // The bound is the array's size and covers the MIDI controller numbers, which are 7-bit
        // values. Changing it means changing the array types of the four families as well.
        for (int i = 0; i < 128; ++i)
            family[(size_t) i] = juce::Identifier (juce::String (prefix) + juce::String (i));
        return family;
    }
} // namespace detail

// Per-instance and host-state properties
inline const juce::Identifier sysSamplePath{ "_samplePath" };
// This name and its neighbours from sysSamplePath to sysLibraryBookmark have twins without the
// underscore at the end of this section. Choosing the wrong twin still compiles, but a lookup then
// misses the stored property.
inline const juce::Identifier sysPresetName{ "_presetName" };
inline const juce::Identifier sysLibraryUrl{ "_libraryUrl" };
inline const juce::Identifier sysLibraryCanonicalUrl{ "_libraryCanonicalUrl" };
inline const juce::Identifier sysLibraryBookmark{ "_libraryBookmark" };
// The timbre and pressure settings use the same three endings, Sensitivity, Min and Max. The bare
// names mpeTimbre and mpePressure, declared with the modulators, are separate identifiers.
inline const juce::Identifier sysMpeTimbreSensitivity{ "_mpeTimbreSensitivity" };
inline const juce::Identifier sysMpeTimbreMin{ "_mpeTimbreMin" };
inline const juce::Identifier sysMpeTimbreMax{ "_mpeTimbreMax" };
inline const juce::Identifier sysMpePressureSensitivity{ "_mpePressureSensitivity" };
inline const juce::Identifier sysMpePressureMin{ "_mpePressureMin" };
inline const juce::Identifier sysMpePressureMax{ "_mpePressureMax" };
inline const juce::Identifier sysSampleLibraryId{ "_sampleLibraryId" };
// Unlike the two tuning file names that follow, this one has no twin without the underscore.
inline const juce::Identifier sysTuningA69Frequency{ "_tuningA69Frequency" };
inline const juce::Identifier sysTuningSclFile{ "_tuningSclFile" };
inline const juce::Identifier sysTuningKbmFile{ "_tuningKbmFile" };
// The twins of the two tuning file names stand here and not with the other twins below. The list
// in all() follows this order, at indices 15 and 16.
inline const juce::Identifier tuningSclFile{ "tuningSclFile" };
inline const juce::Identifier tuningKbmFile{ "tuningKbmFile" };
// The long shared prefix is part of each stored text. An identifier matches as a whole, so neither
// `velocity` nor `drive` matches one of these five names.
inline const juce::Identifier sysVelocityPreprocessorOutLow{ "_velocityPreprocessorOutLow" };
inline const juce::Identifier sysVelocityPreprocessorOutHigh{ "_velocityPreprocessorOutHigh" };
inline const juce::Identifier sysVelocityPreprocessorDrive{ "_velocityPreprocessorDrive" };
inline const juce::Identifier sysVelocityPreprocessorCompression{ "_velocityPreprocessorCompression" };
inline const juce::Identifier sysVelocityPreprocessorRandom{ "_velocityPreprocessorRandom" };
// From here to the end of the section come the plain twins of the first five names, in the same
// order.
inline const juce::Identifier samplePath{ "samplePath" };
inline const juce::Identifier presetName{ "presetName" };
inline const juce::Identifier libraryUrl{ "libraryUrl" };
inline const juce::Identifier libraryCanonicalUrl{ "libraryCanonicalUrl" };
inline const juce::Identifier libraryBookmark{ "libraryBookmark" };

// User-interface elements and their attributes
inline const juce::Identifier ui{ "ui" };
inline const juce::Identifier disabledOpacity{ "disabledOpacity" };
inline const juce::Identifier coverArt{ "coverArt" };
inline const juce::Identifier currentFrame{ "currentFrame" };
// The texts use the spelling "Color" here and in the other colour names below, while the
// framework's own classes spell it "Colour". Writing the framework's spelling into a text would
// make a different name.
inline const juce::Identifier bgColor{ "bgColor" };
inline const juce::Identifier bgMode{ "bgMode" };
inline const juce::Identifier bgImage{ "bgImage" };
inline const juce::Identifier clickImage{ "clickImage" };
inline const juce::Identifier defeatSnapWithShift{ "defeatSnapWithShift" };
inline const juce::Identifier hoverImage{ "hoverImage" };
inline const juce::Identifier layoutMode{ "layoutMode" };
inline const juce::Identifier mainImage{ "mainImage" };
inline const juce::Identifier snapMode{ "snapMode" };
inline const juce::Identifier snapStopPoints{ "snapStopPoints" };
inline const juce::Identifier tab{ "tab" };
inline const juce::Identifier button{ "button" };
inline const juce::Identifier image{ "image" };
inline const juce::Identifier multiFrameImage{ "multiFrameImage" };
inline const juce::Identifier sourceFormat{ "sourceFormat" };
inline const juce::Identifier frameRate{ "frameRate" };
inline const juce::Identifier numFrames{ "numFrames" };
inline const juce::Identifier label{ "label" };
inline const juce::Identifier control{ "control" };
// A hyphen cannot appear in a C++ name, so the constant's name spells it out. The two knob names
// compare unequal: code that accepts both spellings has to test both constants.
inline const juce::Identifier labeledKnobHyphenated{ "labeled-knob" };
inline const juce::Identifier labeledKnob{ "labeledKnob" };
inline const juce::Identifier customSkinImage{ "customSkinImage" };
inline const juce::Identifier customSkinNumFrames{ "customSkinNumFrames" };
inline const juce::Identifier customSkinImageOrientation{ "customSkinImageOrientation" };
inline const juce::Identifier defaultValue{ "defaultValue" };
inline const juce::Identifier valueType{ "valueType" };
inline const juce::Identifier text{ "text" };
inline const juce::Identifier width{ "width" };
inline const juce::Identifier height{ "height" };
inline const juce::Identifier x{ "x" };
inline const juce::Identifier y{ "y" };
// Matching is on the complete text, so this does not cover minValue, maxValue, defaultValue,
// xValue or yValue.
inline const juce::Identifier value{ "value" };
inline const juce::Identifier minValue{ "minValue" };
inline const juce::Identifier menu{ "menu" };
inline const juce::Identifier maxValue{ "maxValue" };
inline const juce::Identifier mouseDragSensitivity{ "mouseDragSensitivity" };
inline const juce::Identifier parameterName{ "parameterName" };
inline const juce::Identifier aspectRatioMode{ "aspectRatioMode" };
inline const juce::Identifier option{ "option" };
inline const juce::Identifier opacity{ "opacity" };
inline const juce::Identifier orientation{ "orientation" };
inline const juce::Identifier state{ "state" };
inline const juce::Identifier textSize{ "textSize" };
inline const juce::Identifier style{ "style" };
inline const juce::Identifier tooltip{ "tooltip" };
inline const juce::Identifier textColor{ "textColor" };
inline const juce::Identifier vAlign{ "vAlign" };
inline const juce::Identifier hAlign{ "hAlign" };
inline const juce::Identifier showLabel{ "showLabel" };
inline const juce::Identifier trackForegroundColor{ "trackForegroundColor" };
inline const juce::Identifier trackBackgroundColor{ "trackBackgroundColor" };
inline const juce::Identifier visible{ "visible" };
inline const juce::Identifier keyboard{ "keyboard" };
inline const juce::Identifier color{ "color" };
inline const juce::Identifier enabled{ "enabled" };
inline const juce::Identifier eventType{ "eventType" };
// This and sysIndex are the underscored names of this section. Neither has a plain twin here, so
// dropping the prefix `sys` gives no other constant to confuse them with.
inline const juce::Identifier sysUid{ "_uid" };
inline const juce::Identifier sysIndex{ "_index" };
inline const juce::Identifier xValue{ "xValue" };
inline const juce::Identifier yValue{ "yValue" };
inline const juce::Identifier outlineColor{ "outlineColor" };
inline const juce::Identifier markerFillColor{ "markerFillColor" };
inline const juce::Identifier markerOutlineColor{ "markerOutlineColor" };
inline const juce::Identifier markerDiameter{ "markerDiameter" };

// Bindings, modulation targets and note sequences
inline const juce::Identifier binding{ "binding" };
inline const juce::Identifier bindingIndex{ "bindingIndex" };
inline const juce::Identifier busIndex{ "busIndex" };
inline const juce::Identifier colorIndex{ "colorIndex" };
inline const juce::Identifier controlIndex{ "controlIndex" };
inline const juce::Identifier effectIndex{ "effectIndex" };
inline const juce::Identifier fallingSmoothingTime{ "fallingSmoothingTime" };
// Not the same as sysGroupIndex in the groups section: that one's text is "_groupIndex", and a
// lookup with one does not find a value stored under the other.
inline const juce::Identifier groupIndex{ "groupIndex" };
inline const juce::Identifier identifier{ "identifier" };
inline const juce::Identifier parameter{ "parameter" };
inline const juce::Identifier translationType{ "translationType" };
inline const juce::Identifier midiElementIndex{ "midiElementIndex" };
inline const juce::Identifier modAmount{ "modAmount" };
inline const juce::Identifier modBehavior{ "modBehavior" };
inline const juce::Identifier modulatorIndex{ "modulatorIndex" };
inline const juce::Identifier noteIndex{ "noteIndex" };
inline const juce::Identifier noteSequences{ "noteSequences" };
inline const juce::Identifier length{ "length" };
inline const juce::Identifier sequence{ "sequence" };
inline const juce::Identifier position{ "position" };
// The counterpart of fallingSmoothingTime, which stands further up. A change to one of the pair is
// easily missed in the other.
inline const juce::Identifier risingSmoothingTime{ "risingSmoothingTime" };
inline const juce::Identifier rate{ "rate" };
// Separate from valueType, eventType and translationType, which are names of their own and are not
// reached through this one.
inline const juce::Identifier type{ "type" };
// The names beginning with "seq" are split over two sections: seqMode, seqLength and seqPosition
// are declared with the groups and samples. A search for the prefix in this section alone misses
// them.
inline const juce::Identifier seqIndex{ "seqIndex" };
inline const juce::Identifier seqLoopMode{ "seqLoopMode" };
inline const juce::Identifier seqFollowGlobalTempo{ "seqFollowGlobalTempo" };
inline const juce::Identifier seqPlaybackRate{ "seqPlaybackRate" };
inline const juce::Identifier seqPlayerIdentifier{ "seqPlayerIdentifier" };
inline const juce::Identifier seqTranspose{ "seqTranspose" };
inline const juce::Identifier seqTransposeWithRootNote{ "seqTransposeWithRootNote" };
inline const juce::Identifier seqTriggerBehavior{ "seqTriggerBehavior" };
inline const juce::Identifier seqTrackMidiInputVelocity{ "seqTrackMidiInputVelocity" };
inline const juce::Identifier stateIndex{ "stateIndex" };
inline const juce::Identifier translation{ "translation" };
inline const juce::Identifier translationOutputMin{ "translationOutputMin" };
inline const juce::Identifier translationOutputMax{ "translationOutputMax" };
inline const juce::Identifier translationTable{ "translationTable" };
inline const juce::Identifier translationValue{ "translationValue" };
inline const juce::Identifier tag{ "tag" };
inline const juce::Identifier factor{ "factor" };
// Belongs by its prefix to the translation names above, but is declared after tag and factor; the
// list in all() has it in this same place.
inline const juce::Identifier translationReversed{ "translationReversed" };
inline const juce::Identifier xyPad{ "xyPad" };
// Singular and plural are two names: tag and tags differ in one letter and both compile, so a slip
// between them shows only as a lookup that finds nothing. The same holds for effect and effects,
// group and groups, bus and buses.
inline const juce::Identifier tags{ "tags" };

// Effects
inline const juce::Identifier polyphony{ "polyphony" };
// The section headings only file the names. An identifier carries no element kind, so gain or
// level compares equal wherever its text is used, and a text needed in a second place reuses the
// constant it already has.
inline const juce::Identifier effects{ "effects" };
inline const juce::Identifier effect{ "effect" };
inline const juce::Identifier damping{ "damping" };
inline const juce::Identifier drive{ "drive" };
inline const juce::Identifier irFile{ "irFile" };
inline const juce::Identifier mix{ "mix" };
inline const juce::Identifier modDepth{ "modDepth" };
inline const juce::Identifier modRate{ "modRate" };
inline const juce::Identifier wetLevel{ "wetLevel" };
inline const juce::Identifier delayTime{ "delayTime" };
inline const juce::Identifier delayTimeFormat{ "delayTimeFormat" };
inline const juce::Identifier stereoOffset{ "stereoOffset" };
inline const juce::Identifier threshold{ "threshold" };
inline const juce::Identifier feedback{ "feedback" };
inline const juce::Identifier frequency{ "frequency" };
inline const juce::Identifier gain{ "gain" };
inline const juce::Identifier q{ "q" };
inline const juce::Identifier resonance{ "resonance" };
inline const juce::Identifier centerFrequency{ "centerFrequency" };
inline const juce::Identifier outputLevel{ "outputLevel" };
inline const juce::Identifier roomSize{ "roomSize" };
inline const juce::Identifier level{ "level" };
inline const juce::Identifier shape{ "shape" };
// A longer name beside drive, not a variant of it: asking for drive never returns a value stored
// as driveBoost.
inline const juce::Identifier driveBoost{ "driveBoost" };
inline const juce::Identifier highQuality{ "highQuality" };
inline const juce::Identifier pitchShift{ "pitchShift" };

// MIDI mapping and modulators
inline const juce::Identifier cc{ "cc" };
inline const juce::Identifier midi{ "midi" };
inline const juce::Identifier note{ "note" };
inline const juce::Identifier number{ "number" };
inline const juce::Identifier swallowNotes{ "swallowNotes" };
inline const juce::Identifier velocity{ "velocity" };
inline const juce::Identifier modulators{ "modulators" };
inline const juce::Identifier envelope{ "envelope" };
inline const juce::Identifier lfo{ "lfo" };
inline const juce::Identifier scope{ "scope" };
// An ordinary name with the text "unknown". It is not the null identifier that a
// default-constructed juce::Identifier gives, so isNull() is false for it and the two compare
// unequal.
inline const juce::Identifier unknown{ "unknown" };
// Both letters of "CC" are capitals, as in the controller families below, while the short name cc
// is all lower case.
inline const juce::Identifier midiCC{ "midiCC" };
inline const juce::Identifier mpePressure{ "mpePressure" };
inline const juce::Identifier mpeTimbre{ "mpeTimbre" };

// Groups and samples
inline const juce::Identifier groups{ "groups" };
inline const juce::Identifier name{ "name" };
inline const juce::Identifier globalPan{ "globalPan" };
inline const juce::Identifier globalTuning{ "globalTuning" };
inline const juce::Identifier pitchBendRange{ "pitchBendRange" };
inline const juce::Identifier group{ "group" };
inline const juce::Identifier groupPan{ "groupPan" };
inline const juce::Identifier groupTuning{ "groupTuning" };
inline const juce::Identifier modVolume{ "modVolume" };
// Filed with the groups, away from its plain twin groupIndex, which is declared with the bindings.
inline const juce::Identifier sysGroupIndex{ "_groupIndex" };
inline const juce::Identifier sample{ "sample" };
inline const juce::Identifier ampVelTrack{ "ampVelTrack" };
inline const juce::Identifier attack{ "attack" };
inline const juce::Identifier attackCurve{ "attackCurve" };
inline const juce::Identifier decay{ "decay" };
inline const juce::Identifier decayCurve{ "decayCurve" };
// Inside this namespace an unqualified call such as end (list) finds this constant, and since it
// is no function, argument-dependent lookup is switched off. The standard function needs its std::
// there. Range-based for loops are not affected.
inline const juce::Identifier end{ "end" };
inline const juce::Identifier ampEnvEnabled{ "ampEnvEnabled" };
inline const juce::Identifier glideMode{ "glideMode" };
inline const juce::Identifier glideTime{ "glideTime" };
// The short forms "hi" and "lo" are part of the stored texts. The pairs hiNote with loNote and
// hiVel with loVel are not declared side by side, so look for the partner when changing one.
inline const juce::Identifier hiNote{ "hiNote" };
inline const juce::Identifier hiVel{ "hiVel" };
inline const juce::Identifier legatoInterval{ "legatoInterval" };
inline const juce::Identifier loNote{ "loNote" };
inline const juce::Identifier loopCrossfadeMode{ "loopCrossfadeMode" };
inline const juce::Identifier loopEnabled{ "loopEnabled" };
inline const juce::Identifier loopCrossfade{ "loopCrossfade" };
inline const juce::Identifier loopStart{ "loopStart" };
inline const juce::Identifier loopEnd{ "loopEnd" };
inline const juce::Identifier loVel{ "loVel" };
inline const juce::Identifier path{ "path" };
inline const juce::Identifier pan{ "pan" };
inline const juce::Identifier pitchKeyTrack{ "pitchKeyTrack" };
inline const juce::Identifier playbackMode{ "playbackMode" };
inline const juce::Identifier previousNote{ "previousNote" };
// Differs from the name above only by the final letter; code that reads both has to look up each
// one separately.
inline const juce::Identifier previousNotes{ "previousNotes" };
inline const juce::Identifier release{ "release" };
inline const juce::Identifier releaseCurve{ "releaseCurve" };
inline const juce::Identifier rootNote{ "rootNote" };
inline const juce::Identifier seqMode{ "seqMode" };
inline const juce::Identifier seqLength{ "seqLength" };
inline const juce::Identifier seqPosition{ "seqPosition" };
inline const juce::Identifier silencedByTags{ "silencedByTags" };
inline const juce::Identifier silencingMode{ "silencingMode" };
inline const juce::Identifier start{ "start" };
inline const juce::Identifier sustain{ "sustain" };
inline const juce::Identifier trigger{ "trigger" };
inline const juce::Identifier tuning{ "tuning" };
inline const juce::Identifier volume{ "volume" };
// The four "_file" names differ from loopStart and loopEnd by more than the underscore:
// "_fileLoopStart" without it is "fileLoopStart", which is not declared here.
inline const juce::Identifier sysFileLength{ "_fileLength" };
inline const juce::Identifier sysFileLoopStart{ "_fileLoopStart" };
inline const juce::Identifier sysFileLoopEnd{ "_fileLoopEnd" };
inline const juce::Identifier sysFileSampleRate{ "_fileSampleRate" };

// Controller ranges: onLoCC[n] is "onLoCC" followed by n (0..127)
inline const std::array<juce::Identifier, 128> onLoCC = detail::makeControllerFamily ("onLoCC");
inline const std::array<juce::Identifier, 128> onHiCC = detail::makeControllerFamily ("onHiCC");
// The "l" is lower case here but a capital in onLoCC. Cutting "on" from "onLoCC7" therefore gives
// "LoCC7", which does not match loCC[7].
inline const std::array<juce::Identifier, 128> loCC = detail::makeControllerFamily ("loCC");
inline const std::array<juce::Identifier, 128> hiCC = detail::makeControllerFamily ("hiCC");
// Store reply keys
inline const juce::Identifier message{ "message" };
inline const juce::Identifier id{ "id" };
inline const juce::Identifier price{ "price" };
// The store keys keep their underscores in the C++ names too, so constant and text read the same.
// Turning one into camel case in the text would stop it matching the reply.
inline const juce::Identifier price_raw{ "price_raw" };
inline const juce::Identifier title{ "title" };
inline const juce::Identifier purchased{ "purchased" };
inline const juce::Identifier thumbnail{ "thumbnail" };
inline const juce::Identifier url{ "url" };
inline const juce::Identifier short_description{ "short_description" };
inline const juce::Identifier long_description{ "long_description" };
inline const juce::Identifier publisher_name{ "publisher_name" };
inline const juce::Identifier publisher_id{ "publisher_id" };
inline const juce::Identifier release_date{ "release_date" };
inline const juce::Identifier errors{ "errors" };
// A different name from minVersion at the end, which belongs to preset files and not to store
// replies.
inline const juce::Identifier version{ "version" };
inline const juce::Identifier for_patrons_only{ "for_patrons_only" };

// Buses
inline const juce::Identifier buses{ "buses" };
inline const juce::Identifier bus{ "bus" };
inline const juce::Identifier busVolume{ "busVolume" };
// The outputs count from 1 to 8, so a zero-based loop index i belongs to output i + 1. They are
// single constants, not an array like the controller families. An identifier built at run time
// from "output", 3 and "Target" still compares equal to output3Target, because equal texts share
// one pool entry.
inline const juce::Identifier output1Target{ "output1Target" };
inline const juce::Identifier output2Target{ "output2Target" };
inline const juce::Identifier output3Target{ "output3Target" };
inline const juce::Identifier output4Target{ "output4Target" };
inline const juce::Identifier output5Target{ "output5Target" };
inline const juce::Identifier output6Target{ "output6Target" };
inline const juce::Identifier output7Target{ "output7Target" };
inline const juce::Identifier output8Target{ "output8Target" };
// A volume belongs to the target with the same number. The eight targets come first and the eight
// volumes after them, so in all() a volume lies 8 places behind its target.
inline const juce::Identifier output1Volume{ "output1Volume" };
inline const juce::Identifier output2Volume{ "output2Volume" };
inline const juce::Identifier output3Volume{ "output3Volume" };
inline const juce::Identifier output4Volume{ "output4Volume" };
inline const juce::Identifier output5Volume{ "output5Volume" };
inline const juce::Identifier output6Volume{ "output6Volume" };
inline const juce::Identifier output7Volume{ "output7Volume" };
// The highest output number. One more output needs a target and a volume constant here and both
// entries in the list of all().
inline const juce::Identifier output8Volume{ "output8Volume" };

// Read by the version check of preset files.
inline const juce::Identifier minVersion{ "minVersion" };

// Every name above, in declaration order (the controller ranges expanded).
const juce::Array<juce::Identifier>& all();
} // namespace VQIds
