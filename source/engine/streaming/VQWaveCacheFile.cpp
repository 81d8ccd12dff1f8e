#include "engine/streaming/VQWaveCacheFile.h"

#include "engine/streaming/VQSampleFileCheck.h"
#include "engine/streaming/VQSampleFolders.h"
#include "engine/streaming/VQWaveCacheFileMapping.h"
#include "foundation/VQInputFile.h"

#include <cstdio>
#include <limits>
#include <unordered_map>

using namespace VQWaveCacheFileMapping;

namespace
{
enum class SampleFormat
{
    unknown,
    wav,
    aiff,
    flac
};

SampleFormat formatOf (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".wav")
        return SampleFormat::wav;
    if (extension == ".aif" || extension == ".aiff")
        return SampleFormat::aiff;
    if (extension == ".flac")
        return SampleFormat::flac;
    return SampleFormat::unknown;
}

// These go to standard output, not the log: the log drops lines from the loading thread.
void printLine (const char* format, const juce::String& path)
{
    std::printf (format, path.toRawUTF8());
    std::fflush (stdout);
}

void printFileProblem (const juce::File& file, const juce::String& problem)
{
    std::printf ("File %s %s.\n", file.getFullPathName().toRawUTF8(), problem.toRawUTF8());
    std::fflush (stdout);
}

void printUnrecognizable (const juce::File& file)
{
    printLine ("File %s is an unrecognizable format.\n", file.getFullPathName());
}

// Metadata texts are unsigned 32-bit numbers as written; read the leading digits and keep them in
// the int range the zones work in.
int frameFromMetadata (const juce::StringPairArray& values, const juce::String& key)
{
    const auto value = values.getValue (key, "0").getLargeIntValue();
    return (int) juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(), value);
}

int narrowLength (juce::int64 frames)
{
    return (int) juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(), frames);
}
} // namespace

VQWaveCacheFile::VQWaveCacheFile (VQSampleFolders& sampleFolders, juce::String path)
    : folders (sampleFolders)
    , relativePath (std::move (path))
    , fullPath (folders.getPresetFolder().getChildFile (relativePath.replaceCharacter ('\\', '/')).getFullPathName())
{
}

VQWaveCacheFile::~VQWaveCacheFile()
{
    const juce::ScopedLock sl (lock);
    mappedReader.reset();
    reader.reset();
}

bool VQWaveCacheFile::findAndOpen()
{
    if (isOpen())
        return true;

    const juce::ScopedLock sl (openLock);
    if (isOpen())
        return true;

    const auto converted = relativePath.replaceCharacter ('\\', '/');
    const juce::File bases[] = { folders.getPresetFolder(), folders.getSampleBaseFolder(),
                                 folders.getPresetFileFolder() };

    for (const auto& base : bases)
    {
        // An unset folder is not the file system's root: it has no candidate at all.
        const auto candidate = base == juce::File() ? juce::File() : base.getChildFile (converted);

        if (candidate != juce::File() && open (candidate))
        {
            // A file beside the preset says nothing about where the others are: making the preset
            // folder the base would lose the base folder for every later file that lives there.
            if (&base != &bases[0])
                folders.setSampleBaseFolder (base);
            return true;
        }

        // An existing file that failed has already said why; do not call it missing.
        if (! candidate.existsAsFile())
            printLine ("File %s does not exist!\n",
                       candidate == juce::File() ? converted : candidate.getFullPathName());
    }

    return false;
}

bool VQWaveCacheFile::open (const juce::File& file)
{
    if (file == juce::File())
        return false;
    // A FIFO would block the loading thread for good and a device never ends. A missing file or a
    // folder is only noted: the search through the folders says what it did not find.
    if (const auto regular = VQInputFile::checkRegularFile (file); regular.failed())
    {
        setOpenProblem (regular.getErrorMessage());
        if (file.existsAsFile())
            printFileProblem (file, "is not opened: " + regular.getErrorMessage());
        return false;
    }

    const auto format = formatOf (file);
    if (format == SampleFormat::unknown)
    {
        setOpenProblem ("not a WAV, AIFF or FLAC file");
        printUnrecognizable (file);
        return false;
    }

    std::unique_ptr<juce::MemoryMappedAudioFormatReader> newMapped;
    std::unique_ptr<juce::AudioFormatReader> newReader;

    // JUCE's AIFF reader leaves its byte order unset after a COMM chunk it cannot use, its WAV
    // reader walks whatever size a chunk claims and its FLAC reader ignores decoding errors.
    {
        juce::FileInputStream header (file);
        const auto checked = format == SampleFormat::aiff  ? VQSampleFileCheck::checkAiffHeader (header)
                             : format == SampleFormat::wav ? VQSampleFileCheck::checkWavChunks (header)
                                                           : VQSampleFileCheck::checkFlacFrames (file);
        if (checked.failed())
        {
            setOpenProblem (checked.getErrorMessage());
            printFileProblem (file, "is refused: " + checked.getErrorMessage());
            return false;
        }
    }

    if (format == SampleFormat::flac)
    {
        juce::FlacAudioFormat flac;
        auto stream = std::make_unique<juce::FileInputStream> (file);
        if (stream->openedOk())
            newReader.reset (flac.createReaderFor (stream.release(), true));
    }
    else
    {
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        juce::AudioFormat& audioFormat = format == SampleFormat::wav ? static_cast<juce::AudioFormat&> (wav) : aiff;
        newMapped.reset (audioFormat.createMemoryMappedReader (file));

        // A data chunk that claims more than the file holds plays what is there, and says so.
        auto framesThere = newMapped != nullptr ? newMapped->lengthInSamples : juce::int64 (0);
        if (newMapped != nullptr)
        {
            framesThere = VQSampleFileCheck::framesWithinFile (MappedReaderAccess::filePositionOf (*newMapped, 0),
                                                               MappedReaderAccess::bytesPerFrameOf (*newMapped),
                                                               newMapped->lengthInSamples, file.getSize());
            if (framesThere < newMapped->lengthInSamples)
                printFileProblem (file, "claims " + juce::String (newMapped->lengthInSamples) +
                                            " frames in its data chunk but holds " + juce::String (framesThere) +
                                            "; those are played");
            newMapped->lengthInSamples = framesThere;
        }

        // A file that cannot be mapped (address space, odd file system) is still playable through
        // an ordinary reader; only the streaming reads get slower. So is one whose audio does not
        // start on a boundary of its sample size, which mapped reads would read misaligned.
        const auto alignment = newMapped != nullptr && newMapped->bitsPerSample == 32   ? 4
                               : newMapped != nullptr && newMapped->bitsPerSample == 16 ? 2
                                                                                        : 1;
        if (newMapped != nullptr &&
            (MappedReaderAccess::filePositionOf (*newMapped, 0) % alignment != 0 || ! newMapped->mapEntireFile()))
        {
            newMapped.reset();
            newReader.reset (audioFormat.createReaderFor (file.createInputStream().release(), true));
            if (newReader != nullptr)
                newReader->lengthInSamples = juce::jmin (newReader->lengthInSamples, framesThere);
        }
        if (newMapped != nullptr)
            adviseMapping (*newMapped, 0, newMapped->lengthInSamples, Access::onlyWhatIsTouched);
    }

    const juce::AudioFormatReader* openedReader =
        newMapped != nullptr ? static_cast<juce::AudioFormatReader*> (newMapped.get()) : newReader.get();
    if (openedReader == nullptr)
    {
        setOpenProblem ("its format cannot be read");
        printUnrecognizable (file);
        return false;
    }
    if (const auto checked = VQSampleFileCheck::checkReader (*openedReader); checked.failed())
    {
        setOpenProblem (checked.getErrorMessage());
        printFileProblem (file, "is refused: " + checked.getErrorMessage());
        return false;
    }

    const auto loop = readLoopPoints (*openedReader, format == SampleFormat::aiff);
    const auto channels = (int) openedReader->numChannels;
    const auto rate = openedReader->sampleRate;
    const auto length = narrowLength (openedReader->lengthInSamples);

    {
        const juce::ScopedLock sl (lock);
        mapped = newMapped != nullptr;
        isWav = format == SampleFormat::wav;
        if (newMapped != nullptr)
            mappedReader = std::move (newMapped);
        else
            reader = std::move (newReader);
    }

    numChannels = channels;
    sampleRate = rate;
    lengthInSamples = length;
    fullLengthInSamples = length;
    loopStart = loop.start;
    loopEnd = loop.end;

    if (! (rate > 0.0))
    {
        setOpenProblem ("its sample rate is not a positive number");
        return false;
    }

    {
        const juce::ScopedLock sl (lock);
        fullPath = file.getFullPathName();
    }

    opened.store (true, std::memory_order_release);
    listeners.call ([this] (Listener& l) { l.fileLoaded (*this); });
    notified.store (true, std::memory_order_release);
    return true;
}

void VQWaveCacheFile::setOpenProblem (const juce::String& problem)
{
    const juce::ScopedLock sl (lock);
    openProblem = problem;
}

juce::String VQWaveCacheFile::getOpenProblem() const
{
    const juce::ScopedLock sl (lock);
    return openProblem;
}

VQWaveCacheFile::LoopPoints VQWaveCacheFile::readLoopPoints (const juce::AudioFormatReader& r, bool isAiff)
{
    const auto& values = r.metadataValues;

    if (! isAiff)
    {
        // The "smpl" chunk counts its loop end as the last frame played, as the zones do.
        return { frameFromMetadata (values, "Loop0Start"), frameFromMetadata (values, "Loop0End") };
    }

    // AIFF: the instrument chunk's sustain loop names two markers; a marker sits between frames, so
    // the end marker is one past the last frame of the loop. Loop type 0 means no loop.
    if (values.getValue ("Loop0Type", "0").getIntValue() == 0)
        return {};

    const auto startId = values.getValue ("Loop0StartIdentifier", "-1");
    const auto endId = values.getValue ("Loop0EndIdentifier", "-1");
    int startOffset = -1, endOffset = -1;

    // A file may declare 65,535 markers: look-ups by key go through one hash of all values, since
    // each look-up in the array itself is a linear search.
    std::unordered_map<juce::String, juce::String> byKey;
    for (int i = 0; i < values.size(); ++i)
        byKey.emplace (values.getAllKeys()[i], values.getAllValues()[i]);
    const auto valueOf = [&byKey] (const juce::String& key)
    {
        const auto found = byKey.find (key);
        return found != byKey.end() ? found->second : juce::String();
    };
    const auto frameOf = [&valueOf] (const juce::String& key)
    { return (int) juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(), valueOf (key).getLargeIntValue()); };

    for (int i = 0; i < valueOf ("NumCuePoints").getIntValue(); ++i)
    {
        const auto prefix = "Cue" + juce::String (i);
        const auto id = valueOf (prefix + "Identifier");
        if (id == startId && startOffset < 0)
            startOffset = frameOf (prefix + "Offset");
        if (id == endId && endOffset < 0)
            endOffset = frameOf (prefix + "Offset");
    }

    if (startOffset < 0 || endOffset <= startOffset)
        return {};

    return { startOffset, endOffset - 1 };
}

juce::Result VQWaveCacheFile::loadIntoMemory()
{
    const juce::ScopedLock ml (memoryLock);
    memoryCopy.collectGarbage();

    if (loadedIntoMemory || ! isOpen())
        return juce::Result::ok();

    const auto capFrames = (juce::int64) (getSampleRate() * maxSecondsInMemory);
    const auto frames = (int) juce::jmin<juce::int64> (fullLengthInSamples.load(), capFrames);
    const auto channels = juce::jlimit (1, 2, getNumChannels());

    std::unique_ptr<juce::AudioBuffer<float>> buffer;
    try
    {
        buffer = std::make_unique<juce::AudioBuffer<float>> (channels, frames + memoryPaddingFrames);
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail (juce::File (getFullPath()).getFileName() + ": out of Memory!");
    }

    read (*buffer, 0, frames + memoryPaddingFrames, 0);

    memoryCopy.publish (std::move (buffer));
    lengthInSamples = frames;
    loadedIntoMemory = true;
    return juce::Result::ok();
}

void VQWaveCacheFile::unloadFromMemory()
{
    const juce::ScopedLock ml (memoryLock);
    memoryCopy.publish (nullptr);
    loadedIntoMemory = false;
    lengthInSamples = fullLengthInSamples.load();
}

void VQWaveCacheFile::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void VQWaveCacheFile::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

juce::String VQWaveCacheFile::getFullPath() const
{
    const juce::ScopedLock sl (lock);
    return fullPath;
}
