#include "library/VQDatabaseInternals.h"

#include "foundation/VQFolders.h"

namespace
{
constexpr int batchMaxWrites = 400;     // a batch commits after this many entries ...
constexpr juce::uint32 batchMaxMs = 40; // ... or this long, so searches and other instances get in
} // namespace

//==============================================================================
VQDatabase::VQDatabase (std::function<juce::File()> root, Options options)
    : libraryRoot (std::move (root))
    , databaseFile (options.databaseFile != juce::File() ? options.databaseFile
                                                         : getAppDataFolder().getChildFile (databaseFileName))
    , busyTimeoutMs (options.busyTimeoutMs)
{
    open();
}

VQDatabase::VQDatabase (std::function<juce::File()> root)
    : VQDatabase (std::move (root), Options{})
{
}

VQDatabase::VQDatabase (std::function<juce::File()> root, const juce::File& file)
    : VQDatabase (std::move (root), Options{ file })
{
}

VQDatabase::~VQDatabase()
{
    // A running rebuild stops at its next entry; the thread is never killed.
    stopRequested = true;
    jobThread.signalThreadShouldExit();
    jobThread.notify();
    jobThread.waitForThreadToExit (-1);
    jobThread.clearQueue();

    {
        const juce::ScopedLock waitForRebuild (searchIndexLock);
    }
    {
        const juce::ScopedLock sl (storageLock);
        storage.reset();
    }
    masterReference.clear();
}

bool VQDatabase::open()
{
    const juce::ScopedLock sl (storageLock);
    if (opened)
        return true;

    storage = makeSampleLibraryStorage (databaseFile);
    try
    {
        storage->open (busyTimeoutMs);
    }
    catch (const std::exception& e)
    {
        VQLog::getInstance().error ("Unable to open the library database " + databaseFile.getFullPathName().quoted() +
                                    ": " + juce::String (e.what()) + "; working without it");
        storage.reset();
    }
    catch (...)
    {
        VQLog::getInstance().error ("Unable to open the library database " + databaseFile.getFullPathName().quoted() +
                                    "; working without it");
        storage.reset();
    }
    opened = true;
    return true;
}

bool VQDatabase::isOpen() const
{
    const juce::ScopedLock sl (storageLock);
    return storage != nullptr;
}

void VQDatabase::logStorageError (const juce::String& text)
{
    VQLog::getInstance().log (VQLog::warningLevel, "SQLite error: " + (text.isNotEmpty() ? text : "Unknown exception"));
}

void VQDatabase::notifyOnMessageThread (std::function<void (Listener&)> call)
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
    {
        listeners.call (call);
        return;
    }

    juce::MessageManager::getInstance();
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<VQDatabase> (this), call]
        {
            if (auto* database = weak.get())
                database->listeners.call (call);
        });
}

//==============================================================================
// Batches: one transaction for many writes of one thread, committed in pieces.

void VQDatabase::beginBatch()
{
    presetKeysLoaded = false;
    batchWrites = 0;
    batchStartMs = juce::Time::getMillisecondCounter();
    batchInTransaction = false;
    if (storage == nullptr)
        return;

    try
    {
        storage->beginTransaction();
        batchInTransaction = true;
    }
    catch (const SQLite::Exception& e)
    {
        // Without a transaction every write commits by itself: slower, the same rows.
        logStorageError (juce::String::fromUTF8 (e.what()));
    }
}

void VQDatabase::commitBatch()
{
    if (! batchInTransaction || storage == nullptr)
        return;

    batchInTransaction = false;
    try
    {
        storage->commitTransaction();
    }
    catch (const SQLite::Exception& e)
    {
        logStorageError (juce::String::fromUTF8 (e.what()));
        storage->rollbackTransaction();
    }
}

void VQDatabase::batchCheckpoint()
{
    // Called by the batch's own thread between entries, holding the lock through its batch.
    if (batchOwner != juce::Thread::getCurrentThreadId())
        return;
    if (++batchWrites < batchMaxWrites && juce::Time::getMillisecondCounter() - batchStartMs < batchMaxMs)
        return;

    commitBatch();
    const auto depth = batchDepth;
    batchOwner = {};
    batchDepth = 0;
    // Lets waiting operations of other threads in (searches, other writers). A caller that wraps
    // the scan in the storage lock keeps it held, and then nothing waits here anyway.
    storageLock.exit();
    juce::Thread::sleep (1);
    storageLock.enter();
    batchOwner = juce::Thread::getCurrentThreadId();
    batchDepth = depth;
    beginBatch();
}
