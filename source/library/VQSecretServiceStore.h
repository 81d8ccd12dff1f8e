#pragma once
#include "library/VQCredentialStore.h"

// Secrets in the desktop session's keyring through the Secret Service (libsecret), under the
// attribute "entry" of this program's own schema. Only made when a keyring answers: without a
// session bus nothing is tried (the library would otherwise start one).
class VQSecretServiceStore final : public VQCredentialStore
{
public:
    [[nodiscard]] static std::unique_ptr<VQCredentialStore> createIfAnswering();

    [[nodiscard]] juce::String read (const juce::String& entry) override;
    bool write (const juce::String& entry, const juce::String& secret) override;
    void remove (const juce::String& entry) override;

private:
    VQSecretServiceStore() = default;
};
