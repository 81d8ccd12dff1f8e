#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include "instrument/VQBindingCodes.h"
#include "instrument/VQValueTranslation.h"

#include <array>

class VQInstrument;

// What a `binding` element says, as codes and numbers. Only parsing writes these.
struct VQBindingFields
{
    static constexpr int maxTags = 128;

    // Indices are -1 when the element gives none.
    bool enabled = true;
    BindingLevel level = BindingLevel::none;
    BindingType type = BindingType::none;
    int busIndex = -1, bindingIndex = -1, colorIndex = -1, controlIndex = -1, effectIndex = -1, groupIndex = -1,
        noteIndex = -1, stateIndex = -1, modulatorIndex = -1;
    BindingParameter parameter = BindingParameter::none;
    float modAmount = 0.0f; // -1..1
    float factor = 1.0f;    // applied to the value before translation
    juce::String identifier;
    int identifierTag = -1; // the tag `identifier` named when parsed, -1 when none

    // Note-sequence settings.
    juce::String seqPlayerIdentifier; // the sequence's name when no note triggers it
    bool seqFollowGlobalTempo = true;
    int seqIndex = -1;
    float seqPlaybackRate = 1.0f; // 0.001..8096
    SeqLoopMode seqLoopMode = SeqLoopMode::once;
    int seqTransposeWithRootNote = -1; // negative: off, seqTranspose applies instead
    int seqTranspose = 0;
    float seqTrackMidiInputVelocity = 1.0f;
    SeqTriggerBehavior seqTriggerBehavior = SeqTriggerBehavior::midiKey;
    ModBehavior modBehavior = ModBehavior::replace;

    // Tags addressed, in attribute order; the first numTags entries count.
    std::array<int, maxTags> tagIndices{};
    int numTags = 0;

    VQValueTranslation translation;
};

// The parsed form of one `binding` element: what fires it, where its value goes and how the value
// is translated on the way. The binding application, the modulator bank and the note sequences
// read the public fields; only parsing writes them.
//
// Parsing runs on the thread that owns the preset tree (the message thread): it may create `tag`
// elements for tag names the instrument does not know yet. An attached record (setTree) re-parses
// itself whenever its element changes. Copies carry every field, refer to the same element and do
// not listen to it; translate() only reads, so a copy may be used on another thread.
class VQBinding final : public VQBindingFields, private juce::ValueTree::Listener
{
public:
    // Unparsed: indices -1, nothing addressed. Parse before any other use.
    explicit VQBinding (VQInstrument& owner);
    VQBinding (const VQBinding& other);
    VQBinding& operator= (const VQBinding& other);
    ~VQBinding() override;

    // For records that live on: takes the element, parses it and follows its changes.
    void setTree (juce::ValueTree bindingElement);
    // For a single firing: takes the element and parses it without listening.
    void parse (juce::ValueTree bindingElement);
    // Reads the held element again.
    void parse();

    // The value for the target: value x factor, reversed and translated (see VQValueTranslation).
    [[nodiscard]] juce::var translate (double value, double minimum, double maximum) const;

    [[nodiscard]] const juce::ValueTree& getElement() const noexcept { return element; }
    [[nodiscard]] bool isListening() const noexcept { return listening; }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void stopListening();
    void readTags (const juce::String& text);

    VQInstrument* owner;
    juce::ValueTree element;
    bool listening = false;

    JUCE_LEAK_DETECTOR (VQBinding)
};
