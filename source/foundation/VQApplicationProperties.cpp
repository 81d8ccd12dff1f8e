/*
 * Keeps two property sets on one settings file and chains them, so a key missing from the user
 * settings is looked up in the common ones. getUserSettings opens both through openFiles on first
 * use. The delayed save, the save on request and the save at destruction go through saveOrWarn,
 * which logs a failed write.
 */
#include "foundation/VQApplicationProperties.h"

#include "foundation/VQFolders.h"
#include "foundation/VQLog.h"

namespace
{
bool saveOrWarn (juce::PropertiesFile& file, const char* whatHappensNext)
{
    if (file.saveIfNeeded())
        return true;

    VQLog::getInstance().warning ("Cannot save the settings file " + file.getFile().getFullPathName().quoted() + "; " +
                                  whatHappensNext);
    return false;
}

// The framework's properties file, saying so when a save fails instead of dropping the result.
class VQSettingsFile final : public juce::PropertiesFile
{
public:
    using PropertiesFile::PropertiesFile;

    // The framework's destructor saves too but discards the result, so the save is tried here
    // first, while a failure can still be logged.
    ~VQSettingsFile() override { saveOrWarn (*this, "its unsaved changes are lost"); }

private:
    // The delayed save after a change.
    void timerCallback() override
    {
        saveOrWarn (*this, "the changes stay in memory and are saved with the next change");
    }
};
} // namespace

VQApplicationProperties::VQApplicationProperties (const juce::String& fileName)
    : settingsFile (getAppDataFolder().getChildFile (fileName))
    , options (makeOptions())
{
}

VQApplicationProperties::~VQApplicationProperties()
{
    // The user settings hold a plain pointer to the common ones as their fallback, so they go
    // first. Left to member order, the common settings would be destroyed first.
    userSettings.reset();
    commonSettings.reset();
}

juce::PropertiesFile::Options VQApplicationProperties::makeOptions()
{
    juce::PropertiesFile::Options o;
    // The name, suffix and folder entries serve the framework's default path; openFiles passes an
    // explicit file, so they do not decide where it lies.
    o.applicationName = "Vantelmorrick";
    o.filenameSuffix = "xml";
    o.folderName = "Quorvanty/Vantelmorrick";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = true;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

juce::PropertiesFile* VQApplicationProperties::getUserSettings()
{
    if (userSettings == nullptr)
        openFiles();
    return userSettings.get();
}

void VQApplicationProperties::openFiles()
{
    // Both on the one file: the common settings only answer keys the user settings lack.
    auto o = options;
    // Each set is tested on its own, so a repeated call keeps the existing objects and the
    // pointers already handed out.
    if (userSettings == nullptr)
    {
        o.commonToAllUsers = false;
        userSettings = std::make_unique<VQSettingsFile> (settingsFile, o);
    }
    if (commonSettings == nullptr)
    {
        o.commonToAllUsers = true;
        commonSettings = std::make_unique<VQSettingsFile> (settingsFile, o);
    }

    // Keeps a reader that holds this lock from looking up a key while the fallback changes.
    const juce::ScopedLock sl (userSettings->getLock());
    userSettings->setFallbackPropertySet (commonSettings.get());
}

bool VQApplicationProperties::saveIfNeeded()
{
    constexpr auto next = "the changes stay in memory and are saved with the next change";
    // A set that was never opened has nothing to write and counts as saved.
    return (userSettings == nullptr || saveOrWarn (*userSettings, next)) &&
           (commonSettings == nullptr || saveOrWarn (*commonSettings, next));
}
