#pragma once
#include <juce_core/juce_core.h>

#include "foundation/VQSnapshotSlot.h"

#include <array>
#include <memory>

namespace Tunings
{
struct Scale;
struct KeyboardMapping;
} // namespace Tunings

// The instrument's microtuning: a Scala scale (.scl), a Scala keyboard mapping (.kbm) and the
// frequency of MIDI note 69, turned into the fractional note number each MIDI note sounds at.
//
// Loads and resets run on the message thread (preset loading, the tuning menu, dropped files).
// Each builds a complete note table there and publishes it whole; getAdjustedNote runs on the
// audio thread and adopts the newest table without locks, allocation or frees. Until the first
// scale, mapping or reference frequency other than 440 Hz is accepted, notes pass through
// untouched; only resetToDefault returns to that state.
class GlobalTuning
{
public:
    GlobalTuning();
    ~GlobalTuning();

    // Message thread.
    void resetToDefault();
    void resetScale();
    void resetKeyboardMapping();

    // Message thread. A failure carries the tuning library's text and has already been logged as a
    // warning after "readSCLUrl() error: ", "readKBMFile() error: " or "setA69Frequency() error: ";
    // callers show it, they need not log it again.
    // A scale that fails leaves 12-tone equal temperament in force; a mapping that fails leaves
    // the previous mapping (and its file) in force. Frequencies outside 50..1000 Hz are ignored.
    juce::Result readSCLUrl (const juce::URL& url);
    juce::Result readKBMFile (const juce::URL& url);
    juce::Result setA69Frequency (float frequencyHz);

    // Message thread: what the host state saves. The URLs are empty when no file is in force.
    [[nodiscard]] const juce::URL& getSclUrl() const noexcept { return sclUrl; }
    [[nodiscard]] const juce::URL& getKbmUrl() const noexcept { return kbmUrl; }
    [[nodiscard]] float getA69Frequency() const noexcept { return a69Frequency; }
    [[nodiscard]] bool isCustomTuningActive() const noexcept { return customTuningActive; }

    // Audio thread, and only one: the fractional note number the MIDI note sounds at (the note
    // itself when no custom tuning is active). Frequencies are held to 8..13000 Hz, so tuned
    // results lie between about -0.38 and 127.62.
    [[nodiscard]] float getAdjustedNote (int midiNote) noexcept;

private:
    // Notes the table covers, as the tuning library counts them: -256..255; others are clamped.
    static constexpr int lowestTableNote = -256;
    static constexpr int tableSize = 512;

    struct NoteTable
    {
        bool customTuningActive = false;
        std::array<float, tableSize> notes{}; // index: MIDI note - lowestTableNote
    };

    // Throw Tunings::TuningError when the scale and mapping cannot be combined.
    [[nodiscard]] static std::unique_ptr<NoteTable> buildTable (const Tunings::Scale&, const Tunings::KeyboardMapping&,
                                                                bool isCustomTuningActive);
    void rebuild();
    void rebuildAfterReset (const char* operation);

    bool customTuningActive = false;
    std::unique_ptr<Tunings::Scale> scale;
    std::unique_ptr<Tunings::KeyboardMapping> keyboardMapping;
    juce::URL sclUrl;
    juce::URL kbmUrl;
    float a69Frequency = 440.0f;

    VQSnapshotSlot<NoteTable> tables;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalTuning)
};
