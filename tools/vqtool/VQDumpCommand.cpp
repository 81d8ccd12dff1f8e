// vqtool dump PRESET: builds the instrument model from a preset file and prints what the model
// holds (instrument values, buses, tags, groups with their zones, effect settings, the parsed MIDI
// and panel bindings) as JSON.
#include "VQJsonWriter.h"
#include "VQToolCommands.h"

#include "engine/pipeline/VQEngine.h"
#include "engine/streaming/VQSampleFolders.h"
#include "engine/zones/VQGroup.h"
#include "engine/zones/VQSamplerSound.h"
#include "engine/zones/VQZoneContext.h"
#include "foundation/VQIdentifiers.h"
#include "instrument/VQAudioBusSetting.h"
#include "instrument/VQEffectSetting.h"
#include "instrument/VQFolderPathResolver.h"
#include "instrument/VQInstrument.h"
#include "instrument/VQPresetDocument.h"
#include "instrument/VQSampleTag.h"

#include <algorithm>
#include <iostream>
#include <unordered_map>
#include <vector>

namespace
{
using Object = VQJsonObject;

// Widening a float to double is exact, so 0.1f is handed on as about 0.10000000149, the value the
// engine really holds, and not as 0.1.
juce::var number (float value)
{
    return (double) value;
}

// Finds the name by comparing the target with each known one and does no arithmetic on its code,
// so it does not depend on how targets are encoded. Outputs and buses are numbered from 1. A
// target that matches none gives an empty var.
juce::var outputTargetText (OutputTarget target)
{
    if (target == VQOutputTarget::mainOutput)
        return "MAIN_OUTPUT";
    for (int n = 1; n <= VQOutputTarget::numAuxStereoOutputs; ++n)
        if (target == VQOutputTarget::auxStereoOutput (n))
            return "AUX_STEREO_OUTPUT_" + juce::String (n);
    for (int n = 1; n <= VQOutputTarget::numBuses; ++n)
        if (target == VQOutputTarget::bus (n))
            return "BUS_" + juce::String (n);
    return {};
}

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a newly added type. A value outside the listed cases falls through to the final return.
const char* effectTypeText (EffectType type)
{
    switch (type)
    {
        case EffectType::none:
            return "none";
        case EffectType::chorus:
            return "chorus";
        case EffectType::convolution:
            return "convolution";
        case EffectType::delay:
            return "delay";
        case EffectType::gain:
            return "gain";
        case EffectType::limiter:
            return "limiter";
        case EffectType::lowpass:
            return "lowpass";
        case EffectType::onePoleLowpass:
            return "lowpass_1pl";
        case EffectType::bandpass:
            return "bandpass";
        case EffectType::highpass:
            return "highpass";
        case EffectType::phaser:
            return "phaser";
        case EffectType::reverb:
            return "reverb";
        case EffectType::waveFolder:
            return "wave_folder";
        case EffectType::waveShaper:
            return "wave_shaper";
        case EffectType::eq:
            return "eq";
        case EffectType::eqNotch:
            return "eq_notch";
        case EffectType::pitchShift:
            return "pitch_shift";
    }
    return "none";
}

// Parameters still unset are left out; the flags only where the type reads them.
juce::var effectJson (const VQEffectSetting& setting)
{
    using P = VQEffectSetting::Parameters;
    const auto& p = setting.getParameters();
    Object o;
    // The numeric code is written beside the name, so a type that effectTypeText does not list can
    // still be told apart from a real "none".
    o.set ("type", effectTypeText (p.type)).set ("code", (int) p.type).set ("enabled", p.enabled);
    if (p.type == EffectType::convolution)
        o.set ("irFile", p.irFile);
    if (p.type == EffectType::delay)
        o.set ("delayTimeFormat", p.delayTimeFormat);
    if (p.type == EffectType::waveShaper)
        o.set ("highQuality", p.highQuality);

    // Pairs an output name with a pointer to the float member it reads, so one loop can handle
    // every row. A new float parameter needs one more row in the table below and no other code.
    struct Field
    {
        const char* name;
        float P::*member;
    };
    static constexpr Field fields[]{
        { "frequency", &P::frequency },
        { "resonance", &P::resonance },
        { "level", &P::level },
        { "threshold", &P::threshold },
        { "release", &P::release },
        { "damping", &P::damping },
        { "roomSize", &P::roomSize },
        { "wetLevel", &P::wetLevel },
        { "mix", &P::mix },
        { "modDepth", &P::modDepth },
        { "modRate", &P::modRate },
        { "centerFrequency", &P::centerFrequency },
        { "feedback", &P::feedback },
        { "delayTime", &P::delayTime },
        { "stereoOffset", &P::stereoOffset },
        { "drive", &P::drive },
        { "outputLevel", &P::outputLevel },
        { "driveBoost", &P::driveBoost },
        { "gain", &P::gain },
        { "q", &P::q },
        { "pitchShift", &P::pitchShift },
    };
    // Unset is a marker value, so it is compared exactly and not within a tolerance. A parameter
    // with any other value is printed whatever the effect type, so the output may hold values that
    // the type makes no use of.
    for (const auto& f : fields)
        if (! juce::exactlyEqual (p.*f.member, VQEffectSetting::unset))
            o.set (f.name, number (p.*f.member));
    return o;
}

// Keeps the order of the settings. Each pointer is dereferenced without a test, so the vector must
// not hold null. No effects gives an empty array, not a null value.
juce::var effectsJson (const std::vector<std::shared_ptr<VQEffectSetting>>& settings)
{
    juce::Array<juce::var> list;
    for (const auto& s : settings)
        list.add (effectJson (*s));
    return list;
}

// What decides when a zone plays and how: its key and velocity ranges (velocities 0..127), root,
// sample range and loop (frames, ends inclusive; -1 is the file's end) and amp envelope.
juce::var zoneJson (const VQSamplerSound& zone)
{
    // One copy of the settings is taken and the values below, apart from the path, are read from
    // it.
    const auto s = zone.getSettings();
    // The keys are held as one flag per note, and the loop reduces them to the lowest and highest
    // flag set. Keys 60, 61 and 64 give 60 and 64, so a gap in the range does not show in the
    // output. A zone with no keys keeps -1 for both.
    int loKey = -1, hiKey = -1;
    for (int k = 0; k < VQZoneSettings::numNotes; ++k)
        if (s.keys[(size_t) k])
        {
            loKey = loKey < 0 ? k : loKey;
            hiKey = k;
        }
    // Velocities are held as fractions of 127. Rounding, where truncation could fall one short,
    // brings back the whole number: 100 stored as 100/127 comes out as 100, and 0.25 gives 31.75,
    // written as 32.
    const auto velocity = [] (float fraction) { return juce::roundToInt (fraction * 127.0f); };
    const auto& e = s.envelope;
    // The path comes from the zone's sample tree, while the other values come from the settings
    // copied above.
    return Object()
        .set ("path", zone.getSampleTree()[VQIds::path].toString())
        .set ("enabled", s.enabled)
        .set ("loNote", loKey)
        .set ("hiNote", hiKey)
        .set ("loVel", velocity (s.loVelocity))
        .set ("hiVel", velocity (s.hiVelocity))
        .set ("rootNote", s.rootNote)
        .set ("start", s.start)
        .set ("end", s.end)
        .set ("loopEnabled", s.loopEnabled)
        .set ("loopStart", s.loopStart)
        .set ("loopEnd", s.loopEnd)
        .set ("loopCrossfade", s.loopCrossfade)
        .set ("envelope", Object()
                              .set ("enabled", s.ampEnvEnabled)
                              .set ("attack", number (e.attack))
                              .set ("decay", number (e.decay))
                              .set ("sustain", number (e.sustain))
                              .set ("release", number (e.release)));
}

// A binding as its codes: level and type numbers, the parameter's name.
juce::var bindingsJson (const BindingList& list)
{
    // Bindings keep the order they have in the list, and an empty list gives an empty array.
    juce::Array<juce::var> bindings;
    for (const auto& b : list)
        bindings.add (Object()
                          .set ("level", (int) b.level)
                          .set ("type", (int) b.type)
                          .set ("parameter", VQBindingCodes::nameOf (b.parameter)));
    return bindings;
}

// Lists keyed by number, in ascending order so the output is stable.
juce::var keyedBindingsJson (const std::unordered_map<int, std::shared_ptr<const BindingList>>& lists,
                             const char* keyName)
{
    // The keys are copied out and sorted because an unordered_map may be walked in any order. The
    // lists are then fetched with at(), since operator[] cannot be used on a const map. Each key's
    // list pointer must not be null, as it is dereferenced directly.
    std::vector<int> keys;
    for (const auto& entry : lists)
        keys.push_back (entry.first);
    std::sort (keys.begin(), keys.end());
    juce::Array<juce::var> out;
    for (const auto key : keys)
        out.add (Object().set (keyName, key).set ("bindings", bindingsJson (*lists.at (key))));
    return out;
}

juce::var bindingMapsJson (const VQBindingMaps& maps)
{
    juce::Array<juce::var> notes;
    for (const auto& m : maps.noteMappings)
        notes.add (Object()
                       .set ("loNote", m->lowNote)
                       .set ("hiNote", m->highNote)
                       .set ("enabled", m->enabled)
                       .set ("swallowNotes", m->swallowNotes)
                       .set ("noteOn", m->reactsToNoteOn)
                       .set ("noteOff", m->reactsToNoteOff)
                       .set ("bindings", bindingsJson (m->bindings)));
    // Velocity has a single list that may be absent. An empty array stands in for a null pointer,
    // so readers find an array in either case; it is wrapped in a var so that both branches of the
    // conditional have the same type.
    return Object()
        .set ("notes", notes)
        .set ("controllers", keyedBindingsJson (maps.controllerBindings, "number"))
        .set ("velocity", maps.velocityBindings != nullptr ? bindingsJson (*maps.velocityBindings)
                                                           : juce::var (juce::Array<juce::var>()))
        .set ("panel", keyedBindingsJson (maps.controlBindings, "index"));
}

// Walks the model from the top down and changes nothing in it. It prints the zones as they are at
// the time of the call, so their sample files must have been opened beforehand for the loop points
// to be final.
juce::var modelJson (const VQInstrument& instrument)
{
    juce::Array<juce::var> buses, tags, groups;
    for (int i = 0; i < instrument.getNumBusSettings(); ++i)
    {
        const auto& bus = *instrument.getBusSetting (i);
        juce::Array<juce::var> routes;
        // Every route slot of the bus is printed, including one whose target has no name, so a
        // route's position in the array is its slot number.
        for (int r = 0; r < VQAudioBusSetting::numRoutes; ++r)
            routes.add (Object()
                            .set ("target", outputTargetText (bus.getRouteTarget (r)))
                            .set ("volume", number (bus.getRouteVolume (r))));
        buses.add (Object()
                       .set ("busVolume", number (bus.getBusVolume()))
                       .set ("routes", routes)
                       .set ("effects", effectsJson (bus.getEffectSettings())));
    }
    for (int i = 0; i < instrument.getNumTags(); ++i)
    {
        const auto& tag = *instrument.getTag (i);
        tags.add (Object()
                      .set ("name", tag.getName())
                      .set ("enabled", tag.isEnabled())
                      .set ("volume", number (tag.getVolume()))
                      .set ("polyphony", tag.getPolyphony()));
    }
    for (int i = 0; i < instrument.getNumGroups(); ++i)
    {
        const auto& group = *instrument.getGroup (i);
        juce::Array<juce::var> tagIndices;
        // Tags are written as the indices the group holds, not as names. Only the first
        // getNumTags() entries are read.
        for (int t = 0; t < group.getNumTags(); ++t)
            tagIndices.add (group.getTagIndices()[(size_t) t]);
        juce::Array<juce::var> zones;
        for (const auto* zone : group.getZones())
            zones.add (zoneJson (*zone));
        groups.add (Object()
                        .set ("index", group.getIndex())
                        .set ("volume", number (group.getVolume()))
                        .set ("modVolume", number (group.getModVolume()))
                        .set ("pan", number (group.getPan()))
                        .set ("tuning", number (group.getTuning()))
                        .set ("tags", tagIndices)
                        .set ("zones", zones)
                        .set ("effects", effectsJson (group.getEffectSettings())));
    }
    return Object()
        .set ("instrument", Object()
                                .set ("masterVolume", number (instrument.getMasterVolume()))
                                .set ("globalPan", number (instrument.getGlobalPan()))
                                .set ("globalTuning", number (instrument.getGlobalTuning()))
                                .set ("pitchBendRange", instrument.getPitchBendRangeSemitones()))
        .set ("buses", buses)
        .set ("tags", tags)
        .set ("groups", groups)
        .set ("effects", effectsJson (instrument.getEffectSettings()))
        .set ("bindings", bindingMapsJson (*instrument.getBindingMaps().writerView()));
}
} // namespace

// Returns 2 for a wrong number of arguments, 1 for a preset that is missing or cannot be read, and
// 0 once the model is printed. The steps follow a fixed order: read the XML, build the tree, load
// the instrument, open the zones' files, print.
int runDumpCommand (const juce::StringArray& args)
{
    if (args.size() != 1)
    {
        std::cerr << "usage: vqtool dump PRESET\n";
        return 2;
    }
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    if (! file.existsAsFile())
    {
        std::cerr << "vqtool dump: no preset file at " << file.getFullPathName() << "\n";
        return 1;
    }
    const auto read = VQPresetDocument::readPresetFile (file);
    if (! read.ok())
    {
        std::cerr << "vqtool dump: " << read.errorMessage() << "\n";
        return 1;
    }
    // This refers to the pointer held inside read, so read has to stay alive while xml is used.
    // The tree built from it below is a separate copy.
    const auto& xml = *read;

    auto preset = juce::ValueTree::fromXml (*xml);
    // Samples and impulse files resolve as a preset load resolves them: beside the preset, then
    // in the preset's absolute sample folder.
    const auto samplePath = preset[VQIds::sysSamplePath].toString();
    // A stored path such as "/data/Pads" is used as it is. A relative or missing one is ignored
    // and the preset's own folder takes its place.
    const auto sampleBase =
        juce::File::isAbsolutePath (samplePath) ? juce::File (samplePath) : file.getParentDirectory();

    // Zones are made in an engine and open their sample files, as a load does, since the files
    // bound their loop points; no sample data is read.
    juce::UndoManager undo;
    // The resolver factory captures both folders by value, so it does not depend on the local
    // variables here. It ignores the engine's own sample folders and works from these two alone.
    VQEngine engine (preset, &undo,
                     [presetFolder = file.getParentDirectory(), sampleBase] (const VQSampleFolders&)
                     { return std::make_unique<VQFolderPathResolver> (presetFolder, sampleBase); });
    // Set before the instrument loads, so the engine already knows the preset's folder when the
    // zones are created.
    engine.folders.setPresetFolder (file.getParentDirectory());
    auto& context = engine.zoneContext;
    auto& instrument = engine.instrument;
    instrument.clear();
    instrument.loadFromTree (preset);
    // Loading leaves the new zones on the context's pending list. Each one has its path applied
    // and its reload carried out here, on this thread, so the work is finished before zoneJson
    // reads the loop points.
    for (const auto& zone : context.getPendingZones())
    {
        zone->applyProperty (VQIds::path, true);
        zone->flushPendingReload();
    }

    VQJsonWriter::write (std::cout, modelJson (instrument));
    return 0;
}
