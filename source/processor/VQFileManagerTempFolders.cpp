/*
 * Walks the database's rows of temporary directories, deletes the folders whose lifetime has run
 * out and drops the rows that no longer lead to one. A row goes when its folder is gone or is not
 * one of ours, so a folder that could not be deleted keeps its row.
 */
#include "processor/VQFileManager.h"

#include "foundation/VQFolders.h"
#include "foundation/VQLog.h"
#include "processor/VQAudioProcessor.h"

void VQFileManager::cleanUpTempFolders()
{
    auto& log = VQLog::getInstance();
    auto& database = processor.getDatabase();
    log.info ("Cleaning up the temp folder");
    const auto tempFolder = getTempFolder();

    for (const auto& row : database.getTempDirectories())
    {
        const auto now = juce::Time::currentTimeMillis();
        // An empty or relative path becomes an empty File, which does not exist: nothing is
        // deleted and the row is dropped below.
        const auto folder =
            row.path.isNotEmpty() && juce::File::isAbsolutePath (row.path) ? juce::File (row.path) : juce::File();
        // The table is shared by every instance and outlives program versions: a row is no licence
        // to delete anything but an extraction of ours.
        const bool isOurs = folder.isAChildOf (tempFolder) && ! folder.isSymbolicLink();
        if (folder.exists() && ! isOurs)
        {
            log.warning ("Not deleting " + row.path + ": it lies outside the program's temporary folder.");
            (void) database.removeTempDirectory (row.tempDirectoryId);
            continue;
        }

        if (row.createdAt < now - tempFolderLifetimeMs)
        {
            log.info ("About to delete the temporary directory: " + row.path);
            if (folder.exists() && ! folder.deleteRecursively())
                log.error ("Unable to delete the directory: " + row.path);
        }
        // Asked of the disk again after the deletion, so a failed one is retried on the next call.
        if (folder.exists())
            continue;

        log.info ("The temporary directory " + row.path + " no longer exists. Removing record from database.");
        (void) database.removeTempDirectory (row.tempDirectoryId);
    }
}
