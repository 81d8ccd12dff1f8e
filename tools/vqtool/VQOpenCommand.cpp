// vqtool open: opens a file the way a user's drop does, without a window, and reports the outcome.
#include "VQHostSession.h"
#include "VQToolCommands.h"

#include "processor/VQFileManager.h"

#include <iostream>
#include <optional>

namespace
{
// Returns 2, so a script can tell a wrong command line from a file that failed to open, which
// gives 1.
int usageError (const juce::String& problem)
{
    std::cerr << "vqtool open: " << problem << "\nusage: vqtool open PATH [--install yes|no]\n";
    return 2;
}
} // namespace

int runOpenCommand (const juce::StringArray& args)
{
    juce::String path;
    bool install = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--install")
        {
            // When --install comes last, the index is past the end and StringArray yields an empty
            // string, which the check below rejects.
            const auto value = args[++i];
            if (value != "yes" && value != "no")
                return usageError ("--install takes yes or no");
            install = value == "yes";
        }
        else if (arg.startsWith ("--") || path.isNotEmpty())
            return usageError ("unexpected argument '" + arg + "'");
        else
            path = arg;
    }
    if (path.isEmpty())
        return usageError ("no file given");

    // Relative paths mean the working directory, as on a command line.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    const VQHostSession::Settings settings;
    // The body may capture the locals by reference because run returns only after the body has.
    return VQHostSession::run (
        [&]
        {
            std::unique_ptr<VQAudioProcessor> processor;
            std::optional<FileOpenResult> opened; // FileOpenResult is copied by construction only
            VQHostSession::callOnMessageThread (
                [&]
                {
                    processor = VQHostSession::createProcessor (settings);
                    opened.emplace (processor->getFileManager().openFile (juce::URL (file), install, false, 3));
                });
            // Already filled in, since callOnMessageThread waits for its function to finish.
            const auto& result = *opened;

            // If nothing was loaded there is no load to wait for, so the wait of up to 600000 ms
            // is skipped; finished is then true, and result.loaded alone makes the outcome a
            // failure.
            const bool finished = ! result.loaded || VQHostSession::waitForLoad (*processor, settings, 10 * 60 * 1000);
            VQHostSession::callOnMessageThread (
                [&]
                {
                    auto& files = processor->getFileManager();
                    std::cout << "loaded: " << (result.loaded && finished ? "yes" : "no") << "\n"
                              << "temporary: " << (result.temporary ? "yes" : "no") << "\n"
                              << "url: " << result.url.toString (false) << "\n"
                              << "canonical url: " << result.canonicalUrl.toString (false) << "\n"
                              << "preset: " << files.presetName.toString() << "\n";
                    // Taking a message removes it from the queue, and an empty text marks the end.
                    // This comes after the wait so that messages from the background load are
                    // included.
                    for (auto m = files.loadStatus.takeNextMessage(); m.text.isNotEmpty();
                         m = files.loadStatus.takeNextMessage())
                        std::cout << (m.isError ? "error: " : "message: ") << m.text << "\n";
                    // Destroyed here, on the message thread that created it; left to the end of
                    // the body, it would be destroyed on the host thread. The files reference is
                    // dead from here on.
                    processor.reset();
                });
            return result.loaded && finished ? 0 : 1;
        });
}
