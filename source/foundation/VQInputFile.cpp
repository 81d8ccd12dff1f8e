/*
 * Judges a path by its metadata, then loads the file in one read. readWhole runs checkRegularFile
 * before it constructs its stream, and each later failure returns a message instead of partial
 * data.
 */
#include "foundation/VQInputFile.h"

#include <sys/stat.h>

juce::Result VQInputFile::checkRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info
    {
    };
    // stat follows symbolic links, so the mode tests below judge the target; a dangling link fails
    // here as not found.
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
        return juce::Result::fail (path.quoted() + " not found");
    if (S_ISDIR (info.st_mode))
        return juce::Result::fail (path.quoted() + " is a folder, not a file");
    if (! S_ISREG (info.st_mode))
        return juce::Result::fail (path.quoted() +
                                   " is not a regular file (a device, FIFO or socket); it is not opened");
    return juce::Result::ok();
}

VQResult<juce::MemoryBlock> VQInputFile::readWhole (const juce::File& file, juce::int64 maxBytes)
{
    if (const auto regular = checkRegularFile (file); regular.failed())
        return VQError (regular.getErrorMessage());

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return VQError (file.getFullPathName().quoted() + " cannot be read: " + stream.getStatus().getErrorMessage());

    const auto size = stream.getTotalLength();
    // Tested before the block is filled, so an oversized file costs no memory; exactly maxBytes
    // passes.
    if (size > maxBytes)
        return VQError (file.getFullPathName().quoted() + " is too large (" + juce::String (size) + " bytes; at most " +
                        juce::String (maxBytes) + ")");

    juce::MemoryBlock bytes;
    // An empty file skips the read and yields an empty block; a short read is an error.
    if (size > 0 && stream.readIntoMemoryBlock (bytes, (ssize_t) size) != (size_t) size)
        return VQError (file.getFullPathName().quoted() + " cannot be read to its end");
    return bytes;
}
