#include "library/VQLockFile.h"

#include "foundation/VQLog.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int waitStepMs = 500;

// Creating the file is the claim: two processes that both found no file cannot both create it.
bool createExclusively (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close (fd);
    return true;
}
} // namespace

VQLockFile::VQLockFile (juce::File lockFile, int staleSeconds)
    : file (std::move (lockFile))
    , staleAfterSeconds (staleSeconds)
{
}

bool VQLockFile::isFresh() const
{
    if (! file.exists())
        return false;
    const auto ageSeconds = (now() - file.getLastModificationTime()).inSeconds();
    return ageSeconds < staleAfterSeconds;
}

bool VQLockFile::acquire()
{
    return acquire (
        []
        {
            juce::Thread::sleep (waitStepMs);
            return true;
        });
}

bool VQLockFile::acquire (const std::function<bool()>& waitStep)
{
    file.getParentDirectory().createDirectory();
    for (;;)
    {
        while (isFresh())
            if (! waitStep())
                return false;

        if (file.exists() && ! file.deleteFile())
        {
            VQLog::getInstance().error ("We were unable to delete lock file " + file.getFullPathName());
            return true;
        }

        if (createExclusively (file))
            return true;

        // Another process created it between the look and the claim: it holds the lock now.
        if (! file.exists())
        {
            VQLog::getInstance().error ("Unable to create lock file " + file.getFullPathName());
            return true;
        }
    }
}

void VQLockFile::release()
{
    file.deleteFile();
}
