/*
 * Feeds the phaser unit from two sources, the effect's setting and the block's modulation, and
 * calls it only when a value really changes. Limited setting values wait in atomics; adoptSettings
 * copies them to adopted, the base for modulation, and to current, which mirrors what the phaser
 * holds. applyModulation moves current alone, so adopted still tells whether the setting itself
 * has changed. Both run before processRange within a sub-block.
 */
#include "engine/effects/VQPhaserProcessor.h"

namespace
{
// Exact comparison is enough because the values compared have been through the unit's limits,
// which also replace NaN; a NaN would never equal itself and would force an update each time.
bool operator== (const VQPhaserUnit::Parameters& a, const VQPhaserUnit::Parameters& b) noexcept
{
    return juce::exactlyEqual (a.modRate, b.modRate) && juce::exactlyEqual (a.modDepth, b.modDepth) &&
           juce::exactlyEqual (a.centerFrequency, b.centerFrequency) && juce::exactlyEqual (a.feedback, b.feedback) &&
           juce::exactlyEqual (a.mix, b.mix);
}
} // namespace

VQPhaserProcessor::VQPhaserProcessor (std::shared_ptr<VQEffectSetting> effectSetting)
{
    // Fills the atomics through updateFromSetting, so it must come before settingValues is read.
    setEffectSetting (std::move (effectSetting));
    adopted = current = settingValues();
    phaser.setParameters (current);
}

VQPhaserProcessor::~VQPhaserProcessor() = default;

void VQPhaserProcessor::prepareToPlay (double sampleRate, int maxBlockSize) noexcept
{
    phaser.prepare (sampleRate, maxBlockSize, channelCount);
    adoptSettings(); // no block runs now
}

void VQPhaserProcessor::reset() noexcept
{
    phaser.reset();
}

bool VQPhaserProcessor::hasModulation (const VQModulationData& modulation, const VQEffectScope& scope) const noexcept
{
    return isAnyModulated (modulation, scope,
                           { BindingParameter::fxMix, BindingParameter::fxModDepth, BindingParameter::fxModRate,
                             BindingParameter::fxCenterFrequency, BindingParameter::fxFeedback });
}

void VQPhaserProcessor::updateFromSetting (const VQEffectSetting::Parameters& p)
{
    const auto l = VQPhaserUnit::limited ({ p.modRate, p.modDepth, p.centerFrequency, p.feedback, p.mix });
    modRate.store (l.modRate);
    modDepth.store (l.modDepth);
    centerFrequency.store (l.centerFrequency);
    feedback.store (l.feedback);
    mix.store (l.mix);
}

bool VQPhaserProcessor::storeParameter (BindingParameter parameter, float value) noexcept
{
    using P = BindingParameter;
    // Starts from all five stored values so that the limits can be applied to a whole set; only
    // the addressed one changes. A feedback of 1.4, for example, is stored as 1.
    auto p = VQPhaserUnit::Parameters{ modRate.load(), modDepth.load(), centerFrequency.load(), feedback.load(),
                                       mix.load() };
    if (parameter == P::fxModRate)
        p.modRate = value;
    else if (parameter == P::fxModDepth)
        p.modDepth = value;
    else if (parameter == P::fxCenterFrequency)
        p.centerFrequency = value;
    else if (parameter == P::fxFeedback)
        p.feedback = value;
    else if (parameter == P::fxMix)
        p.mix = value;
    else
        return false;
    const auto l = VQPhaserUnit::limited (p);
    modRate.store (l.modRate);
    modDepth.store (l.modDepth);
    centerFrequency.store (l.centerFrequency);
    feedback.store (l.feedback);
    mix.store (l.mix);
    return true;
}

VQPhaserUnit::Parameters VQPhaserProcessor::settingValues() const noexcept
{
    return { modRate.load(), modDepth.load(), centerFrequency.load(), feedback.load(), mix.load() };
}

void VQPhaserProcessor::adoptSettings() noexcept
{
    const auto values = settingValues();
    // Compared with adopted, not current: otherwise a raised version with unchanged values would
    // discard the modulation in effect. Feedback settings of 1.2 and then 1.5 both limit to 1, so
    // the second pushes nothing.
    if (values == adopted)
        return; // the phaser keeps what it has, modulated values included
    adopted = current = values;
    phaser.setParameters (current);
}

void VQPhaserProcessor::applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept
{
    struct Field
    {
        BindingParameter parameter;
        float VQPhaserUnit::Parameters::*member;
    };
    // Pairs each binding parameter with its field. The same five appear in hasModulation and
    // storeParameter, so a new parameter has to be added in all three.
    static constexpr Field fields[] = { { BindingParameter::fxMix, &VQPhaserUnit::Parameters::mix },
                                        { BindingParameter::fxModDepth, &VQPhaserUnit::Parameters::modDepth },
                                        { BindingParameter::fxModRate, &VQPhaserUnit::Parameters::modRate },
                                        { BindingParameter::fxCenterFrequency,
                                          &VQPhaserUnit::Parameters::centerFrequency },
                                        { BindingParameter::fxFeedback, &VQPhaserUnit::Parameters::feedback } };
    auto next = current;
    // Each value is computed from adopted, so modulation does not accumulate over sub-blocks. Only
    // a result that differs from the setting value is taken; other fields keep what the phaser
    // has. With mix adopted at 0.8, a result of 0.6 becomes the new mix.
    for (const auto& f : fields)
        if (const auto v = modulatedValue (records, scope, f.parameter, adopted.*f.member);
            ! juce::exactlyEqual (v, adopted.*f.member))
            next.*f.member = v;
    // Limited before the comparison, so modulation that moves only beyond a limit does not update
    // the phaser again.
    next = VQPhaserUnit::limited (next);
    if (! (next == current))
    {
        current = next;
        phaser.setParameters (current);
    }
}

void VQPhaserProcessor::processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    phaser.process (buffer, start, count);
}
