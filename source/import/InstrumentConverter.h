#pragma once
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include "foundation/VQResult.h"
#include "import/ExsReader.h"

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

    // Read and convert a file as the import does: the preset document, or why the file could not
    // be read. The converters' complaints go to the standard output and error streams.
    [[nodiscard]] static VQResult<std::unique_ptr<juce::XmlElement>> convertSfzFile (const juce::File& file);

    [[nodiscard]] const juce::ValueTree& getResult() const noexcept { return result; }

private:
    juce::AudioFormatManager formats; // what sample files may be opened with
    juce::ValueTree result;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentConverter)
};
