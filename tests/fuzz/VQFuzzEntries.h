#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// One entry per reader of outside input, shared by the libFuzzer targets (tools/fuzz) and the test
// suite, which replays every corpus file under tests/fuzz/corpus/<name>/ through its entry. Each
// takes any bytes and returns false only when a property that must hold for every input failed; a
// crash, hang or sanitizer report is a fault as well. Call from the message thread.
namespace VQFuzz
{
struct Target
{
    const char* name; // also the corpus folder's name
    bool (*entry) (const std::uint8_t* data, std::size_t size);
};

[[nodiscard]] const std::vector<Target>& targets();
[[nodiscard]] const Target* findTarget (const char* name);

// A preset file, through the checked reader, the host-state form and the engine's whole load.
bool presetDocument (const std::uint8_t* data, std::size_t size);
// The bytes a host hands to setStateInformation.
bool hostState (const std::uint8_t* data, std::size_t size);
// Sample files opened, read through and their loop points taken, as a zone does.
bool wavFile (const std::uint8_t* data, std::size_t size);
bool aiffFile (const std::uint8_t* data, std::size_t size);
bool flacFile (const std::uint8_t* data, std::size_t size);
// Scale and keyboard-mapping files; every note's pitch must stay finite.
bool scaleFile (const std::uint8_t* data, std::size_t size);
bool keyboardMappingFile (const std::uint8_t* data, std::size_t size);
// A standard MIDI file as vqtool render reads it and cuts it into blocks.
bool midiFile (const std::uint8_t* data, std::size_t size);
} // namespace VQFuzz
