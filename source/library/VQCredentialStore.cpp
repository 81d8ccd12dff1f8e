#include "library/VQCredentialStore.h"

#include "foundation/VQFolders.h"
#include "foundation/VQLog.h"
#include "foundation/VQPlatformFolders.h"
#include "library/VQSecretServiceStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0)
            return false;
        data += written;
        size -= (size_t) written;
    }
    return true;
}
} // namespace

std::unique_ptr<VQCredentialStore> VQCredentialStore::createForUser()
{
    const auto isolated =
        juce::SystemStats::getEnvironmentVariable (VQPlatformFolders::appDataVariable, {}).isNotEmpty();
    if (! isolated)
        if (auto keyring = VQSecretServiceStore::createIfAnswering())
            return keyring;

    return std::make_unique<VQFileCredentialStore> (getAppDataFolder());
}

VQFileCredentialStore::VQFileCredentialStore (juce::File f)
    : folder (std::move (f))
{
}

juce::File VQFileCredentialStore::fileFor (const juce::String& entry) const
{
    return folder.getChildFile (juce::File::createLegalFileName (entry) + ".credential");
}

juce::String VQFileCredentialStore::read (const juce::String& entry)
{
    const auto file = fileFor (entry);
    return file.existsAsFile() ? file.loadFileAsString() : juce::String();
}

bool VQFileCredentialStore::write (const juce::String& entry, const juce::String& secret)
{
    const auto file = fileFor (entry);
    folder.createDirectory();

    // Created with the final permissions (never readable by others, not even for a moment) and
    // moved over the old file, so a crash leaves the old secret or the new one.
    const auto temp = file.getSiblingFile (file.getFileName() + ".new");
    temp.deleteFile();
    const int fd =
        ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
    {
        VQLog::getInstance().error ("Unable to store the login in " + folder.getFullPathName().quoted());
        return false;
    }
    const auto utf8 = secret.toStdString();
    const bool written = writeAll (fd, utf8.data(), utf8.size()) && ::fsync (fd) == 0;
    ::close (fd);
    if (! written || ::rename (temp.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        temp.deleteFile();
        VQLog::getInstance().error ("Unable to store the login in " + folder.getFullPathName().quoted());
        return false;
    }
    return true;
}

void VQFileCredentialStore::remove (const juce::String& entry)
{
    fileFor (entry).deleteFile();
}
