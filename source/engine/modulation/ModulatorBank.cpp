/*
 * Keeps the modulation sources of one scope, builds them from a value tree and runs them in
 * sub-blocks, adding their bound outputs to a data store. There are two views of the list: build,
 * clear and setTargets change a working list, while publish hands over a snapshot of it together
 * with the store, the target table and the element positions. adopt and startSources take up the
 * newest snapshot; process, releaseSources and setSettingNow work on the one adopted last. A
 * rebuilt or cleared list therefore has no effect on processing until it is published and adopted.
 */
#include "engine/modulation/ModulatorBank.h"

#include "engine/modulation/VQEnvelopeModulator.h"
#include "engine/modulation/VQLFOModulator.h"
#include "engine/modulation/VQMPEModulator.h"
#include "engine/modulation/VQMidiCCModulator.h"
#include "engine/modulation/VQModulationData.h"
#include "engine/modulation/VQModulationTargets.h"
#include "foundation/VQIdentifiers.h"

ModulatorBank::ModulatorBank (const VQLFOWavetables& tables, const int* values, VQInstrument& model)
    : wavetables (tables)
    , controllerValues (values)
    , instrument (model)
{
}

ModulatorBank::~ModulatorBank() = default;

//==============================================================================
std::shared_ptr<VQModulator> ModulatorBank::makeSource (const juce::ValueTree& child) const
{
    if (child.hasType (VQIds::lfo))
        return std::make_shared<VQLFOModulator> (wavetables, instrument, child);
    if (child.hasType (VQIds::envelope))
        return std::make_shared<VQEnvelopeModulator> (instrument, child);
    if (child.hasType (VQIds::midiCC))
        return std::make_shared<VQMidiCCModulator> (controllerValues, instrument, child);
    if (child.hasType (VQIds::mpeTimbre))
        return std::make_shared<VQMPETimbreModulator> (instrument, child);
    if (child.hasType (VQIds::mpePressure))
        return std::make_shared<VQMPEPressureModulator> (instrument, child);
    // An unknown element type gives null, which build skips, so a source's index can differ from
    // its element's position.
    return nullptr;
}

void ModulatorBank::build (const juce::ValueTree& modulatorsElement, double rate, int scope)
{
    sampleRate = (int) rate;
    // Any scope value other than global selects the voice elements.
    const juce::String scopeName (scope == global ? "global" : "voice");

    // The old list stays whole: the audio thread may be running it until the next publish.
    Sources next;
    std::vector<int> positions;
    for (int elementPosition = 0; elementPosition < modulatorsElement.getNumChildren(); ++elementPosition)
    {
        const auto child = modulatorsElement.getChild (elementPosition);
        // An element without a scope property counts as global.
        if (child.getProperty (VQIds::scope, "global").toString() != scopeName)
            continue;

        // Counts the sources taken so far in this scope, not the elements. With a global LFO, a
        // voice envelope and a global envelope, the global bank gets indices 0 and 1 and element
        // positions 0 and 2. Putting a new envelope before an LFO shifts the types, so the sources
        // from there on are made anew wherever the types no longer line up.
        const auto position = next.size();
        if (position < sources.size() && sources[position] != nullptr &&
            child.hasType (sources[position]->getElementType()))
        {
            // Same place, same type: the running source re-reads its element.
            auto& kept = sources[position];
            kept->setTree (child);
            kept->prepare (sampleRate);
            next.push_back (kept);
            positions.push_back (elementPosition);
        }
        else if (auto made = makeSource (child))
        {
            // Only a new source needs the table here; a kept one got it when it was made or from
            // setTargets.
            if (targets != nullptr)
                made->setTargets (targets);
            made->prepare (sampleRate);
            next.push_back (std::move (made));
            positions.push_back (elementPosition);
        }
    }
    sources = std::move (next);
    elementPositions = std::move (positions);
}

const std::shared_ptr<VQModulationData>& ModulatorBank::publish (int numSubBlocks, int capacity)
{
    if (store == nullptr || store->getNumSubBlocks() != numSubBlocks || store->getCapacity() != capacity)
        store = std::make_shared<VQModulationData> (numSubBlocks, capacity);
    collectGarbage();
    // The snapshot holds shared pointers, so sources dropped by a later build or clear live on as
    // long as it does.
    published.publish (std::make_unique<Published> (Published{ sources, store, targets, elementPositions }));
    return store;
}

void ModulatorBank::prepare (int wholeHzSampleRate)
{
    sampleRate = wholeHzSampleRate;
    for (auto& source : sources)
        source->prepare (sampleRate);
}

void ModulatorBank::clear()
{
    sources.clear();
    elementPositions.clear();
}

void ModulatorBank::setTargets (std::shared_ptr<const VQModulationTargets> table)
{
    // The sources get the table before the publish, so the snapshot carries the same one. Without
    // a store nothing has been published yet, and the table waits for the first publish.
    targets = std::move (table);
    for (auto& source : sources)
        source->setTargets (targets);
    if (store != nullptr)
        publish (store->getNumSubBlocks(), store->getCapacity());
}

void ModulatorBank::collectTargets (VQModulationTargets& table) const
{
    for (const auto& source : sources)
        source->collectTargets (table);
}

void ModulatorBank::collectGarbage()
{
    published.collectGarbage();
}

int ModulatorBank::getNumBindings() const noexcept
{
    int total = 0;
    for (const auto& source : sources)
        total += source->getNumBindings();
    return total;
}

// The index counts in the working list, not in the tree; out of range gives null.
VQModulator* ModulatorBank::getModulator (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) sources.size()) ? sources[(size_t) index].get() : nullptr;
}

//==============================================================================
const ModulatorBank::Published* ModulatorBank::adoptPublished() noexcept
{
    const auto* live = published.adopt();
    // The store outlives a publish when its sizes stay; its records count in the table adopted with it.
    if (live != nullptr && live->data != nullptr)
        live->data->useTargets (live->targets.get());
    return live;
}

VQModulationData* ModulatorBank::adopt() noexcept
{
    const auto* live = adoptPublished();
    return live != nullptr ? live->data.get() : nullptr;
}

const std::shared_ptr<VQModulationData>& ModulatorBank::getAdoptedData() const noexcept
{
    // Lets the function return a reference even when no snapshot has been adopted.
    static const std::shared_ptr<VQModulationData> none;
    const auto* live = published.current();
    return live != nullptr ? live->data : none;
}

void ModulatorBank::startSources() noexcept
{
    if (const auto* live = adoptPublished())
        for (const auto& source : live->sources)
        {
            source->applySettings();
            source->start();
        }
}

void ModulatorBank::setSettingNow (int elementPosition, BindingParameter parameter, float value) noexcept
{
    // The position counts the children of both scopes, so one that belongs to the other scope
    // matches nothing here. The two lists have equal length because build appends to them in step.
    if (const auto* live = published.current())
        for (size_t i = 0; i < live->sources.size(); ++i)
            if (live->elementPositions[i] == elementPosition)
                live->sources[i]->setSettingNow (parameter, value);
}

void ModulatorBank::releaseSources() noexcept
{
    // Adopts nothing, so the release reaches the list that is already running rather than one
    // published since.
    if (const auto* live = published.current())
        for (const auto& source : live->sources)
        {
            source->applySettings();
            source->release();
        }
}

void ModulatorBank::process (VQModulationData& data, int startSample, int numSamples) noexcept
{
    const auto* live = published.current();
    if (live == nullptr || numSamples <= 0)
        return;

    for (const auto& source : live->sources)
        source->applySettings();

    constexpr auto subBlockSize = VQModulationData::samplesPerSubBlock;
    const auto end = startSample + numSamples;
    // Cuts the range at sub-block borders. If a sub-block had 32 samples, start 40 and length 50
    // would give pieces of 24 and 26 samples. A negative start drops the samples before 0 but
    // leaves the end where it is.
    for (int position = juce::jmax (0, startSample); position < end;)
    {
        const auto subBlock = position / subBlockSize;
        const auto count = juce::jmin (end, (subBlock + 1) * subBlockSize) - position;

        for (const auto& source : live->sources)
        {
            auto& s = *source;
            // The casts below rely on makeSource pairing each element type with its class, so
            // change both together.
            const auto& type = s.getElementType();
            if (type == VQIds::mpeTimbre)
                static_cast<VQMPEModulator&> (s).setInput ((float) timbre / 16383.0f);
            else if (type == VQIds::mpePressure)
                static_cast<VQMPEModulator&> (s).setInput ((float) pressure / 16383.0f);
            else if (type == VQIds::midiCC)
                static_cast<VQMidiCCModulator&> (s).readController();

            if (const auto* bindings = s.adoptBindings())
            {
                // Numbered in another table only while a new table is on its way to this bank.
                const bool sameNumbers = bindings->targets.get() == data.getTargets();
                for (const auto& b : *bindings)
                {
                    // Read before the source moves on, so the value at the start of the piece
                    // stands for all of it.
                    const auto value = (double) b.binding.translate (s.getOutput(), b.binding.translation.inputMinimum,
                                                                     b.binding.translation.inputMaximum);
                    // A target number means something only in the table it was made from; with
                    // another table the record itself identifies the target.
                    if (sameNumbers)
                        data.add (subBlock, b.target, b.record.modBehavior, value);
                    else
                        data.add (subBlock, b.record, b.record.modBehavior, value);
                }
            }

            // Runs without bindings too, so an unbound source keeps time. The count is at least 1,
            // so skip never gets a negative number.
            s.skip (count - 1);
            s.advance();
        }
        position += count;
    }
}
