#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

// The live form of one `tag` element: a label that zones, groups and bindings carry, which can be
// switched off, given a volume and a voice limit. Follows its element's attribute changes at once.
// Built, read by name and changed on the message thread; the engine reads the enabled flag, volume
// and voice limit on the audio thread, hence the atomics.
class VQSampleTag final : private juce::ValueTree::Listener
{
public:
    explicit VQSampleTag (juce::ValueTree element);
    ~VQSampleTag() override;

    // Re-reads one attribute, taking its default when the attribute is absent; other names are
    // ignored.
    void readProperty (const juce::Identifier& property);

    [[nodiscard]] const juce::String& getName() const noexcept { return name; }
    [[nodiscard]] const juce::ValueTree& getTree() const noexcept { return tagElement; }

    // Any thread
    [[nodiscard]] bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    [[nodiscard]] float getVolume() const noexcept { return volume.load (std::memory_order_relaxed); }
    // Negative means no limit.
    [[nodiscard]] int getPolyphony() const noexcept { return polyphony.load (std::memory_order_relaxed); }
    // A binding fired by MIDI sets these before its tree write arrives; the write then reads the
    // same value back.
    void setEnabledNow (bool isOn) noexcept { enabled.store (isOn, std::memory_order_relaxed); }
    void setVolumeNow (float gain) noexcept { volume.store (gain, std::memory_order_relaxed); }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::String name;
    std::atomic<bool> enabled{ true };
    std::atomic<float> volume{ 1.0f };
    std::atomic<int> polyphony{ -1 };
    juce::ValueTree tagElement;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQSampleTag)
};
