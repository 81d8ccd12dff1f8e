#pragma once
#include <atomic>
#include <memory>
#include <vector>

// The group values a binding fired by MIDI moves from the audio thread at once: `modVolume` as a
// linear gain, `groupPan` as -1..1 and `groupTuning` in semitones, -36..36. The group reads them again from its element
// when the queued tree write arrives, so both writers end on the same value.
struct VQGroupLiveValues
{
    std::atomic<float> modVolume{ 1.0f };
    std::atomic<float> pan{ 0.0f };
    std::atomic<float> tuning{ 0.0f };
};

// Every group in element order with its tags, as bindings address groups. Published whole by the
// instrument whenever groups come, go or change their tags; the values stay alive while a block
// still reads a list whose group has gone.
struct VQGroupTargets
{
    struct Entry
    {
        std::shared_ptr<VQGroupLiveValues> values;
        std::vector<int> tags;
    };
    std::vector<Entry> groups;
};
