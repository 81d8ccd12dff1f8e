/*
 * Collects the constants of the header into one array, built on the first call and shared by later
 * ones. The header's sections are walked one after another, each in its declaration order, with
 * the controller families expanded between the sample names and the store keys. Nothing links the
 * two files automatically: a constant left out here still compiles and works, but is absent from
 * all().
 */
#include "foundation/VQIdentifiers.h"

namespace VQIds
{
// Returns a reference to the one array, so repeated calls copy nothing and the reference stays
// usable until static objects are destroyed at exit.
const juce::Array<juce::Identifier>& all()
{
    // A function-local static is initialised once even when several threads make the first call
    // together; the others wait until the list is complete.
    static const juce::Array<juce::Identifier> names = []
    {
        juce::Array<juce::Identifier> a;
        // The lists hold addresses, so the identifiers are copied once, into the array, and not a
        // second time into the temporary list. These 27 names take indices 0 to 26, which puts ui
        // at 27.
        for (const auto* each : { &sysSamplePath, &sysPresetName, &sysLibraryUrl, &sysLibraryCanonicalUrl, &sysLibraryBookmark, &sysMpeTimbreSensitivity, &sysMpeTimbreMin, &sysMpeTimbreMax, &sysMpePressureSensitivity, &sysMpePressureMin, &sysMpePressureMax, &sysSampleLibraryId, &sysTuningA69Frequency, &sysTuningSclFile, &sysTuningKbmFile, &tuningSclFile, &tuningKbmFile, &sysVelocityPreprocessorOutLow, &sysVelocityPreprocessorOutHigh, &sysVelocityPreprocessorDrive, &sysVelocityPreprocessorCompression, &sysVelocityPreprocessorRandom, &samplePath, &presetName, &libraryUrl, &libraryCanonicalUrl, &libraryBookmark })
            a.add (*each);
        for (const auto* each : { &ui, &disabledOpacity, &coverArt, &currentFrame, &bgColor, &bgMode, &bgImage, &clickImage, &defeatSnapWithShift, &hoverImage, &layoutMode, &mainImage, &snapMode, &snapStopPoints, &tab, &button, &image, &multiFrameImage, &sourceFormat, &frameRate, &numFrames, &label, &control, &labeledKnobHyphenated, &labeledKnob, &customSkinImage, &customSkinNumFrames, &customSkinImageOrientation, &defaultValue, &valueType, &text, &width, &height, &x, &y, &value, &minValue, &menu, &maxValue, &mouseDragSensitivity, &parameterName, &aspectRatioMode, &option, &opacity, &orientation, &state, &textSize, &style, &tooltip, &textColor, &vAlign, &hAlign, &showLabel, &trackForegroundColor, &trackBackgroundColor, &visible, &keyboard, &color, &enabled, &eventType, &sysUid, &sysIndex, &xValue, &yValue, &outlineColor, &markerFillColor, &markerOutlineColor, &markerDiameter })
            a.add (*each);
        for (const auto* each : { &binding, &bindingIndex, &busIndex, &colorIndex, &controlIndex, &effectIndex, &fallingSmoothingTime, &groupIndex, &identifier, &parameter, &translationType, &midiElementIndex, &modAmount, &modBehavior, &modulatorIndex, &noteIndex, &noteSequences, &length, &sequence, &position, &risingSmoothingTime, &rate, &type, &seqIndex, &seqLoopMode, &seqFollowGlobalTempo, &seqPlaybackRate, &seqPlayerIdentifier, &seqTranspose, &seqTransposeWithRootNote, &seqTriggerBehavior, &seqTrackMidiInputVelocity, &stateIndex, &translation, &translationOutputMin, &translationOutputMax, &translationTable, &translationValue, &tag, &factor, &translationReversed, &xyPad, &tags })
            a.add (*each);
        for (const auto* each : { &polyphony, &effects, &effect, &damping, &drive, &irFile, &mix, &modDepth, &modRate, &wetLevel, &delayTime, &delayTimeFormat, &stereoOffset, &threshold, &feedback, &frequency, &gain, &q, &resonance, &centerFrequency, &outputLevel, &roomSize, &level, &shape, &driveBoost, &highQuality, &pitchShift })
            a.add (*each);
        for (const auto* each : { &cc, &midi, &note, &number, &swallowNotes, &velocity, &modulators, &envelope, &lfo, &scope, &unknown, &midiCC, &mpePressure, &mpeTimbre })
            a.add (*each);
        for (const auto* each : { &groups, &name, &globalPan, &globalTuning, &pitchBendRange, &group, &groupPan, &groupTuning, &modVolume, &sysGroupIndex, &sample, &ampVelTrack, &attack, &attackCurve, &decay, &decayCurve, &end, &ampEnvEnabled, &glideMode, &glideTime, &hiNote, &hiVel, &legatoInterval, &loNote, &loopCrossfadeMode, &loopEnabled, &loopCrossfade, &loopStart, &loopEnd, &loVel, &path, &pan, &pitchKeyTrack, &playbackMode, &previousNote, &previousNotes, &release, &releaseCurve, &rootNote, &seqMode, &seqLength, &seqPosition, &silencedByTags, &silencingMode, &start, &sustain, &trigger, &tuning, &volume, &sysFileLength, &sysFileLoopStart, &sysFileLoopEnd, &sysFileSampleRate })
            a.add (*each);
        // The four arrays have the same type, so one pair of loops covers them. They add 4 * 128 =
        // 512 entries from index 232 on: onLoCC[0] is at 232, and loCC[64] is at 232 + 2 * 128 +
        // 64 = 552.
        for (const auto* ccFamily : { &onLoCC, &onHiCC, &loCC, &hiCC })
            for (const auto& each : *ccFamily)
                a.add (each);
        for (const auto* each : { &message, &id, &price, &price_raw, &title, &purchased, &thumbnail, &url, &short_description, &long_description, &publisher_name, &publisher_id, &release_date, &errors, &version, &for_patrons_only })
            a.add (*each);
        // After the 16 store keys, buses lands at 760, output1Target at 763 and output1Volume at
        // 771.
        for (const auto* each : { &buses, &bus, &busVolume, &output1Target, &output2Target, &output3Target, &output4Target, &output5Target, &output6Target, &output7Target, &output8Target, &output1Volume, &output2Volume, &output3Volume, &output4Volume, &output5Volume, &output6Volume, &output7Volume, &output8Volume })
            a.add (*each);
        // The last entry, at index 779, so the array holds 780 names.
        a.add (minVersion);
        return a;
    }();
    return names;
}
} // namespace VQIds
