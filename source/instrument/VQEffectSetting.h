#pragma once
#include <juce_data_structures/juce_data_structures.h>

class VQSamplePathResolver;

// The effect-type codes of the `effect` element. The codes are shared with the effect processors
// and the effects chain; 5 (the output limiter) and 15 (the EQ's notch design) have no type text.
enum class EffectType : int
{
    none = 0,
    chorus = 1,
    convolution = 2,
    delay = 3,
    gain = 4,
    limiter = 5,
    lowpass = 6,
    onePoleLowpass = 7,
    bandpass = 8,
    highpass = 9,
    phaser = 10,
    reverb = 11,
    waveFolder = 12,
    waveShaper = 13,
    eq = 14,
    eqNotch = 15,
    pitchShift = 16
};

// The code of a `type` text, compared exactly (letter case included); EffectType::none for any
// text that names no effect.
[[nodiscard]] EffectType parseEffectType (const juce::String& text);

// One `effect` element read into typed fields, with defaults for the parameters its type uses and
// the element leaves out. Listens to its element and tells its own listeners of every attribute
// change, so processors never read the tree. Always held by std::shared_ptr: the list that owns
// the element's model object and every processor rendering it share it.
//
// Message thread: construction, tree callbacks, listener calls. The parameters are plain values
// for message-thread readers; a processor copies what it needs when effectSettingChanged arrives.
class VQEffectSetting final : private juce::ValueTree::Listener
{
public:
    // Exactly this value marks a float parameter the element has not set.
    static constexpr float unset = -1.0f;

    // Members named after their attributes; levels and gains are linear.
    struct Parameters
    {
        EffectType type = EffectType::none;
        juce::String irFile; // full path of an existing file, else empty
        bool enabled = true;
        float frequency = unset, resonance = unset, level = unset, threshold = unset, release = unset, damping = unset,
              roomSize = unset, wetLevel = unset, mix = unset, modDepth = unset, modRate = unset,
              centerFrequency = unset, feedback = unset, delayTime = unset, stereoOffset = unset;
        bool delayTimeFormat = false; // true: delayTime is a musical division
        float drive = unset, outputLevel = unset, driveBoost = unset;
        bool highQuality = true;
        float gain = unset, q = unset, pitchShift = unset;
    };

    class Listener // called on the thread that wrote the element, normally the message thread
    {
    public:
        virtual ~Listener() = default;
        virtual void effectSettingChanged (VQEffectSetting&) {}
    };

    VQEffectSetting (const VQSamplePathResolver& pathResolver, juce::ValueTree element);
    ~VQEffectSetting() override;

    // Applies every attribute in the element's attribute order, then fills the per-type defaults.
    // The order matters: a gain effect's `level` is decibels only once `type` has been read.
    void readAllProperties();
    // Parses one attribute into its member; an absent attribute (a void value) reads as 0, false
    // or empty, never as a default.
    void applyProperty (const juce::Identifier& name, const juce::var& value);

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    [[nodiscard]] const Parameters& getParameters() const noexcept { return parameters; }
    [[nodiscard]] EffectType getType() const noexcept { return parameters.type; }
    [[nodiscard]] const juce::ValueTree& getTree() const noexcept { return effectElement; }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void fillTypeDefaults();
    void callListeners();

    juce::ListenerList<Listener> listeners;
    const VQSamplePathResolver& paths;
    juce::ValueTree effectElement;
    Parameters parameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQEffectSetting)
};
