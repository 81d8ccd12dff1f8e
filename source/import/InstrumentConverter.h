#pragma once
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include "foundation/VQResult.h"
#include "import/ExsReader.h"

#include <functional>
#include <memory>

// Builds a preset document from a foreign instrument. Every converted preset starts from the same
// skeleton: a low-pass, chorus and reverb chain and a panel of seven knobs on the envelope and
// those effects; the instrument's own levels follow in "groups". One converter per import, on the
// message thread.
class InstrumentConverter
{
public:
    InstrumentConverter();

    // Appends "effects" and then "ui" to the result's root.
    void addDefaultTemplate();

    // SFZ: the parse root's opcodes go onto "groups", each SFZ group's onto a "group", each
    // region's onto a "sample"; the preset format's inheritance carries SFZ's defaults down.
    void convertSfz (const juce::ValueTree& parseRoot);
    // level: 0 for the parse root, 1 for a group, 2 for a region.
    void convertSfzOpcodes (const juce::ValueTree& node, juce::ValueTree& element, int level);

    // EXS: each group becomes a "group" (zones without one share a first, implicit group; groups
    // holding no sample are left out), each zone a "sample" whose path is the bare file name.
    void convertExs (ExsRecords records);

    // EXS sample files are looked for in the instrument's folder, in a folder named like the
    // instrument, in "Samples" and last in the working folder; each path becomes the full path of
    // the file found. A missing file is reported and passed over. True when every file was found.
    bool resolveExsSamplePaths (const juce::File& exsFolder, const juce::String& exsName);
    bool resolveSamplePath (juce::ValueTree& element, const juce::File& exsFolder, const juce::String& exsName);
    // Loop crossfades in milliseconds become frames at each sample file's own rate. Samples whose
    // file is missing keep their estimate. True when every file was found.
    bool convertLoopCrossfades();
    bool convertLoopCrossfade (juce::ValueTree& element, int inheritedMilliseconds);
    // Paths relative to the instrument's folder, where the preset loader looks. True when every file
    // was found.
    bool relativizeSamplePaths (const juce::File& exsFolder);
    bool relativizeSamplePath (juce::ValueTree& element, const juce::File& exsFolder);

    // Read and convert a file as the import does: the preset document, or why the file could not
    // be read. The converters' complaints go to the standard output and error streams.
    [[nodiscard]] static VQResult<std::unique_ptr<juce::XmlElement>> convertSfzFile (const juce::File& file);
    [[nodiscard]] static VQResult<std::unique_ptr<juce::XmlElement>> convertExsFile (const juce::File& file);

    [[nodiscard]] const juce::ValueTree& getResult() const noexcept { return result; }

private:
    // Runs the step on "groups", then on each "group" and each of its "sample" children, on to the
    // end; true when every step was.
    bool forEachSampleElement (const std::function<bool (juce::ValueTree&)>& step);

    juce::AudioFormatManager formats; // what sample files may be opened with
    juce::ValueTree result;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentConverter)
};
