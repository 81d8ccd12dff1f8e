#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "foundation/VQApplicationProperties.h"
#include "foundation/VQSingleInstance.h"

#include <memory>

namespace juce
{
class StandaloneFilterWindow;
}

// The standalone program: the framework's standalone window around the processor, with its own
// settings file, one running instance (a second launch hands its files over and ends), the saved
// processor state dropped at every start, and the files named on the command line opened.
// Everything here runs on the message thread.
class VQApplication final : public juce::JUCEApplication
{
public:
    VQApplication();
    ~VQApplication() override;

    const juce::String getApplicationName() override { return "Vantelmorrick"; }
    const juce::String getApplicationVersion() override;
    // The single-instance check is VQSingleInstance's: the framework's own would end a second launch
    // on Linux without handing its files over, and its lock ignores VQ_APPDATA_DIR.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    juce::StandaloneFilterWindow* createWindow();

    // Opens a command-line argument in the window's processor: true when it names an existing
    // bundle, preset, library or zip, whether or not it then opens.
    bool openFile (const juce::String& text);

    // The file an argument names, resolved against folder, when it passes the command line's test:
    // quotes at either end removed, one of the accepted extensions in any letter case, something
    // there. Otherwise an empty File.
    [[nodiscard]] static juce::File fileForArgument (const juce::String& text, const juce::File& folder);

private:
    VQApplicationProperties settings{ "VantelmorrickStandalone.xml" };
    std::unique_ptr<VQSingleInstance> singleInstance;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQApplication)
};
