/*
 * Turns an envelope's properties into a level, one sample at a time. Settings are stored in
 * atomics and followed by a raised settingsVersion; applySettings() notices the new number and
 * copies the whole set into the generator. advance() then draws a sample and keeps it for
 * getOutput(), which scales it by modAmount. Times, sustain and curves therefore wait for the next
 * applySettings(), while a new modAmount counts at the next getOutput().
 */
#include "engine/modulation/VQEnvelopeModulator.h"

#include "foundation/VQIdentifiers.h"

VQEnvelopeModulator::VQEnvelopeModulator (VQInstrument& model, juce::ValueTree element)
    : VQModulator (model, VQIds::envelope, 0.0, 1.0)
{
    initialise (std::move (element));
    // appliedVersion starts at 0 and settingsVersion at 1, so this first call always fills the
    // generator before advance() draws from it.
    applySettings();
    advance();
}

std::vector<juce::Identifier> VQEnvelopeModulator::getPropertyNames() const
{
    return { VQIds::attack,    VQIds::attackCurve, VQIds::decay,   VQIds::decayCurve,
             VQIds::modAmount, VQIds::sustain,     VQIds::release, VQIds::releaseCurve };
}

void VQEnvelopeModulator::readProperty (const juce::Identifier& property)
{
    if (property == VQIds::attack)
        attackSeconds.store (readFloat (property, 0.0f));
    else if (property == VQIds::decay)
        decaySeconds.store (readFloat (property, 0.0f));
    else if (property == VQIds::release)
        releaseSeconds.store (readFloat (property, 0.5f));
    else if (property == VQIds::sustain)
        sustainLevel.store (juce::jlimit (0.0f, 1.0f, readFloat (property, 1.0f)));
    else if (property == VQIds::attackCurve)
        attackCurve.store (readFloat (property, -100.0f));
    else if (property == VQIds::decayCurve)
        decayCurve.store (readFloat (property, 100.0f));
    else if (property == VQIds::releaseCurve)
        releaseCurve.store (readFloat (property, 100.0f));
    else if (property == VQIds::modAmount)
        modAmount.store (clampAmount (readFloat (property, 1.0f)));
    else
        return;
    // Must follow the store: the raised version is what tells the audio thread that the new value
    // is there to read.
    changed();
}

void VQEnvelopeModulator::prepare (double rate)
{
    sampleRate.store (rate);
    changed();
}

void VQEnvelopeModulator::applySettings() noexcept
{
    // The acquire pairs with the release in changed(), so the values stored before this version
    // are visible below. The version is read before the values: a store that lands during the copy
    // raises it again afterwards, and the next call copies once more.
    const auto version = settingsVersion.load (std::memory_order_acquire);
    if (version == appliedVersion)
        return;
    appliedVersion = version;

    const auto seconds = [] (const std::atomic<float>& s) { return s.load (std::memory_order_relaxed); };
    generator.attackTime = seconds (attackSeconds);
    generator.decayTime = seconds (decaySeconds);
    generator.releaseTime = seconds (releaseSeconds);
    generator.sustainLevel = sustainLevel.load (std::memory_order_relaxed);
    generator.attackCurve = attackCurve.load (std::memory_order_relaxed);
    generator.decayCurve = decayCurve.load (std::memory_order_relaxed);
    generator.releaseCurve = releaseCurve.load (std::memory_order_relaxed);
    generator.sampleRate = sampleRate.load (std::memory_order_relaxed);
    generator.updateTimes(); // also makes the curves the ones the segments use
}

void VQEnvelopeModulator::reset() noexcept
{
    // Idle at level 0 without a release.
    const auto releaseTime = generator.releaseTime;
    // The generator's own field is changed, not the atomic, so the setting itself is untouched.
    generator.releaseTime = 0.0f;
    generator.noteOff();
    // Has to be put back here: the version has not changed, so applySettings() would not restore
    // it and later notes would end without their release.
    generator.releaseTime = releaseTime;
    // Refreshes value, or getOutput() would go on returning the level from before the reset.
    advance();
}

float VQEnvelopeModulator::advance() noexcept
{
    value = generator.getNextSample();
    return value;
}

void VQEnvelopeModulator::setSettingNow (BindingParameter parameter, float newValue) noexcept
{
    using P = BindingParameter;
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wswitch-enum") // only the envelope's own settings
    switch (parameter)
    {
        case P::envAttack:
            attackSeconds.store (newValue);
            break;
        case P::envAttackCurve:
            attackCurve.store (newValue);
            break;
        case P::envDecay:
            decaySeconds.store (newValue);
            break;
        case P::envDecayCurve:
            decayCurve.store (newValue);
            break;
        case P::envRelease:
            releaseSeconds.store (newValue);
            break;
        case P::envReleaseCurve:
            releaseCurve.store (newValue);
            break;
        case P::envSustain:
            // Sustain is limited to 0..1 as in readProperty(), so 1.3 is stored as 1; times and
            // curves are stored as given.
            sustainLevel.store (juce::jlimit (0.0f, 1.0f, newValue));
            break;
        case P::modAmount:
            modAmount.store (clampAmount (newValue));
            break;
        default:
            // A parameter that is not the envelope's leaves the version alone, so the generator is
            // not set up again for nothing.
            return;
    }
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    changed();
}
