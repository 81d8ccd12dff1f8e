#pragma once
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// The program's diagnostic log: one-line, time-stamped messages in a dated text file in the
// application-data folder "Vantelmorrick" (see getProductAppDataFolder). Nothing is shown to the user.
//
//     VQLog::getInstance().warning ("Cannot open " + file.getFullPathName().quoted() + "; ...");
//     VQLog::getInstance().log (VQLog::errorLevel, "...");
//
// Any thread may log, except the audio thread (a line is a file append). Lines from several threads
// are serialised by the log's own lock and each is written whole before log() returns, so an error
// reported by a loader thread just before a crash is on disk. The process-wide instance lives until
// the process ends: every processor instance in a host shares it and none may end it.
class VQLog
{
public:
    enum Level : int
    {
        debugLevel = 100,   // state traces; below every threshold the program sets
        infoLevel = 200,    // progress; written when detailed logging is on
        warningLevel = 300, // caught errors; written by default
        errorLevel = 400    // errors and milestones that must always appear
    };

    // The process-wide log, created on first use in the product's application-data folder.
    // Creating it deletes this program's logs that are more than seven days old.
    [[nodiscard]] static VQLog& getInstance();

    // A log of its own in the given folder (tools and tests); the process-wide one is getInstance().
    explicit VQLog (const juce::File& logFolder);
    ~VQLog();

    // Writes the line when level >= the minimum level. A call below the minimum costs one load.
    void log (int level, const juce::String& message);
    void debug (const juce::String& message) { log (debugLevel, message); }
    void info (const juce::String& message) { log (infoLevel, message); }
    void warning (const juce::String& message) { log (warningLevel, message); }
    void error (const juce::String& message) { log (errorLevel, message); }

    // 300 at start; the processor sets 200 while detailed logging is on.
    void setMinimumLevel (int level) noexcept { minimumLevel.store (level, std::memory_order_relaxed); }
    [[nodiscard]] int getMinimumLevel() const noexcept { return minimumLevel.load (std::memory_order_relaxed); }

    [[nodiscard]] const juce::File& getLogFile() const noexcept { return logFile; }

private:
    void deleteOldLogs();

    const juce::File logFile;
    std::atomic<int> minimumLevel{ warningLevel };
    juce::CriticalSection lock; // guards writer and isShutDown
    std::unique_ptr<juce::FileLogger> writer;
    bool isShutDown = false;

    JUCE_DECLARE_NON_COPYABLE (VQLog)
};
