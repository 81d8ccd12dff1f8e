#include "foundation/VQLog.h"

#include "foundation/VQFolders.h"
#include "foundation/VQVersion.h"

namespace
{
juce::String welcomeText()
{
    return "Vantelmorrick " + juce::String (VQVersion::programVersion);
}
constexpr juce::int64 maximumLogAgeMs = 7 * 24 * 60 * 60 * (juce::int64) 1000;

juce::File chooseLogFile (const juce::File& folder)
{
    const int number = juce::Random::getSystemRandom().nextInt (juce::Range<int> (1, 99999));
    const auto name = "VQLog_" + juce::String (number).paddedLeft ('0', 5) + "_" +
                      juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S") + ".log";
    return folder.getChildFile (name).getNonexistentSibling();
}

juce::String timestamped (const juce::String& message)
{
    const auto now = juce::Time::getCurrentTime();
    return now.formatted ("%Y-%m-%d %H:%M:%S") + "." + juce::String (now.getMilliseconds()).paddedLeft ('0', 3) + ": " +
           message;
}
} // namespace

VQLog& VQLog::getInstance()
{
    // Never destroyed before the process ends, so no host instance can pull it from under another.
    // Its construction must not call getInstance().
    static VQLog instance (getProductAppDataFolder());
    return instance;
}

VQLog::VQLog (const juce::File& logFolder)
    : logFile (chooseLogFile (logFolder))
    // The framework's file logger creates the folder and the file and writes the banner; it
    // appends each line with open, write, close, so the file is complete at every moment.
    , writer (std::make_unique<juce::FileLogger> (logFile, welcomeText(), -1))
{
    deleteOldLogs();
}

VQLog::~VQLog()
{
    const juce::ScopedLock sl (lock);
    writer.reset();
    isShutDown = true;
}

void VQLog::log (int level, const juce::String& message)
{
    if (level < getMinimumLevel())
        return;

    // Time taken under the lock so the file's lines are in time order.
    const juce::ScopedLock sl (lock);
    if (! isShutDown && writer != nullptr)
        writer->logMessage (timestamped (message));
}

void VQLog::deleteOldLogs()
{
    // Only this program's own logs in its own folder: the application-data folders also hold
    // sample libraries and user files, whose names may end in ".log" too.
    const auto now = juce::Time::currentTimeMillis();
    const auto logs = logFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, "VQLog_*.log",
                                                                   juce::File::FollowSymlinks::no);
    debug ("Found " + juce::String (logs.size()) + " log files.");

    for (const auto& old : logs)
    {
        if (old != logFile && now - old.getLastModificationTime().toMilliseconds() > maximumLogAgeMs)
        {
            debug ("Deleting file " + old.getFullPathName());
            old.deleteFile();
        }
    }
}
