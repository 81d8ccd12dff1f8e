/*
 * Builds a preset tree from an SFZ parse tree or from EXS records and hands it out as XML. Both
 * conversions start a new root, add the default effects and controls and then fill a groups
 * element with groups and samples. SFZ opcodes are translated through a table at three levels,
 * while EXS records are mapped field by field, with round-robin lengths added in a second pass.
 * The file-level calls each use a converter of their own, and the EXS one goes on to sample paths
 * and loop crossfades, which need the finished tree.
 */
#include "import/InstrumentConverter.h"

#include "import/SfzParser.h"

#include <array>
#include <charconv>
#include <cmath>
#include <iostream>

namespace
{
// The order of these effects matters: the controls below address them by position, 0 for the
// lowpass, 1 for the chorus and 2 for the reverb. An effect put in front would shift the Tone,
// Chorus and Reverb knobs to other targets.
const char* const effectsTemplate = R"(<effects>
  <effect type="lowpass" frequency="22000.0"/>
  <effect type="chorus" mix="0.0" modDepth="0.2" modRate="0.2"/>
  <effect type="reverb" wetLevel="0.5"/>
</effects>)";

// Knob values repeat the effects' starting state: Chorus 0 matches mix 0.0, and Reverb 50 of 100,
// translated to 0..1, matches wetLevel 0.5. Change both together.
const char* const uiTemplate = R"(<ui width="812" height="375" bgImage="Images/background.jpg">
  <tab name="main">
    <labeled-knob x="255" y="80" width="100" textSize="16" textColor="AA000000" trackForegroundColor="CC000000"
                  trackBackgroundColor="66999999" label="Attack" type="float" minValue="0.0" maxValue="5" value="0.2">
      <binding type="amp" level="instrument" position="0" parameter="ENV_ATTACK"/>
    </labeled-knob>
    <labeled-knob x="330" y="80" width="100" textSize="16" textColor="AA000000" trackForegroundColor="CC000000"
                  trackBackgroundColor="66999999" label="Decay" type="float" minValue="0.0" maxValue="5" value="1">
      <binding type="amp" level="instrument" position="0" parameter="ENV_DECAY"/>
    </labeled-knob>
    <labeled-knob x="405" y="80" width="100" textSize="16" textColor="AA000000" trackForegroundColor="CC000000"
                  trackBackgroundColor="66999999" label="Sustain" type="float" minValue="0.0" maxValue="1" value="1">
      <binding type="amp" level="instrument" position="0" parameter="ENV_SUSTAIN"/>
    </labeled-knob>
    <labeled-knob x="480" y="80" width="100" textSize="16" textColor="AA000000" trackForegroundColor="CC000000"
                  trackBackgroundColor="66999999" label="Release" type="float" minValue="0.01" maxValue="4.0" value="0.1">
      <binding type="amp" level="instrument" position="0" parameter="ENV_RELEASE"/>
    </labeled-knob>
    <labeled-knob x="562" y="80" width="100" textSize="16" textColor="AA000000" trackForegroundColor="CC000000"
                  trackBackgroundColor="66999999" label="Chorus" type="float" minValue="0.0" maxValue="1" value="0">
      <binding type="effect" level="instrument" position="1" parameter="FX_MIX"/>
    </labeled-knob>
    <labeled-knob x="635" y="80" width="100" textSize="16" textColor="AA000000" trackForegroundColor="CC000000"
                  trackBackgroundColor="66999999" label="Tone" type="float" minValue="0.5" maxValue="1" value="1">
      <binding type="effect" level="instrument" position="0" parameter="FX_FILTER_FREQUENCY" translation="table"
               translationTable="0,33;0.3,150;0.4,450;0.5,1100;0.7,4100;0.9,11000;1.0001,22000"/>
    </labeled-knob>
    <labeled-knob x="710" y="80" width="100" textSize="16" textColor="CC000000" trackForegroundColor="CC000000"
                  trackBackgroundColor="66999999" label="Reverb" type="percent" minValue="0" maxValue="100" value="50">
      <binding type="effect" level="instrument" position="2" parameter="FX_REVERB_WET_LEVEL" translation="linear"
               translationOutputMin="0" translationOutputMax="1"/>
    </labeled-knob>
  </tab>
</ui>)";

// How an SFZ opcode's text becomes a preset attribute's value.
enum class ValueForm
{
    text,
    percent,    // 0..100 as a fraction
    cents,      // an integer number of cents as semitones
    decibels,   // "dB" appended, which the preset reads as decibels
    voiceGroup, // a group number as a tag
    loopMode,   // only "loop_continuous" loops
    note,       // note names as numbers
    roundRobin  // "seqMode" follows
};

// One line of the translation table. Attributes not listed are null and are skipped on writing.
// Levels are those convertSfz passes: 0 for the groups element, 1 for a group, 2 for a sample.
struct OpcodeRow
{
    const char* opcode;
    ValueForm form;
    std::array<const char*, 3> attributes;
    int onlyLevel = -1; // -1: any level
};

const OpcodeRow opcodeMap[]{
    { "group_label", ValueForm::text, { "name" }, 1 },
    { "amp_veltrack", ValueForm::percent, { "ampVelTrack" } },
    { "ampeg_attack", ValueForm::text, { "attack" } },
    { "ampeg_decay", ValueForm::text, { "decay" } },
    { "ampeg_sustain", ValueForm::percent, { "sustain" } },
    { "ampeg_release", ValueForm::text, { "release" } },
    { "group", ValueForm::voiceGroup, { "tags" } },
    { "off_by", ValueForm::voiceGroup, { "silencedByTags" } },
    { "off_mode", ValueForm::text, { "silencingMode" } },
    { "offset", ValueForm::text, { "start" } },
    { "end", ValueForm::text, { "end" } },
    { "key", ValueForm::note, { "rootNote", "loNote", "hiNote" } },
    { "lokey", ValueForm::note, { "loNote" } },
    { "hikey", ValueForm::note, { "hiNote" } },
    { "pitch_keycenter", ValueForm::note, { "rootNote" } },
    { "lovel", ValueForm::text, { "loVel" } },
    { "hivel", ValueForm::text, { "hiVel" } },
    { "loop_mode", ValueForm::loopMode, { "loopEnabled" } },
    { "loop_start", ValueForm::text, { "loopStart" } },
    { "loop_end", ValueForm::text, { "loopEnd" } },
    { "sample", ValueForm::text, { "path" } },
    { "seq_position", ValueForm::roundRobin, { "seqPosition" } },
    { "seq_length", ValueForm::roundRobin, { "seqLength" } },
    { "sw_previous", ValueForm::note, { "previousNote" } },
    { "trigger", ValueForm::text, { "trigger" } },
    { "tune", ValueForm::cents, { "tuning" } },
    { "volume", ValueForm::decibels, { "volume" } },
};

const OpcodeRow* findRow (const juce::String& opcode)
{
    for (const auto& row : opcodeMap)
        if (opcode == row.opcode)
            return &row;
    return nullptr;
}

// The shortest text that reads back as the same number.
template <typename Number> juce::String numberText (Number value)
{
    // The shortest form of a double needs at most 24 characters, so the buffer cannot run out.
    // to_chars ignores the locale and always writes a decimal point.
    std::array<char, 32> buffer{};
    const auto written = std::to_chars (buffer.data(), buffer.data() + buffer.size(), value);
    return juce::String (buffer.data(), (size_t) (written.ptr - buffer.data()));
}

// Leading whitespace, then the longest leading number; 0 when there is none.
double readDecimal (const juce::String& text)
{
    const auto value = text.getDoubleValue();
    // Infinity and NaN can come out of the parse and must not become attribute values.
    return std::isfinite (value) ? value : 0.0;
}

// SFZ names notes with middle C as "c4" (60) and allows flats ("Ab1"); the preset's own names put
// middle C at C3 and know no flats, so names become numbers here. Numbers, and texts that are no
// note name, pass unchanged.
juce::String sfzNoteText (const juce::String& text)
{
    const auto name = text.trim().toLowerCase();
    if (name.isEmpty() || name[0] < 'a' || name[0] > 'g')
        return text;

    // Semitones above C, indexed from a: "a" is 9 and "b" is 11 because the octave number changes
    // at C, not at A.
    constexpr int pitchClasses[]{ 9, 11, 0, 2, 4, 5, 7 }; // a to g
    auto note = pitchClasses[name[0] - 'a'];
    int octaveStart = 1;
    // A "b" in second place is a flat, so "bb3" is B flat: 11 - 1 + 12 * 4 = 58. A step may cross
    // the octave: "cb4" gives 59.
    if (name[1] == '#')
        ++note, ++octaveStart;
    else if (name[1] == 'b')
        --note, ++octaveStart;

    const auto octave = name.substring (octaveStart);
    const auto digits = octave.startsWithChar ('-') ? octave.substring (1) : octave;
    // A bare "c" has no octave and passes through as text. Three digits at most keep the product
    // far inside int.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 3)
        return text;
    return juce::String (note + 12 * (octave.getIntValue() + 1));
}
// Bounds the filling up in convertExs: no zone index can make it append more than 101 groups.
constexpr int highestGroupIndex = 100;
constexpr int estimateSampleRate = 48; // frames per millisecond before the file's own rate is known

juce::ValueTree exsGroupElement (const ExsGroup& group)
{
    juce::ValueTree element ("group");
    element.setProperty ("attack", "0.001", nullptr);
    // Empty and zero fields write no attribute. For seqPosition, its absence is what later keeps
    // seqLength and seqMode off the group.
    if (group.name.isNotEmpty())
        element.setProperty ("name", group.name, nullptr);
    if (group.pan != 0)
        element.setProperty ("pan", (int) group.pan, nullptr);
    if (group.volume != 0)
        element.setProperty ("volume", juce::String (group.volume) + "dB", nullptr);
    if (group.sequencePosition != 0)
        element.setProperty ("seqPosition", (int) group.sequencePosition, nullptr);
    return element;
}

juce::ValueTree exsSampleElement (const ExsZone& zone, const ExsSample& sample)
{
    juce::ValueTree element ("sample");
    const auto set = [&element] (const char* name, const juce::var& value)
    { element.setProperty (name, value, nullptr); };
    set ("path", sample.fileName);
    set ("name", zone.name);
    if (! zone.pitchTracking)
        set ("pitchKeyTrack", 0);
    set ("rootNote", (int) zone.rootKey);
    set ("loNote", (int) zone.keyLow);
    set ("hiNote", (int) zone.keyHigh);
    // The limits count only when the zone's velocity range is switched on; otherwise the stored
    // bytes are ignored and 0 to 127 is written.
    set ("loVel", zone.velocityRangeOn ? (int) zone.velocityLow : 0);
    set ("hiVel", zone.velocityRangeOn ? (int) zone.velocityHigh : 127);
    // Cents plus whole semitones: fine -50 and coarse 2 give 1.5. The sum stays a float so that
    // numberText writes the short form, "0.1" rather than "0.10000000149011612".
    if (const auto tuning = (float) zone.fineTune / 100.0f + (float) zone.coarseTune;
        ! juce::exactlyEqual (tuning, 0.0f))
        set ("tuning", numberText (tuning));
    if (zone.pan != 0)
        set ("pan", (int) zone.pan);
    if (! juce::exactlyEqual (zone.volume, 0.0f))
        set ("volume", numberText (zone.volume) + "dB");
    if (zone.sampleStart != 0)
        set ("start", (int) zone.sampleStart);
    // The element gets one less than the record's end: 1000 becomes 999. A zero end writes
    // nothing, which avoids -1.
    if (zone.sampleEnd != 0)
        set ("end", (int) zone.sampleEnd - 1);
    if (zone.loopOn)
    {
        set ("loopEnabled", true);
        set ("loopStart", (int) zone.loopStart);
        set ("loopEnd", zone.loopEnd > 0 ? (int) zone.loopEnd - 1 : 0);
        if (zone.loopCrossfade != 0)
        {
            // Both units are written: 10 ms stays as 10 and also becomes 480 frames at the assumed
            // rate, so the duration itself is still there when the real rate is known.
            set ("loopCrossfadeMilliseconds", (int) zone.loopCrossfade);
            set ("loopCrossfade", (int) zone.loopCrossfade * estimateSampleRate);
        }
        set ("loopCrossfadeMode", zone.loopEqualPower ? "equal_power" : "linear");
    }
    return element;
}
} // namespace

InstrumentConverter::InstrumentConverter()
{
    formats.registerBasicFormats();
}

void InstrumentConverter::addDefaultTemplate()
{
    // Programmer error: a conversion makes the root first.
    jassert (result.isValid());
    for (const auto* templateText : { effectsTemplate, uiTemplate })
        if (const auto xml = juce::XmlDocument::parse (templateText))
            result.appendChild (juce::ValueTree::fromXml (*xml), nullptr);
}

// Expects opcodes as properties: the root's own, those of its group children and those of the
// regions inside. Any earlier result is replaced.
void InstrumentConverter::convertSfz (const juce::ValueTree& parseRoot)
{
    result = juce::ValueTree ("Vantelmorrick");
    addDefaultTemplate();

    juce::ValueTree groups ("groups");
    convertSfzOpcodes (parseRoot, groups, 0);
    // A ValueTree is a shared handle, so the groups appended below still show up in the result
    // although this element is already attached.
    result.appendChild (groups, nullptr);

    for (const auto& sfzGroup : parseRoot)
    {
        if (! sfzGroup.hasType ("group"))
            continue;
        juce::ValueTree group ("group");
        convertSfzOpcodes (sfzGroup, group, 1);
        for (const auto& region : sfzGroup)
        {
            juce::ValueTree sample ("sample");
            convertSfzOpcodes (region, sample, 2);
            group.appendChild (sample, nullptr);
        }
        groups.appendChild (group, nullptr);
    }
}

// Writes one node's opcodes onto the element in the order the node holds them, so a later one
// overwrites an attribute set earlier. With key=60 before lokey=58 the low note is 58; the other
// way round it is 60.
void InstrumentConverter::convertSfzOpcodes (const juce::ValueTree& node, juce::ValueTree& element, int level)
{
    for (int i = 0; i < node.getNumProperties(); ++i)
    {
        const auto opcode = node.getPropertyName (i);
        const auto* row = findRow (opcode.toString());
        if (row == nullptr || (row->onlyLevel >= 0 && row->onlyLevel != level))
            continue;

        const auto text = node[opcode].toString();
        juce::String value;
        switch (row->form)
        {
            case ValueForm::text:
            case ValueForm::roundRobin:
                value = text;
                break;
            case ValueForm::percent:
                // 80 becomes "0.8"; text without a number counts as 0.
                value = numberText ((float) readDecimal (text) / 100.0f);
                break;
            case ValueForm::cents:
                // Integer read: "-50" gives "-0.5", and "12.7" loses its fraction and gives
                // "0.12".
                value = numberText (text.getIntValue() / 100.0);
                break;
            case ValueForm::decibels:
                value = text + "dB";
                break;
            case ValueForm::voiceGroup:
                // group and off_by get the same prefix, so off_by=2 names exactly the tag that
                // group=2 sets.
                value = "voice-group-" + text;
                break;
            case ValueForm::loopMode:
                // This continue belongs to the loop over the opcodes: other modes write no
                // attribute at all, not a false.
                if (text != "loop_continuous")
                    continue;
                value = "true";
                break;
            case ValueForm::note:
                value = sfzNoteText (text);
                break;
        }

        for (const auto* attribute : row->attributes)
            if (attribute != nullptr)
                element.setProperty (attribute, value, nullptr);
        if (row->form == ValueForm::roundRobin)
            element.setProperty ("seqMode", "round_robin", nullptr);
    }
}

VQResult<std::unique_ptr<juce::XmlElement>> InstrumentConverter::convertSfzFile (const juce::File& file)
{
    SfzParser parser;
    if (const auto read = parser.parseFile (file); read.failed())
        return VQError (read.getErrorMessage());

    InstrumentConverter converter;
    converter.convertSfz (parser.getRoot());
    // createXml makes a separate XML tree, so the returned element outlives the local converter.
    return converter.getResult().createXml();
}

// Takes the records by value because missing groups are appended to them. First the group list is
// extended to cover the zones' indices, then groups and samples are built, then the sequence
// attributes are set.
void InstrumentConverter::convertExs (ExsRecords records)
{
    result = juce::ValueTree ("Vantelmorrick");
    addDefaultTemplate();
    juce::ValueTree groups ("groups");
    result.appendChild (groups, nullptr);

    for (const auto& zone : records.zones)
    {
        // Index -1 is served by the implicit group below; a lower one matches no group, so its
        // zone is left out.
        if (zone.groupIndex < 0)
            continue;
        if (zone.groupIndex > highestGroupIndex)
        {
            std::cout << "This zone's group index is greater than 100. This converter may not support this file.";
            continue;
        }
        // Fills the gap up to the index, so that indices stay positions: with two groups and index
        // 5, four are added, each named after 5.
        while ((int) records.groups.size() <= zone.groupIndex)
        {
            ExsGroup placeholder;
            placeholder.name = "Couldn't find group index " + juce::String (zone.groupIndex);
            placeholder.sequenceLink = 0;
            records.groups.push_back (placeholder);
        }
    }

    int longestSequence = 0;
    // Round -1 builds a group without a record, which collects the zones that belong to none.
    for (int k = -1; k < (int) records.groups.size(); ++k)
    {
        ExsGroup implicitGroup;
        implicitGroup.sequenceLink = 0;
        const auto& record = k < 0 ? implicitGroup : records.groups[(size_t) k];
        auto group = exsGroupElement (record);
        longestSequence = std::max (longestSequence, (int) record.sequencePosition);

        for (const auto& zone : records.zones)
            if (zone.groupIndex == k && zone.sampleIndex >= 0 && zone.sampleIndex < (int) records.samples.size())
                group.appendChild (exsSampleElement (zone, records.samples[(size_t) zone.sampleIndex]), nullptr);

        // Groups left without samples, placeholders among them, are not written.
        if (group.getNumChildren() > 0)
            groups.appendChild (group, nullptr);
    }

    // Runs after all groups are built, because the longest sequence is known only then. That one
    // length goes to every marked element: with sequences of 2 and 4 groups, both get 4.
    const auto markSequence = [longestSequence] (juce::ValueTree& element)
    {
        if (! element.hasProperty ("seqPosition"))
            return;
        element.setProperty ("seqLength", longestSequence, nullptr);
        element.setProperty ("seqMode", "round_robin", nullptr);
    };
    for (auto group : groups)
    {
        markSequence (group);
        for (auto sample : group)
            markSequence (sample);
    }
}

VQResult<std::unique_ptr<juce::XmlElement>> InstrumentConverter::convertExsFile (const juce::File& file)
{
    // A file that is not an EXS instrument converts to an empty one; only one that cannot be read
    // at all is refused, before anything is loaded in its place.
    if (! file.existsAsFile() || file.createInputStream() == nullptr)
        return VQError ("Unable to read the EXS file " + file.getFullPathName().quoted());

    // A read that stops part-way still leaves the records before the stop, and these are
    // converted.
    ExsReader reader;
    (void) reader.read (file);

    InstrumentConverter converter;
    converter.convertExs (reader.getRecords());
    const auto folder = file.getParentDirectory();
    converter.resolveExsSamplePaths (folder, file.getFileNameWithoutExtension());
    // Missing samples are passed over, so the others' crossfades still get their own rates.
    converter.convertLoopCrossfades();
    converter.relativizeSamplePaths (folder);
    return converter.getResult().createXml();
}
