// The download side of the store client: the link request, the framework's download task and its
// reports, and the hand-over of a finished archive to the installation. Message thread, except
// progress() and finished(), which run on the download task's thread and only post.
#include "library/VQOnlineManager.h"

#include "foundation/VQLog.h"
#include "foundation/VQPlatformFolders.h"

#include <cstdio>

namespace
{
constexpr const char* sharedContainerName = "group.Vantelmorrick";
constexpr int maximumNameAttempts = 100;

// A new, empty "temp_<hex>.zip" in the system's temporary folder. Created exclusively, so a name
// somebody else holds is never taken; an empty File when no name could be created.
juce::File createDownloadFile()
{
    thread_local juce::Random random;
    const auto folder = VQPlatformFolders::getTempRoot();
    folder.createDirectory();
    for (int attempt = 0; attempt < maximumNameAttempts; ++attempt)
    {
        const auto candidate =
            folder.getChildFile ("temp_" + juce::String::toHexString ((juce::uint32) random.nextInt()) + ".zip");
        if (auto* created = std::fopen (candidate.getFullPathName().toRawUTF8(), "wx"))
        {
            std::fclose (created);
            return candidate;
        }
    }
    return {};
}

// The last path segment of a link, without its query and with URL escapes removed.
juce::String linkFileName (const juce::String& link)
{
    const auto path = link.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    return juce::URL::removeEscapeChars (path.fromLastOccurrenceOf ("/", false, false));
}
} // namespace

void VQOnlineManager::requestDownloadUrl (const juce::String& productId, bool isUpdate)
{
    // The id comes from the catalogue: escaped, it stays one path segment.
    const auto url = makeApiUrl ("/api/products/" + juce::URL::addEscapeChars (productId, false) + "/download-url")
                         .withParameter ("k", makeRequestKey());
    sendApiRequest (url, false, false,
                    [this, productId, isUpdate] (bool success, int status, const juce::String& body,
                                                 const juce::String& message, const juce::StringPairArray&)
                    { handleDownloadUrlResponse (productId, isUpdate, success, status, body, message); });
}

void VQOnlineManager::handleDownloadUrlResponse (const juce::String& productId, bool isUpdate, bool success, int status,
                                                 const juce::String& body, const juce::String& errorMessage)
{
    if (! success || status != 200)
    {
        notifyDownloadFinished (false, productId,
                                "Unable to find a download URL for this sample library. " + errorMessage);
        return;
    }

    const auto json = juce::JSON::parse (body);
    if (json.getDynamicObject() == nullptr)
    {
        notifyDownloadFinished (false, productId, "Unable to parse a download URL for this sample library. ");
        return;
    }

    const auto link = json.getProperty ("url", {}).toString();
    if (link.isEmpty())
    {
        notifyDownloadFinished (false, productId, "Unable to find a download URL for this sample library. ");
        return;
    }

    startDownload (productId, isUpdate, link);
}

void VQOnlineManager::startDownload (const juce::String& productId, bool isUpdate, const juce::String& link)
{
    auto owned = std::make_unique<DownloadRecord>();
    owned->libraryArchiveFile = sampleLibraryFolder().getChildFile (linkFileName (link));
    owned->productId = productId;
    owned->downloadFile = createDownloadFile();
    owned->isUpdate = isUpdate;
    auto* record = owned.get();
    {
        const juce::ScopedLock sl (downloadLock);
        downloadRecords.add (owned.release());
    }

    std::unique_ptr<juce::URL::DownloadTask> task;
    if (record->downloadFile != juce::File())
        task = juce::URL (link).downloadToFile (record->downloadFile, juce::URL::DownloadTaskOptions()
                                                                          .withSharedContainer (sharedContainerName)
                                                                          .withListener (this)
                                                                          .withUsePost (false));

    const juce::ScopedLock sl (downloadLock);
    if (task != nullptr)
    {
        // The task's thread may report before this: its reports find no record until now.
        record->task = std::move (task);
        return;
    }

    // No task means no report would ever come (the file could not be opened, or no connection
    // was made): the dialog waiting for this download hears the failure now.
    const auto why = record->downloadFile == juce::File() ? "No temporary file could be created."
                                                          : "The connection could not be opened.";
    record->downloadFile.deleteFile();
    downloadRecords.removeObject (record);
    notifyDownloadFinished (false, productId, juce::String ("Unable to download the file. ") + why);
}

void VQOnlineManager::progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    const juce::ScopedLock sl (downloadLock);
    if (const auto* record = findDownloadRecord (task, task->getTargetLocation()))
    {
        const auto fraction = downloadProgressFraction (bytesDownloaded, totalLength);
        postToMessageThread (
            [productId = record->productId, fraction] (VQOnlineManager& self)
            {
                if (! self.detached)
                    self.listeners.call ([&] (Listener& l) { l.downloadProgress (productId, fraction); });
            });
    }
}

VQOnlineManager::DownloadRecord* VQOnlineManager::findDownloadRecord (const juce::URL::DownloadTask* task,
                                                                      const juce::File& target) const
{
    for (auto* record : downloadRecords)
        if (record->task.get() == task ||
            record->downloadFile.getFullPathName().equalsIgnoreCase (target.getFullPathName()))
            return record;
    return nullptr;
}

double VQOnlineManager::downloadProgressFraction (juce::int64 bytesDownloaded, juce::int64 totalLength) noexcept
{
    // A total of 0 says nothing about the size: reported as unknown, like a missing one.
    if (totalLength == 0)
        return -1.0;
    return (double) bytesDownloaded / (double) totalLength;
}

void VQOnlineManager::finished (juce::URL::DownloadTask* task, bool success)
{
    postToMessageThread ([task, success, target = task->getTargetLocation()] (VQOnlineManager& self)
                         { self.handleDownloadFinished (task, success, target); });
}

void VQOnlineManager::handleDownloadFinished (juce::URL::DownloadTask* task, bool success, const juce::File& target)
{
    if (detached)
        return; // the destructor ends the download and removes its file

    const juce::ScopedLock sl (downloadLock);
    auto* record = findDownloadRecord (task, target);
    if (record == nullptr)
    {
        VQLog::getInstance().error ("Unable to find information about the download that just finished.");
        return;
    }

    // The task reports success for any reply it could read to the end, an error page included.
    const auto status = record->task != nullptr ? record->task->statusCode() : 0;
    if (success && (status < 200 || status >= 300))
        success = false;

    if (success)
        installDownload (*record);
    else
        notifyDownloadFinished (false, record->productId,
                                "Unable to download the file. Status code: " + juce::String (status));

    record->downloadFile.deleteRecursively();
    downloadRecords.removeObject (record);
}

void VQOnlineManager::notifyDownloadFinished (bool success, const juce::String& productId, const juce::String& message)
{
    if (! detached)
        listeners.call ([&] (Listener& l) { l.downloadFinished (success, productId, message); });
}

void VQOnlineManager::destroyDownloadRecords()
{
    // Destroying a task waits for its thread, which may be waiting for downloadLock in progress():
    // the records leave the array under the lock and are destroyed outside it.
    juce::OwnedArray<DownloadRecord> leaving;
    {
        const juce::ScopedLock sl (downloadLock);
        leaving.swapWith (downloadRecords);
    }
    for (auto* record : leaving)
    {
        record->task.reset();
        record->downloadFile.deleteFile();
    }
}
