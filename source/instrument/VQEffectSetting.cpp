/*
 * Reads an `effect` element into typed parameters and keeps them in step with it. The constructor
 * applies the attributes one by one, fills the defaults of the effect's type and only then starts
 * to listen; from there on a changed attribute passes through the same applyProperty and is then
 * announced to the listeners. Two kinds of table drive the work: one maps attribute names to float
 * members, the others list the defaults per type. The value `unset` links them, since a default
 * goes only where no attribute left a value.
 */
#include "instrument/VQEffectSetting.h"

#include "foundation/VQIdentifiers.h"
#include "foundation/VQValueText.h"
#include "instrument/VQSamplePathResolver.h"

#include <span>

namespace
{
using P = VQEffectSetting::Parameters;
using FloatMember = float P::*;

// Ties an attribute name to the member it fills, so a further plain number needs one row in the
// table and no new branch in applyProperty.
struct FloatAttribute
{
    // A reference, not a copy: the identifier must outlive the table.
    const juce::Identifier& name;
    FloatMember member;
};

// Attributes read as plain numbers; `level` has rules of its own.
std::span<const FloatAttribute> floatAttributes()
{
    // Built on the first call and kept for the rest of the run, so the returned span stays valid.
    static const FloatAttribute table[]{
        { VQIds::frequency, &P::frequency },
        { VQIds::resonance, &P::resonance },
        { VQIds::threshold, &P::threshold },
        { VQIds::release, &P::release },
        { VQIds::damping, &P::damping },
        { VQIds::roomSize, &P::roomSize },
        { VQIds::wetLevel, &P::wetLevel },
        { VQIds::mix, &P::mix },
        { VQIds::modDepth, &P::modDepth },
        { VQIds::modRate, &P::modRate },
        { VQIds::centerFrequency, &P::centerFrequency },
        { VQIds::feedback, &P::feedback },
        { VQIds::delayTime, &P::delayTime },
        { VQIds::stereoOffset, &P::stereoOffset },
        { VQIds::drive, &P::drive },
        { VQIds::outputLevel, &P::outputLevel },
        { VQIds::driveBoost, &P::driveBoost },
        { VQIds::gain, &P::gain },
        { VQIds::q, &P::q },
        { VQIds::pitchShift, &P::pitchShift },
    };
    return table;
}

// One default of one effect type: the member and the value it gets if the element left it out.
struct TypeDefault
{
    FloatMember member;
    float value;
};

// 1/√2, the Q at which a second-order low-pass or high-pass has no peak at its corner.
constexpr float inverseSqrtTwo = 0.70710677f;

// Filled in this order, each only while its member is still unset.
constexpr TypeDefault chorusDefaults[]{ { &P::mix, 0.5f }, { &P::modDepth, 0.2f }, { &P::modRate, 0.2f } };
constexpr TypeDefault convolutionDefaults[]{ { &P::mix, 0.5f } };
constexpr TypeDefault delayDefaults[]{
    { &P::wetLevel, 0.5f }, { &P::delayTime, 0.5f }, { &P::stereoOffset, -0.02f }, { &P::feedback, 0.5f }
};
// Linear like the other levels: 0.5 is about -6 dB.
constexpr TypeDefault gainDefaults[]{ { &P::level, 0.5f } };
constexpr TypeDefault lowpassDefaults[]{ { &P::frequency, 22000.0f }, { &P::resonance, inverseSqrtTwo } };
constexpr TypeDefault bandpassDefaults[]{ { &P::frequency, 3000.0f }, { &P::resonance, inverseSqrtTwo } };
constexpr TypeDefault highpassDefaults[]{ { &P::frequency, 60.0f }, { &P::resonance, inverseSqrtTwo } };
constexpr TypeDefault phaserDefaults[]{ { &P::mix, 0.8f },
                                        { &P::modDepth, 0.2f },
                                        { &P::modRate, 0.2f },
                                        { &P::centerFrequency, 400.0f },
                                        { &P::feedback, 0.7f } };
constexpr TypeDefault reverbDefaults[]{ { &P::damping, 0.3f }, { &P::roomSize, 0.7f }, { &P::wetLevel, 0.0f } };
constexpr TypeDefault waveFolderDefaults[]{ { &P::drive, 1.0f }, { &P::threshold, 0.25f } };
constexpr TypeDefault waveShaperDefaults[]{ { &P::drive, 1.0f }, { &P::outputLevel, 0.1f }, { &P::driveBoost, 0.0f } };
// A linear gain of 0: by default the band is a deep notch at `frequency`.
constexpr TypeDefault eqDefaults[]{ { &P::gain, 0.0f }, { &P::frequency, 22040.0f }, { &P::q, inverseSqrtTwo } };
constexpr TypeDefault pitchShiftDefaults[]{ { &P::pitchShift, 0.0f }, { &P::mix, 1.0f } };

// The spans point at constants of this file, so they stay valid after the return.
std::span<const TypeDefault> defaultsFor (EffectType type)
{
    switch (type)
    {
        case EffectType::chorus:
            return chorusDefaults;
        case EffectType::convolution:
            return convolutionDefaults;
        case EffectType::delay:
            return delayDefaults;
        case EffectType::gain:
            return gainDefaults;
        case EffectType::lowpass:
            return lowpassDefaults;
        case EffectType::bandpass:
            return bandpassDefaults;
        case EffectType::highpass:
            return highpassDefaults;
        case EffectType::phaser:
            return phaserDefaults;
        case EffectType::reverb:
            return reverbDefaults;
        case EffectType::waveFolder:
            return waveFolderDefaults;
        case EffectType::waveShaper:
            return waveShaperDefaults;
        case EffectType::eq:
            return eqDefaults;
        case EffectType::pitchShift:
            return pitchShiftDefaults;
        // These types have no defaults, so their missing parameters stay at `unset` and a reader
        // meets -1. They are listed instead of using a `default` label, which lets compilers warn
        // when a new type is not handled.
        case EffectType::none:
        case EffectType::limiter:
        case EffectType::onePoleLowpass:
        case EffectType::eqNotch:
            break;
    }
    return {};
}

// A gain effect's level is always decibels, whatever the letter case of its "dB" suffix.
float gainEffectLevel (const juce::String& text)
{
    // The cut ignores case and text without a suffix passes whole, so "-6", "-6db" and "-6dB" all
    // reach the converter as "-6dB".
    return (float) VQValueText::decibelTextToGain (text.upToFirstOccurrenceOf ("dB", false, true) + "dB");
}
} // namespace

// Several texts can share a code: "lowpass" and "lowpass_4pl" both give lowpass, "notch" and
// "peak" both give eq. Code that must tell such a pair apart has to look at the element's text.
EffectType parseEffectType (const juce::String& text)
{
    struct Name
    {
        const char* text;
        EffectType type;
    };
    static constexpr Name names[] = {
        { "chorus", EffectType::chorus },
        { "convolution", EffectType::convolution },
        { "delay", EffectType::delay },
        { "gain", EffectType::gain },
        { "lowpass", EffectType::lowpass },
        { "lowpass_4pl", EffectType::lowpass },
        { "lowpass_1pl", EffectType::onePoleLowpass },
        { "bandpass", EffectType::bandpass },
        { "highpass", EffectType::highpass },
        { "phaser", EffectType::phaser },
        { "reverb", EffectType::reverb },
        { "wave_folder", EffectType::waveFolder },
        { "wave_shaper", EffectType::waveShaper },
        { "notch", EffectType::eq },
        { "peak", EffectType::eq },
        { "pitch_shift", EffectType::pitchShift },
    };
    for (const auto& n : names)
        if (text == n.text)
            return n.type;
    return EffectType::none;
}

// The resolver is kept by reference and used again whenever `irFile` changes, so it must outlive
// this object.
VQEffectSetting::VQEffectSetting (const VQSamplePathResolver& pathResolver, juce::ValueTree element)
    : paths (pathResolver)
    , effectElement (std::move (element))
{
    readAllProperties();
    effectElement.addListener (this);
}

VQEffectSetting::~VQEffectSetting()
{
    effectElement.removeListener (this);
}

void VQEffectSetting::readAllProperties()
{
    // Nothing is reset first. On a second call a member whose attribute has gone keeps its last
    // value, and a default filled in earlier counts as set.
    for (int i = 0; i < effectElement.getNumProperties(); ++i)
    {
        const auto property = effectElement.getPropertyName (i);
        applyProperty (property, effectElement.getProperty (property));
    }
    // Must follow the loop: the type has to be known to choose the list, and every attribute read
    // to see what is missing.
    fillTypeDefaults();
}

void VQEffectSetting::applyProperty (const juce::Identifier& name, const juce::var& value)
{
    if (name == VQIds::type)
    {
        parameters.type = parseEffectType (value.toString());
    }
    else if (name == VQIds::enabled)
    {
        parameters.enabled = static_cast<bool> (value);
    }
    else if (name == VQIds::irFile)
    {
        const auto text = value.toString().replaceCharacter ('\\', '/');
        // Empty text clears the file without asking the resolver.
        parameters.irFile = text.isEmpty() ? juce::String() : paths.resolveSamplePath (text);
    }
    else if (name == VQIds::level)
    {
        // Uses the type as it stands at this moment. A later change of `type` does not convert a
        // level that was already read.
        parameters.level = parameters.type == EffectType::gain
                               ? gainEffectLevel (value.toString())
                               : (float) VQValueText::decibelTextToGain (value.toString());
    }
    else if (name == VQIds::delayTimeFormat)
    {
        // Exactly this text turns it on; any other, or none, turns it off.
        parameters.delayTimeFormat = value.toString() == "musical_time";
    }
    else if (name == VQIds::highQuality)
    {
        parameters.highQuality = static_cast<bool> (value);
    }
    else
    {
        // A name missing from the table too is ignored and changes no parameter.
        for (const auto& attribute : floatAttributes())
        {
            if (name == attribute.name)
            {
                parameters.*attribute.member = static_cast<float> (value);
                return;
            }
        }
    }
}

void VQEffectSetting::fillTypeDefaults()
{
    // A lowpass with `frequency` 800 and no `resonance` keeps 800 and gets 0.7071. The comparison
    // is exact, so another negative value, such as a `stereoOffset` of -0.02, counts as set.
    for (const auto& d : defaultsFor (parameters.type))
        if (juce::exactlyEqual (parameters.*d.member, unset))
            parameters.*d.member = d.value;
}

void VQEffectSetting::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A ValueTree also reports changes in its descendants; those are not attributes of this
    // effect.
    if (tree != effectElement)
        return;
    applyProperty (property, effectElement.getProperty (property));
    // Called after the member is written, so a listener already reads the new value. It also runs
    // for attributes that applyProperty ignores.
    callListeners();
}

void VQEffectSetting::callListeners()
{
    listeners.call ([this] (Listener& l) { l.effectSettingChanged (*this); });
}
