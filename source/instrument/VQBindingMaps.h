#pragma once
#include "instrument/VQBinding.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// A parsed list of bindings, in element order. Records in a published map are never changed.
using BindingList = std::vector<VQBinding>;

// What one accepted `note` element under `midi` does: which keys and events fire its bindings and
// whether those keys are kept from sounding.
struct VQMIDINoteMapping
{
    juce::String uid;
    bool enabled = true;
    bool swallowNotes = false;
    int lowNote = 0;
    int highNote = 127;
    bool reactsToNoteOn = true;
    bool reactsToNoteOff = true;
    BindingList bindings;

    [[nodiscard]] bool covers (int note) const noexcept { return lowNote <= note && note <= highNote; }
};

// The bindings that fire often, parsed once: per MIDI controller, per performance-view control,
// per note mapping, and those of the `velocity` elements.
//
// Built on the message thread and published whole (see VQInstrument::getBindingMaps); the audio
// thread reads a published copy for one block and never sees it change. A change makes a new
// copy; lists the change does not touch are shared between the two.
struct VQBindingMaps
{
    // Counts the maps the instrument built: a write queued against older maps finds its binding
    // gone and is dropped.
    int64_t generation = 0;
    std::unordered_map<int, std::shared_ptr<const BindingList>> controllerBindings;
    std::unordered_map<int, std::shared_ptr<const BindingList>> controlBindings;
    std::vector<std::shared_ptr<const VQMIDINoteMapping>> noteMappings;
    std::shared_ptr<const BindingList> velocityBindings;

    // Any thread: the controller's list, nullptr when none.
    [[nodiscard]] const BindingList* findControllerBindings (int controller) const noexcept
    {
        const auto found = controllerBindings.find (controller);
        return found != controllerBindings.end() ? found->second.get() : nullptr;
    }

    // Whether a mapping that holds the note is enabled, reacts to note-on and swallows. Note-offs
    // are tested the same way, so a swallowed key loses its note-on and its note-off.
    [[nodiscard]] bool shouldSwallowNote (int note) const noexcept
    {
        for (const auto& mapping : noteMappings)
            if (mapping->enabled && mapping->reactsToNoteOn && mapping->swallowNotes && mapping->covers (note))
                return true;
        return false;
    }
};
