/*
 * Runs the standalone program: it settles which process is the running instance, opens the window
 * and passes file arguments to the processor. A second launch sends its arguments to the first and
 * quits; there they arrive in anotherInstanceStarted and take the same openFile path as the
 * arguments at start. The window borrows the settings and the instance callback refers to this
 * object, so shutdown releases them in a fixed order.
 */
#include "processor/VQApplication.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
// The framework's window header expects the modules above first.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "foundation/VQLog.h"
#include "foundation/VQVersion.h"
#include "processor/VQAudioProcessor.h"
#include "processor/VQLibraryAccess.h"

#include <iostream>

namespace
{
constexpr int handOverTimeoutMs = 5000;
constexpr int quitRetryMs = 100;

// The running instance has another working folder: relative paths must be made whole here.
juce::String commandLineForRunningInstance (const juce::StringArray& arguments)
{
    juce::StringArray resolved;
    const auto folder = juce::File::getCurrentWorkingDirectory();
    for (const auto& argument : arguments)
    {
        // Outer quotes go first, since they would otherwise become part of the path; the line
        // after next adds them again where needed.
        const auto text = argument.trimCharactersAtStart ("\"'").trimCharactersAtEnd ("\"'");
        // An absolute path comes through getChildFile as it is. An empty argument stays empty
        // rather than turning into the folder itself.
        const auto path = text.isEmpty() ? text : folder.getChildFile (text).getFullPathName();
        // A path with a space is quoted so that the receiver can split the joined text again:
        // "/m/a b.zip" stays one token.
        resolved.add (path.containsChar (' ') ? path.quoted() : path);
    }
    return resolved.joinIntoString (" ");
}
} // namespace

VQApplication::VQApplication()
{
    // Set before a window, and with it the processor, is created, because the processor can ask
    // for its wrapper type while it is constructed.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
}

VQApplication::~VQApplication()
{
    mainWindow.reset();
}

const juce::String VQApplication::getApplicationVersion()
{
    return VQVersion::programVersion;
}

juce::StandaloneFilterWindow* VQApplication::createWindow()
{
    // The first false leaves ownership of the settings with this object, so the window has to be
    // destroyed before them.
    return new juce::StandaloneFilterWindow (
        getApplicationName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        settings.getUserSettings(), false, {}, nullptr, {}, false);
}

void VQApplication::initialise (const juce::String&)
{
    const auto arguments = getCommandLineParameterArray();

    singleInstance = std::make_unique<VQSingleInstance> (VQSingleInstance::getDefaultFolder());
    const auto role = singleInstance->claim ([this] (const juce::String& text) { anotherInstanceStarted (text); });
    if (role == VQSingleInstance::Role::secondary)
    {
        // Waits up to the time-out for the running instance. A failure is reported on the error
        // stream and through exit code 1, as this process opens no window.
        if (! singleInstance->handOver (commandLineForRunningInstance (arguments), handOverTimeoutMs))
        {
            std::cerr << "Vantelmorrick is already running but did not take the files within "
                      << handOverTimeoutMs / 1000 << " seconds; nothing was opened.\n";
            setApplicationReturnValue (1);
        }
        singleInstance.reset();
        // quit() merely asks the message loop to end, so the return is needed to keep this process
        // from creating a window.
        quit();
        return;
    }
    if (role == VQSingleInstance::Role::alone)
        VQLog::getInstance().warning ("Running without the single-instance check: " + singleInstance->getProblem() +
                                      "; a second launch starts a second program.");

    // The processor starts empty and opens the starter library; a state saved at the last quit
    // would bring back whatever was open then.
    settings.getUserSettings()->removeValue ("filterState");

    // The window's plug-in holder restores "filterState" while it is constructed, so the removal
    // above has to come first.
    mainWindow.reset (createWindow());
    mainWindow->setVisible (true);

    // Stops at the first argument that names an existing file of an accepted kind; the rest are
    // ignored.
    for (const auto& argument : arguments)
        if (openFile (argument))
            break;
}

juce::File VQApplication::fileForArgument (const juce::String& text, const juce::File& folder)
{
    const auto path = text.trimCharactersAtStart ("\"'").trimCharactersAtEnd ("\"'");
    bool accepted = false;
    // The ending is compared without regard to case, so "Kit.ZIP" passes. Options and other text
    // are dropped before the disk is touched.
    for (const auto* extension : { ".vqbundle", ".vqpreset", ".vqlibrary", ".zip" })
        accepted = accepted || path.endsWithIgnoreCase (extension);
    if (! accepted)
        return {};

    const auto file = folder.getChildFile (path);
    // exists() is also true for a folder, so a directory with one of these endings is accepted.
    return file.getFullPathName().isNotEmpty() && file.exists() ? file : juce::File();
}

bool VQApplication::openFile (const juce::String& text)
{
    const auto file = fileForArgument (text, juce::File::getCurrentWorkingDirectory());
    // The result tells whether the text named a usable file, not whether loading it worked; both
    // callers use it to stop their search.
    if (file == juce::File())
        return false;

    if (mainWindow != nullptr)
        if (auto* holder = mainWindow->getPluginHolder())
            if (auto* processor = dynamic_cast<VQAudioProcessor*> (holder->processor.get()))
            {
                auto& files = processor->getFileManager();
                files.getLibraryAccess().openFile (files, juce::URL (file), false, false, 4);
            }
    return true;
}

void VQApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    // The whole text is tried first, so one path is found even if it has unquoted spaces. With two
    // files, such as "/m/a b.zip" /m/c.vqpreset, the joined text names no existing file and the
    // split below takes over.
    if (openFile (commandLine))
        return;

    // Several files from one launch come as one text: the first that opens wins, as at start.
    juce::StringArray arguments;
    // Splits at white space outside quotes. The tokens keep their quotes, which fileForArgument
    // trims.
    arguments.addTokens (commandLine, true);
    for (const auto& argument : arguments)
        if (openFile (argument))
            return;
}

void VQApplication::systemRequestedQuit()
{
    // Saved before dialogs are closed. Each retry passes here again and saves once more.
    if (mainWindow != nullptr)
        mainWindow->getPluginHolder()->savePluginState();

    // A native dialog or menu still open would outlive the window it belongs to: close those first.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        // Cancelled dialogs need the message loop to run before they are gone, so the request is
        // repeated after 100 ms until none is left to cancel. The callback looks the application
        // up afresh, as it may have ended by then.
        juce::Timer::callAfterDelay (quitRetryMs,
                                     []
                                     {
                                         if (auto* app = juce::JUCEApplicationBase::getInstance())
                                             app->systemRequestedQuit();
                                     });
        return;
    }
    quit();
}

void VQApplication::shutdown()
{
    // The window goes first because it uses the settings and may still write to them while
    // closing; saving afterwards catches those values. An instance message arriving in between
    // finds no window, which openFile allows for.
    mainWindow.reset();
    settings.saveIfNeeded();
    singleInstance.reset();
}

juce::JUCEApplicationBase* juce_CreateApplication();
// The framework's start-up code calls this function by name and takes ownership of the object.
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new VQApplication();
}
