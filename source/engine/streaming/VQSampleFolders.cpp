/*
 * Three folders sit behind one lock, so the loading thread can read them while the message thread
 * changes them. The base folder alone also goes into the state tree: its setter writes it at once
 * on the message thread and otherwise posts an update that does so later.
 */
#include "engine/streaming/VQSampleFolders.h"

#include "foundation/VQIdentifiers.h"

// Until a preset is set, relative paths resolve against the working directory; the other two
// folders stay empty, which means unset.
VQSampleFolders::VQSampleFolders()
    : presetFolder (juce::File::getCurrentWorkingDirectory())
{
}

VQSampleFolders::~VQSampleFolders()
{
    cancelPendingUpdate();
}

void VQSampleFolders::setStateTree (juce::ValueTree stateRoot)
{
    JUCE_ASSERT_MESSAGE_THREAD
    stateTree = std::move (stateRoot);
}

void VQSampleFolders::setPresetFolder (const juce::File& folder)
{
    const juce::ScopedLock sl (lock);
    presetFolder = folder;
}

void VQSampleFolders::setPresetFileFolder (const juce::File& folder)
{
    const juce::ScopedLock sl (lock);
    presetFileFolder = folder;
}

void VQSampleFolders::setSampleBaseFolder (const juce::File& folder)
{
    {
        const juce::ScopedLock sl (lock);
        sampleBaseFolder = folder;
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // The write below covers any update still queued.
        cancelPendingUpdate();
        writeSamplePath();
    }
    else
    {
        triggerAsyncUpdate(); // coalesces: the message thread writes the newest folder
    }
}

juce::File VQSampleFolders::getPresetFolder() const
{
    const juce::ScopedLock sl (lock);
    return presetFolder;
}

juce::File VQSampleFolders::getSampleBaseFolder() const
{
    const juce::ScopedLock sl (lock);
    return sampleBaseFolder;
}

juce::File VQSampleFolders::getPresetFileFolder() const
{
    const juce::ScopedLock sl (lock);
    return presetFileFolder;
}

void VQSampleFolders::flushTreeWrite()
{
    handleUpdateNowIfNeeded();
}

void VQSampleFolders::handleAsyncUpdate()
{
    writeSamplePath();
}

void VQSampleFolders::writeSamplePath()
{
    if (! stateTree.isValid())
        return;

    // Read at write time, so several posted changes end as one write of the latest folder. An
    // empty folder leaves the recorded path as it is.
    const auto folder = getSampleBaseFolder();
    if (folder != juce::File())
        stateTree.setProperty (VQIds::sysSamplePath, folder.getFullPathName(), nullptr);
}
