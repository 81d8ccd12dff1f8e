/*
 * Recognises library folders and reads and writes the XML description kept inside them. Both
 * directions go through parseDescription, which accepts only a well-formed file with the expected
 * root tag. Values the description lacks leave the reader's arguments untouched, and the writer
 * keeps attributes it has no value for, so reading and then writing with the same variables merges
 * the two sources.
 */
#include "library/VQLibraryInfo.h"

#include "foundation/VQLog.h"

namespace
{
std::unique_ptr<juce::XmlElement> parseDescription (const juce::File& infoFile)
{
    if (! infoFile.existsAsFile())
        return nullptr;

    // The outer element first: a foreign file is not parsed whole.
    juce::XmlDocument outer (infoFile);
    const auto top = outer.getDocumentElement (true);
    if (top == nullptr || ! top->hasTagName (VQLibraryInfo::rootTag))
        return nullptr;

    // A new document object is used because the first one was asked for the outer element only.
    // The tag is tested again since the file is read a second time.
    juce::XmlDocument whole (infoFile);
    auto element = whole.getDocumentElement();
    if (element == nullptr || ! element->hasTagName (VQLibraryInfo::rootTag))
        return nullptr;
    return element;
}
} // namespace

bool isSampleLibrary (const juce::File& file)
{
    // The extension alone decides here, without a look at the disk, so this also holds for an
    // archive file or a path that does not exist.
    if (file.hasFileExtension ("vqlibrary;vqbundle"))
        return true;
    return file.isDirectory() && file.getChildFile (VQLibraryInfo::fileName).existsAsFile();
}

bool isLibraryFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;
    if (folder.getChildFile (VQLibraryInfo::fileName).existsAsFile())
        return true;
    // Only files directly in the folder are examined, and the first preset ends the search.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (entry.getFile().hasFileExtension ("vqpreset"))
            return true;
    return false;
}

bool writeLibraryInfo (const juce::File& folder, const juce::String& name, const juce::String& productId,
                       const juce::URL& coverArtUrl, const VersionNumber& version)
{
    if (! folder.isDirectory() && ! folder.hasFileExtension ("vqbundle"))
        return false;

    const auto infoFile = folder.getChildFile (VQLibraryInfo::fileName);
    // Starting from the existing element preserves attributes and child elements that are not set
    // below.
    auto element = parseDescription (infoFile);
    if (element == nullptr)
        element = std::make_unique<juce::XmlElement> (VQLibraryInfo::rootTag);

    element->setAttribute ("name", name);
    if (productId.isNotEmpty())
        element->setAttribute ("productId", productId);
    // Only a local cover is recorded, as a path relative to the library, so it still fits after
    // the folder has been moved. A web address is left out.
    if (! coverArtUrl.isEmpty() && coverArtUrl.isLocalFile())
    {
        const auto relative = coverArtUrl.getLocalFile().getRelativePathFrom (folder);
        if (relative.isNotEmpty())
            element->setAttribute ("coverArt", relative);
    }
    if (! version.isZero())
        element->setAttribute ("version", version.toString());

    // Registering a library rewrites its description each time: unchanged text is not written
    // again (a read-only library stays quiet, a rebuild does not touch every library).
    const auto text = element->toString();
    if (infoFile.existsAsFile() && infoFile.loadFileAsString() == text)
        return true;

    if (! element->writeTo (infoFile))
    {
        VQLog::getInstance().error ("Unable to write a VQLibraryInfo.xml file to " + infoFile.getFullPathName());
        return false;
    }
    return true;
}

void readLibraryInfo (const juce::File& folder, juce::String& name, juce::String& productId, juce::URL& coverArtUrl,
                      VersionNumber& version)
{
    if (! folder.isDirectory())
        return;

    const auto element = parseDescription (folder.getChildFile (VQLibraryInfo::fileName));
    if (element == nullptr)
        return;

    // A present attribute replaces the caller's value, even with empty text; for the version,
    // empty text counts as absent.
    if (element->hasAttribute ("name"))
        name = element->getStringAttribute ("name");
    if (element->hasAttribute ("productId"))
        productId = element->getStringAttribute ("productId");
    if (element->hasAttribute ("version") && element->getStringAttribute ("version").isNotEmpty())
        version = VersionNumber (element->getStringAttribute ("version"));
    if (element->hasAttribute ("coverArt"))
    {
        // getChildFile also follows ".." and absolute paths, so the result is tested:
        // "art/cover.png" is accepted, "../cover.png" is ignored and coverArtUrl keeps its value.
        const auto cover = folder.getChildFile (element->getStringAttribute ("coverArt"));
        if (cover.isAChildOf (folder))
            coverArtUrl = juce::URL (cover);
    }
}
