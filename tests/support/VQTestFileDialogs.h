#pragma once
#include "foundation/VQDesktop.h"
#include "processor/VQFileDialogs.h"
#include "processor/VQFileManager.h"

#include <vector>

// Stands in for the editor's dialogs: records what was asked and keeps the answer callbacks for
// the test to call.
struct VQRecordingDialogs final : VQFileDialogs
{
    void askYesNo (const juce::String& text, const juce::String& yes, const juce::String& no,
                   std::function<void (bool)> answer) override
    {
        questions.add (text + "|" + yes + "|" + no);
        answers.push_back (std::move (answer));
    }
    void chooseLibraryPreset (const juce::Array<juce::URL>& presets, const juce::URL& canonicalUrl) override
    {
        offeredPresets = presets;
        offeredCanonicalUrl = juce::URL (canonicalUrl);
    }
    void chooseProductLibrary (const std::vector<VQDatabaseSampleLibrary>& libraries) override
    {
        offeredLibraries = libraries;
    }

    juce::StringArray questions;
    std::vector<std::function<void (bool)>> answers;
    juce::Array<juce::URL> offeredPresets;
    juce::URL offeredCanonicalUrl;
    std::vector<VQDatabaseSampleLibrary> offeredLibraries;
};

// A desktop whose trash is a folder of the test's and that opens no window.
struct VQTestDesktop final : VQDesktop
{
    explicit VQTestDesktop (const juce::File& trashFolder)
        : trash (trashFolder)
    {
    }
    bool openFolder (const juce::File& folder) override
    {
        opened.add (folder.getFullPathName());
        return true;
    }
    bool revealPath (const juce::File& path) override
    {
        revealed.add (path.getFullPathName());
        return true;
    }
    bool moveToTrash (const juce::File& item) override
    {
        trashed.add (item.getFullPathName());
        if (refuseTrash)
            return false;
        return ! item.exists() || (trash.createDirectory() &&
                                   item.moveFileTo (trash.getNonexistentChildFile (item.getFileName(), {}, false)));
    }

    juce::File trash;
    bool refuseTrash = false;
    juce::StringArray opened, revealed, trashed;
};

// Gives the file manager a test desktop whose trash is the folder; returns it.
inline VQTestDesktop& VQUseTestDesktop (VQFileManager& files, const juce::File& trash)
{
    auto desktop = std::make_unique<VQTestDesktop> (trash);
    auto& kept = *desktop;
    files.setDesktop (std::move (desktop));
    return kept;
}
