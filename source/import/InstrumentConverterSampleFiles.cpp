/*
 * Works in place on the converted document's tree, visiting "groups", each "group" and its
 * "sample" children. Resolving replaces bare file names with full paths, crossfade conversion
 * opens those files for their sample rates, and relativizing rewrites the paths against the
 * instrument's folder. Relativizing belongs last, because the other steps read a relative path
 * against the process's working folder. Each step reports a missing file, carries on with the
 * remaining elements and returns false at the end.
 */
#include "import/InstrumentConverter.h"

#include <iostream>

// Finding the converted instrument's sample files, reading their rates and writing their paths.
namespace
{
// Holds a value only until the crossfade conversion, which removes it from the elements it settles
// and writes frames instead.
const juce::Identifier crossfadeMilliseconds{ "loopCrossfadeMilliseconds" };
const juce::Identifier crossfadeFrames{ "loopCrossfade" };
const juce::Identifier pathAttribute{ "path" };

juce::String quotedPath (const juce::String& path)
{
    return "\"" + path + "\"";
}

void reportMissing (const juce::String& path)
{
    std::cerr << "Sample file " << quotedPath (path) << " not found." << std::endl;
}

void reportChanged (const juce::String& path)
{
    std::cout << "Sample file path changed to " << quotedPath (path) << "." << std::endl;
}

// A path in the document, as the process would open it.
juce::File fileAt (const juce::String& path)
{
    // The empty check matters because getChildFile ("") would name the working folder itself. A
    // full path passes through getChildFile unchanged.
    return path.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// The element's sample file, or an empty File, reported, when it is missing.
juce::File existingSampleFile (const juce::ValueTree& element)
{
    const auto path = element[pathAttribute].toString();
    const auto file = fileAt (path);
    if (file.existsAsFile())
        return file;
    reportMissing (path);
    return {};
}
} // namespace

bool InstrumentConverter::forEachSampleElement (const std::function<bool (juce::ValueTree&)>& step)
{
    auto groups = result.getChildWithName ("groups");
    if (! groups.isValid())
        return true;

    // ValueTree is a handle to shared data, so the copies taken by these loops still edit the
    // document itself.
    bool allDone = step (groups);
    for (auto group : groups)
    {
        if (! group.hasType ("group"))
            continue;
        // The step stands left of && so that it still runs after an earlier failure; swapped, the
        // first missing file would end the work on all later elements.
        allDone = step (group) && allDone;
        for (auto sample : group)
            if (sample.hasType ("sample"))
                allDone = step (sample) && allDone;
    }
    return allDone;
}

bool InstrumentConverter::resolveExsSamplePaths (const juce::File& exsFolder, const juce::String& exsName)
{
    return forEachSampleElement ([&] (juce::ValueTree& element)
                                 { return resolveSamplePath (element, exsFolder, exsName); });
}

bool InstrumentConverter::resolveSamplePath (juce::ValueTree& element, const juce::File& exsFolder,
                                             const juce::String& exsName)
{
    // An element without a path has nothing to find and counts as success, unlike one whose path
    // is present but empty.
    if (! element.hasProperty (pathAttribute))
        return true;
    const auto path = element[pathAttribute].toString();
    if (path.isEmpty())
    {
        reportMissing (path);
        return false;
    }

    // The instrument's own folders first: a file of the same name that happens to lie in the
    // working folder is a stranger.
    for (const auto& folder : { exsFolder.getChildFile (exsName), exsFolder.getChildFile ("Samples") })
    {
        if (const auto candidate = folder.getChildFile (path); candidate.existsAsFile())
        {
            element.setProperty (pathAttribute, candidate.getFullPathName(), nullptr);
            reportChanged (candidate.getFullPathName());
            return true;
        }
    }

    if (const auto candidate = fileAt (path); candidate.existsAsFile())
    {
        std::cout << "Sample file " << quotedPath (candidate.getFullPathName()) << " found." << std::endl;
        element.setProperty (pathAttribute, candidate.getFullPathName(), nullptr);
        return true;
    }

    reportMissing (path);
    return false;
}

// Walks the tree itself instead of using forEachSampleElement, since each level's milliseconds
// must be handed down to the next. With 20 on "groups" and none on the group, a sample with its
// own 5 uses 5 and its siblings use 20.
bool InstrumentConverter::convertLoopCrossfades()
{
    auto groups = result.getChildWithName ("groups");
    if (! groups.isValid())
        return true;

    const auto takeMilliseconds = [] (juce::ValueTree& element, int inherited)
    {
        const auto value =
            element.hasProperty (crossfadeMilliseconds) ? (int) element[crossfadeMilliseconds] : inherited;
        element.removeProperty (crossfadeMilliseconds, nullptr);
        return value;
    };

    // -1 stands for no crossfade given at any level.
    const auto groupsValue = takeMilliseconds (groups, -1);
    bool allFound = true;
    for (auto group : groups)
    {
        if (! group.hasType ("group"))
            continue;
        const auto groupValue = takeMilliseconds (group, groupsValue);
        // The group's own property has just been taken off, so its value arrives here as the
        // inherited one.
        allFound = convertLoopCrossfade (group, groupValue) && allFound;
        for (auto sample : group)
            if (sample.hasType ("sample"))
                allFound = convertLoopCrossfade (sample, groupValue) && allFound;
    }
    return allFound;
}

bool InstrumentConverter::convertLoopCrossfade (juce::ValueTree& element, int inheritedMilliseconds)
{
    const auto milliseconds =
        element.hasProperty (crossfadeMilliseconds) ? (int) element[crossfadeMilliseconds] : inheritedMilliseconds;
    // A sample's own -1 therefore cancels an inherited value, while 0 goes on and is written as 0
    // frames.
    if (milliseconds == -1 || ! element.hasProperty (pathAttribute))
    {
        element.removeProperty (crossfadeMilliseconds, nullptr);
        return true;
    }

    // A missing file keeps its milliseconds and its estimate in frames.
    const auto file = existingSampleFile (element);
    if (file == juce::File())
        return false;
    element.removeProperty (crossfadeMilliseconds, nullptr);

    // Only the header is read; a file no format opens keeps the estimate.
    if (const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file)); reader != nullptr)
    {
        const auto framesPerSecond = (float) (int) reader->sampleRate;
        // The cast drops the fraction: 25 ms at 44100 frames per second is 1102.5, stored as 1102.
        element.setProperty (crossfadeFrames, (int) ((float) milliseconds * 0.001f * framesPerSecond), nullptr);
    }
    return true;
}

bool InstrumentConverter::relativizeSamplePaths (const juce::File& exsFolder)
{
    return forEachSampleElement ([&] (juce::ValueTree& element) { return relativizeSamplePath (element, exsFolder); });
}

bool InstrumentConverter::relativizeSamplePath (juce::ValueTree& element, const juce::File& exsFolder)
{
    if (! element.hasProperty (pathAttribute))
        return true;
    // The path must still be full here. After a first run it is relative, and a second run would
    // look for it in the working folder.
    const auto file = existingSampleFile (element);
    if (file == juce::File())
        return false;

    // A file the folder cannot reach (another drive) keeps its full path.
    const auto relative = file.getRelativePathFrom (exsFolder);
    // With the instrument in /kits, /kits/Samples/a.wav becomes Samples/a.wav.
    element.setProperty (pathAttribute, relative, nullptr);
    reportChanged (relative);
    return true;
}
