#pragma once
#include <juce_core/juce_core.h>

// What the program asks of the user's desktop: show a folder in the file browser, point at a path
// and move files to the trash. The file manager owns one; tests replace it so that nothing opens
// a window or touches the user's trash. Message thread.
class VQDesktop
{
public:
    virtual ~VQDesktop() = default;

    // Opens the folder in the desktop's file browser (xdg-open). The path goes to the opener as
    // one argument, never through a shell. False when the opener cannot be started.
    virtual bool openFolder (const juce::File& folder);
    // Shows where the path is: its nearest existing parent folder, opened as above.
    virtual bool revealPath (const juce::File& path);
    // Moves the file or folder into the user's trash ($XDG_DATA_HOME/Trash, created when missing),
    // with the record the desktop needs to restore it. A path that does not exist counts as moved.
    virtual bool moveToTrash (const juce::File& item);

private:
    std::unique_ptr<juce::ChildProcess> opener; // the last one started; finished ones are reaped
};
