/*
 * Keeps the processors of up to 16 slots and passes audio through them in slot order. The writer
 * edits `latest` and publishes a copy of it; the audio thread picks up the newest copy in process
 * or beginNote and otherwise works on the one it already holds. Both lists share the processor
 * objects, so a call on a processor through `latest` also reaches the one being rendered.
 */
#include "engine/effects/VQEffectsChain.h"

#include "engine/effects/VQEffectFactory.h"
#include "engine/effects/VQFilterProcessor.h"
#include "engine/effects/VQModulatableProcessorBase.h"
#include "engine/effects/VQOnePoleLowPassFilterProcessor.h"

VQEffectsChain::VQEffectsChain (VQTempoManager& tempo)
    : tempoManager (tempo)
{
}

VQEffectsChain::~VQEffectsChain() = default;

void VQEffectsChain::rebuild (const std::vector<std::shared_ptr<VQEffectSetting>>& settings)
{
    Stages next;
    for (size_t i = 0; i < (size_t) maxEffects; ++i)
    {
        // The loop runs over slots, not settings: with 3 settings, slots 3 to 15 become empty, and
        // settings past the sixteenth are not rendered.
        const auto& setting = i < settings.size() ? settings[i] : nullptr;
        if (setting == nullptr)
            continue;

        // A type no processor renders empties its slot: the effect it replaced must stop sounding.
        const auto name = VQEffectFactory::nameFor (setting->getType());
        if (name.isEmpty())
            continue;

        auto& old = latest.processors[i];
        if (old != nullptr && old->getName() == name)
        {
            // The same object goes into the new list while the published one still holds it, so
            // tails and filter state run on across the rebuild.
            old->setEffectSetting (setting);
            next.processors[i] = old;
        }
        else if (auto created = VQEffectFactory::create (setting, tempoManager))
        {
            // Before the first prepare there is no rate to give; prepare later reaches this
            // processor through `latest`.
            if (prepared)
                created->prepareToPlay (sampleRate, blockSize);
            next.processors[i] = std::move (created);
        }

        if (next.processors[i] != nullptr)
            next.processors[i]->setDisableWhenNotInUse (disableEffectsWhenNotInUse);
    }

    // Counts filled slots, not the highest one: slots 0 and 5 give 2, so loops over the list still
    // have to visit all 16.
    for (const auto& p : next.processors)
        next.activeCount += p != nullptr ? 1 : 0;
    latest = std::move (next);
    publishLatest();
}

void VQEffectsChain::publishLatest()
{
    // Copies the shared pointers, not the processors. The writer can then go on changing `latest`
    // without touching the list the audio thread reads.
    published.publish (std::make_unique<const Stages> (latest));
}

void VQEffectsChain::prepare (double newSampleRate, int newBlockSize, int newNumChannels, bool force)
{
    if (! force && prepared && juce::exactlyEqual (newSampleRate, sampleRate) && newBlockSize == blockSize &&
        newNumChannels == numChannels)
        return;

    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    numChannels = 2;
    prepared = true;
    // Nothing needs publishing here, as the published list points to these same processors.
    for (const auto& p : latest.processors)
        if (p != nullptr)
            p->prepareToPlay (sampleRate, blockSize);
}

void VQEffectsChain::deleteProcessors()
{
    // Publishes an empty list, whose activeCount of 0 makes process return early and leave the
    // signal as it is.
    latest = {};
    publishLatest();
}

void VQEffectsChain::setDisableEffectsWhenNotInUse (bool shouldDisable)
{
    disableEffectsWhenNotInUse = shouldDisable;
    for (const auto& p : latest.processors)
        if (p != nullptr)
            p->setDisableWhenNotInUse (shouldDisable);
}

VQModulatableProcessorBase* VQEffectsChain::getProcessor (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, maxEffects) ? latest.processors[(size_t) index].get() : nullptr;
}

void VQEffectsChain::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                              const VQModulationData* modulation, int groupIndex, const int* tags,
                              int tagCount) noexcept
{
    const auto* stages = published.adopt();
    if (stages == nullptr || stages->activeCount == 0 || buffer.getNumSamples() <= 0)
        return;

    // A groupIndex of -1 gives instrument scope, 2 gives group scope for group 2. The tag count is
    // dropped when there is no tag array, so it can't describe a null pointer.
    VQEffectScope scope{ (int) (groupIndex < 0 ? BindingLevel::instrument : BindingLevel::group), groupIndex, -1, tags,
                         tags != nullptr ? tagCount : 0 };
    for (int i = 0; i < maxEffects; ++i)
    {
        if (auto* p = stages->processors[(size_t) i].get())
        {
            // The slot number, so empty slots don't shift the modulation targets: with slots 0 and
            // 2 filled, the second processor is effect 2.
            scope.effectIndex = i;
            p->processWithModulation (buffer, midi, modulation, scope);
        }
    }
}

void VQEffectsChain::reset() noexcept
{
    // Works on the list already held; a newer build waits for the next process or beginNote.
    if (const auto* stages = published.current())
        for (const auto& p : stages->processors)
            if (p != nullptr)
                p->reset();
}

void VQEffectsChain::beginNote() noexcept
{
    if (const auto* stages = published.adopt())
    {
        for (const auto& p : stages->processors)
        {
            if (p != nullptr)
            {
                // Settings are taken over here, ahead of applyVelocityToFilter:
                // VQFilterProcessor::adoptSettings writes the setting's cutoff and resonance over
                // a note's own.
                p->reset();
                p->adoptPendingSettings();
            }
        }
    }
}

void VQEffectsChain::applyVelocityToFilter (int effectIndex, BindingParameter parameter,
                                            const VQVelocityFilterTables::BindingResponse& binding,
                                            double velocity) noexcept
{
    // Reads the held list without adopting, so after beginNote the values land on the processors
    // it has just reset.
    const auto* stages = published.current();
    if (stages == nullptr || ! juce::isPositiveAndBelow (effectIndex, maxEffects))
        return;
    auto* processor = stages->processors[(size_t) effectIndex].get();

    using Tables = VQVelocityFilterTables;
    // A cast of a null pointer gives null, so an empty slot falls through both branches. Each
    // filter kind has its own cutoff curve and its own upper limit.
    if (auto* filter = dynamic_cast<VQFilterProcessor*> (processor))
    {
        if (parameter == BindingParameter::fxFilterFrequency)
            filter->setNoteCutoff ((float) Tables::cutoffHz (Tables::FilterKind::stateVariable, binding, velocity,
                                                             filter->getMaxCutoff()));
        else if (parameter == BindingParameter::fxFilterResonance)
            filter->setNoteResonance ((float) Tables::resonance (binding, velocity));
    }
    else if (auto* onePole = dynamic_cast<VQOnePoleLowPassFilterProcessor*> (processor))
    {
        // The one-pole branch takes the cutoff alone; a resonance binding changes nothing here.
        if (parameter == BindingParameter::fxFilterFrequency)
            onePole->setNoteCutoff ((float) Tables::cutoffHz (Tables::FilterKind::onePoleLowpass, binding, velocity,
                                                              onePole->getMaxCutoff()));
    }
}
