#include "processor/VQFileManager.h"

#include "engine/streaming/VQSampleFolders.h"
#include "foundation/VQPresetFile.h"
#include "processor/VQAudioProcessor.h"

namespace
{
// The name after the last separator, up to its last "." (the whole name when that comes first).
juce::String presetNameOf (const juce::File& file)
{
    const auto fileName = file.getFileName();
    const auto point = fileName.lastIndexOfChar ('.');
    return point > 0 ? fileName.substring (0, point) : fileName;
}
} // namespace

void VQFileManager::newPreset()
{
    unloadPreset (true, true);
    const auto document = juce::parseXML ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Vantelmorrick/>");
    const auto presetFolder = folders.getPresetFolder();
    const auto folder =
        presetFolder != juce::File() && presetFolder.isDirectory() ? presetFolder : getSampleLibraryFolder();
    const auto file = folder.getNonexistentChildFile (presetName.toString(), ".vqpreset", true);
    loadStateFromXML (document.get(), juce::URL (file), juce::URL (file), {}, "Untitled Preset", folder, 3);
}

bool VQFileManager::savePresetAs (const juce::String& path)
{
    const juce::File file (path);
    const auto document = createStateXml (false);
    if (! VQPresetFile::write (*document, file))
        return false;

    folders.setPresetFolder (file.getParentDirectory());
    presetName = presetNameOf (file);
    {
        const juce::ScopedLock sl (stateLock); // hosts may ask for the state on another thread
        libraryUrl = juce::URL (file);
        libraryCanonicalUrl = juce::URL (file);
    }
    exsImport = false;
    sfzImport = false;
    markStateChanged();
    return true;
}

bool VQFileManager::savePreset (const juce::String& path)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // copyState flushes the host parameters into the tree under the parameter state's lock.
    const auto document = processor.getParameterState().copyState().createXml();
    return document != nullptr && VQPresetFile::write (*document, juce::File (path));
}
