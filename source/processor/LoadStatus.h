#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <deque>

// One line for the loading dialog: a sample that loaded, one that did not, a rejected document.
struct LoadMessage
{
    juce::String text;
    bool isError = false;
};

// How far the current preset load has come, and the lines the loading dialog shows. The file manager
// owns one for its whole life.
//
// Threads: the file manager writes it on the message thread and its sample jobs on the loader
// thread; the audio thread reads `loading` at the top of every block; the dialog and the timers read
// the rest on the message thread. Every field that crosses threads is an atomic. The message queue
// has its own lock, held only to add, take or clear one line. `presetLoaded` is a juce::Value and,
// like every Value, belongs to the message thread.
class LoadStatus
{
public:
    enum State
    {
        idle = 0,            // nothing loaded, or the last document was rejected
        loadingPreset = 1,   // the document is being turned into the model
        loadFailed = 5,      // the preset file could not be opened or read
        loadingSamples = 11, // sample jobs are queued
        complete = 12
    };

    enum LibraryFolderIssue
    {
        noIssue = 0,
        libraryFolderMissing = 2,
        noLibraryFolderConfigured = 3
    };

    LoadStatus();

    // Message thread: back to the state of a new instance (loadReason 1).
    void reset();
    // The load has finished: state 12, progress 1, not loading, not yet verified.
    void markComplete();
    // Loader thread: one more sample is in; queues "<name>: OK".
    void sampleLoaded (const juce::String& name);

    // Any thread.
    void addMessage (LoadMessage message);
    void clearMessages();
    // The oldest line, removed; an empty, non-error line when there is none.
    [[nodiscard]] LoadMessage takeNextMessage();
    [[nodiscard]] int getNumMessages() const;

    juce::Value presetLoaded; // bool; true from an accepted document until reset()
    std::atomic<int> libraryFolderIssue{ noIssue };
    std::atomic<int> state{ idle };
    std::atomic<bool> verified{ false };
    std::atomic<bool> verifiedWithEditor{ false };
    std::atomic<bool> sampleFolderWasMissing{ false };
    std::atomic<bool> stopRequested{ false }; // set while a load is being stopped; jobs return at once
    std::atomic<int> totalSamples{ 0 };
    std::atomic<int> loadedSamples{ 0 };
    std::atomic<double> progress{ 0.0 }; // loadedSamples / totalSamples
    // 1 after reset(); 2 an automatic load (host state, starter library); 3 a load the user asked
    // for; 4 a file from the standalone's command line. Other values are kept as given.
    std::atomic<int> loadReason{ 1 };
    std::atomic<bool> loading{ false }; // the audio thread renders silence while true

private:
    mutable juce::CriticalSection messageLock;
    std::deque<LoadMessage> messages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadStatus)
};
