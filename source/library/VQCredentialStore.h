#pragma once
#include <juce_core/juce_core.h>

#include <memory>

// The user's protected store for secrets (the store's login token), by entry name. On Linux the
// session keyring (Secret Service) when one answers, else a file per entry in the application-data
// folder that only the user may read (mode 0600). Secrets never go to the settings file or the log.
//
// Calls may block briefly (the keyring is another process); the store client makes them on the
// message thread, as it does the settings writes.
class VQCredentialStore
{
public:
    virtual ~VQCredentialStore() = default;

    // The secret, or an empty text when there is none.
    [[nodiscard]] virtual juce::String read (const juce::String& entry) = 0;
    virtual bool write (const juce::String& entry, const juce::String& secret) = 0;
    virtual void remove (const juce::String& entry) = 0;

    // The keyring when a session keyring answers and the application-data folder is the user's own
    // (an isolated run with VQ_APPDATA_DIR keeps its secrets there too); else the file store.
    [[nodiscard]] static std::unique_ptr<VQCredentialStore> createForUser();
};

// Secrets as files "<entry>.credential" in a folder, created with mode 0600 and replaced whole.
class VQFileCredentialStore final : public VQCredentialStore
{
public:
    explicit VQFileCredentialStore (juce::File folder);

    [[nodiscard]] juce::String read (const juce::String& entry) override;
    bool write (const juce::String& entry, const juce::String& secret) override;
    void remove (const juce::String& entry) override;

    [[nodiscard]] juce::File fileFor (const juce::String& entry) const;

private:
    const juce::File folder;
};
