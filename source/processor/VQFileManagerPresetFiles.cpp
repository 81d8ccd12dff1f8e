// Preset files: reading one (or an instrument to import) into the instrument, new presets and
// saving.
#include "processor/VQFileManager.h"

#include "engine/streaming/VQSampleFolders.h"
#include "foundation/VQFolders.h"
#include "foundation/VQInputFile.h"
#include "foundation/VQLog.h"
#include "foundation/VQPresetFile.h"
#include "import/InstrumentConverter.h"
#include "instrument/VQPresetDocument.h"
#include "processor/VQAudioProcessor.h"
#include "processor/VQFileManagerInternals.h"

using namespace VQFileManagerInternals;

namespace
{
// The file name as the loading dialog shows it: the URL's text after its last "/".
juce::String fileNameOf (const juce::URL& url)
{
    // Escapes such as %20 stay in the result; a caller that needs the plain name removes them
    // itself.
    return url.toString (false).fromLastOccurrenceOf ("/", false, false);
}

// The name after the last separator, up to its last "." (the whole name when that comes first).
juce::String presetNameOf (const juce::File& file)
{
    const auto fileName = file.getFileName();
    const auto point = fileName.lastIndexOfChar ('.');
    // "Pad.v2.vqpreset" gives "Pad.v2", while ".vqpreset" and a name without a point stay whole.
    return point > 0 ? fileName.substring (0, point) : fileName;
}
} // namespace

// Works in a fixed order: get the text, parse it, unload the old preset, build the new state,
// record it. The first two steps change nothing in the instrument, so a failure there costs the
// user nothing.
FileOpenResult VQFileManager::loadPresetFromUrl (const juce::URL& url, const juce::URL& canonicalUrl,
                                                 const juce::Array<juce::URL>& givenPresets, bool fromCurrentState,
                                                 int loadReason)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& log = VQLog::getInstance();
    log.error ("Loading preset from URL:" + url.toString (false));
    log.error ("The canonical URL for this preset is:" + canonicalUrl.toString (false));

    FileOpenResult result;
    result.url = juce::URL (url);

    const auto fileName = juce::URL::removeEscapeChars (fileNameOf (url));
    // Cuts at the first point, so "Pad.v2.vqpreset" is loaded under the name "Pad".
    const auto name = fileName.upToFirstOccurrenceOf (".", false, false);

    juce::MemoryBlock text;
    juce::String whyUnreadable;
    if (fromCurrentState)
    {
        juce::XmlElement::TextFormat format;
        format.lineWrapLength = 60;
        format.newLineChars = "\r\n";
        // The state has to be captured before unloadPreset below discards it. It then takes the
        // same path through the parser as text read from a file.
        const auto current = createStateXml (true)->toString (format);
        text.append (current.toRawUTF8(), current.getNumBytesAsUTF8());
    }
    // Only regular files, and no more than a preset may hold: a device or FIFO never ends.
    else if (const auto file = localFileOf (url); file != juce::File())
    {
        if (auto bytes = VQInputFile::readWhole (file, VQPresetDocument::maxDocumentBytes))
            text = std::move (*bytes);
        else
            whyUnreadable = bytes.errorMessage();
    }
    else if (auto stream =
                 url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)))
    {
        // Reading one byte past the limit makes an oversized stream distinguishable from one that
        // is exactly as long as allowed.
        stream->readIntoMemoryBlock (text, (ssize_t) VQPresetDocument::maxDocumentBytes + 1);
    }

    // Read and checked before anything is unloaded: a file that is no preset leaves the current
    // one playing.
    std::unique_ptr<juce::XmlElement> document;
    juce::String whyNotParsed;
    if (! text.isEmpty())
    {
        if (auto parsed = VQPresetDocument::parse (text.getData(), text.getSize()); parsed.ok())
            document = std::move (*parsed);
        else
            whyNotParsed = parsed.errorMessage();
    }
    // Unloading depends on the root tag as well, so well-formed XML of another kind does not stop
    // the current preset.
    if (document != nullptr && document->hasTagName (presetRootType))
    {
        log.error ("Unloading the old preset");
        // Taken before the unload, while the library URL still belongs to the old preset.
        const auto previousFileName = fileNameOf (getLibraryUrl());
        unloadPreset (true, true);
        sendLoadingBegins (previousFileName);
    }

    // Empty text covers a missing or unreadable file, a file without content and a URL that gives
    // no stream; only a failed file read has a further reason to add.
    if (text.isEmpty())
    {
        loadStatus.addMessage (
            { "Unable to open the Vantelmorrick preset file: " + localFileOf (url).getFullPathName(), true });
        if (whyUnreadable.isNotEmpty())
            loadStatus.addMessage ({ whyUnreadable, true });
    }
    else
    {
        // The document is null here when parsing failed. The return value alone decides between
        // the failure branch and recording the preset.
        result.loaded = loadStateFromXML (document.get(), url, canonicalUrl, givenPresets, name,
                                          localFileOf (url).getParentDirectory(), loadReason);
        if (whyNotParsed.isNotEmpty())
            loadStatus.addMessage ({ "The preset file cannot be read: " + whyNotParsed, true });
    }

    if (! result.loaded)
    {
        // The status is set before the listeners are called, so they see the failed state if they
        // read it.
        loadStatus.state = LoadStatus::loadFailed;
        loadStatus.loading = false;
        listeners.call ([] (Listener& l) { l.presetLoadingFailed(); });
        return result;
    }

    // Tells recordOpenedItem not to record the canonical URL for a preset inside the temp folder.
    result.temporary = localFileOf (url).isAChildOf (getTempFolder());
    recordLoadedPreset (url);
    loadStatus.presetLoaded = true;
    return result;
}

FileOpenResult VQFileManager::importSfz (const juce::URL& url)
{
    return importInstrument (url, InstrumentConverter::convertSfzFile);
}

FileOpenResult VQFileManager::importExs (const juce::URL& url)
{
    return importInstrument (url, InstrumentConverter::convertExsFile);
}

// Shared by both importers, which differ only in the conversion function they pass. The conversion
// finishes before loadConvertedPreset unloads anything.
FileOpenResult VQFileManager::importInstrument (const juce::URL& url, InstrumentConversion convert)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto file = localFileOf (url);
    const auto document = convert (file);
    // The first star reaches the pointer held by the result, the second the XML element it owns.
    if (document.ok())
        return loadConvertedPreset (**document, file.getFileName(), url, file.getParentDirectory());

    // Nothing has been unloaded yet: the current preset stays.
    VQLog::getInstance().error (document.errorMessage());
    loadStatus.addMessage ({ document.errorMessage() + "; the current preset stays loaded", true });
    listeners.call ([] (Listener& l) { l.presetLoadingFailed(); });
    FileOpenResult result;
    result.url = url;
    return result;
}

// Expects a document that was converted successfully, because it unloads the current preset
// without further checks. The source file's URL serves as both library and canonical URL, and the
// preset list is empty.
FileOpenResult VQFileManager::loadConvertedPreset (const juce::XmlElement& document, const juce::String& fileName,
                                                   const juce::URL& url, const juce::File& folder)
{
    JUCE_ASSERT_MESSAGE_THREAD
    FileOpenResult result;
    result.url = url;

    const auto previousFileName = fileNameOf (getLibraryUrl());
    unloadPreset (true, true);
    sendLoadingBegins (previousFileName);

    result.loaded =
        loadStateFromXML (&document, url, url, {}, fileName.upToFirstOccurrenceOf (".", false, false), folder, 3);
    if (! result.loaded)
        listeners.call ([] (Listener& l) { l.presetLoadingFailed(); });
    return result;
}

//==============================================================================
void VQFileManager::newPreset()
{
    unloadPreset (true, true);
    const auto document = juce::parseXML ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Vantelmorrick/>");
    const auto presetFolder = folders.getPresetFolder();
    // Falls back to the sample library folder when no preset folder is set or the stored one no
    // longer exists.
    const auto folder =
        presetFolder != juce::File() && presetFolder.isDirectory() ? presetFolder : getSampleLibraryFolder();
    // Only picks a free name and creates no file: if "Pad.vqpreset" exists, the result is "Pad
    // (2).vqpreset".
    const auto file = folder.getNonexistentChildFile (presetName.toString(), ".vqpreset", true);
    loadStateFromXML (document.get(), juce::URL (file), juce::URL (file), {}, "Untitled Preset", folder, 3);
}

bool VQFileManager::savePresetAs (const juce::String& path)
{
    const juce::File file (path);
    const auto document = createStateXml (false);
    // Nothing is changed until the write succeeds, so after a failure the name, URLs and folder
    // still describe the old file.
    if (! VQPresetFile::write (*document, file))
        return false;

    // newPreset starts from this folder next time.
    folders.setPresetFolder (file.getParentDirectory());
    presetName = presetNameOf (file);
    {
        const juce::ScopedLock sl (stateLock); // hosts may ask for the state on another thread
        libraryUrl = juce::URL (file);
        libraryCanonicalUrl = juce::URL (file);
    }
    // The instrument now belongs to a preset file of its own, no longer to the imported one.
    exsImport = false;
    sfzImport = false;
    markStateChanged();
    return true;
}

// Writes the parameter state to the path and leaves the preset's name, URLs and folder alone,
// unlike savePresetAs.
bool VQFileManager::savePreset (const juce::String& path)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // copyState flushes the host parameters into the tree under the parameter state's lock.
    const auto document = processor.getParameterState().copyState().createXml();
    // createXml gives null for an invalid tree; that counts as a failed save and no file is
    // written.
    return document != nullptr && VQPresetFile::write (*document, juce::File (path));
}
