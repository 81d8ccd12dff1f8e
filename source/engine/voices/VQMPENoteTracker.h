#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The MPE notes the sampler's synthesiser plays: the framework's instrument with every MIDI entry
// point overridden. The framework keeps its notes in a list that reallocates as notes come and go;
// this one holds them in fixed storage with room for every channel and key, so the audio thread
// never allocates. The framework's own note list, layout and listener list stay unused: read the
// layout, the modes and the notes through this class (the sampler forwards its setters here).
//
// Threads: the layout and mode setters run on the message thread and release every note first;
// MIDI runs on the audio thread. Both take the framework's lock, which nothing holds while
// allocating.
class VQMPENoteTracker : public juce::MPEInstrument
{
public:
    // A key repeated on a channel restarts its note, so one note per channel and key is the most.
    static constexpr int maxNotes = 16 * 128;

    // A lower zone of 15 member channels, as the framework's synthesiser starts.
    VQMPENoteTracker();

    // The one listener told of note and layout changes (the synthesiser). The framework's listener
    // list grows at its first call, so it is not used.
    void setListener (Listener* newListener) noexcept { listener = newListener; }

    // Message thread
    void setZoneLayout (const juce::MPEZoneLayout& newLayout);
    [[nodiscard]] juce::MPEZoneLayout getZoneLayout() const;
    void enableLegacyMode (int pitchbendRange = 2, juce::Range<int> channelRange = { 1, 17 });
    [[nodiscard]] bool isLegacyModeEnabled() const noexcept;
    [[nodiscard]] juce::Range<int> getLegacyModeChannelRange() const noexcept;
    void setLegacyModeChannelRange (juce::Range<int> channelRange);
    [[nodiscard]] int getLegacyModePitchbendRange() const noexcept;
    void setLegacyModePitchbendRange (int pitchbendRange);
    void setPressureTrackingMode (TrackingMode mode) noexcept;
    void setPitchbendTrackingMode (TrackingMode mode) noexcept;
    void setTimbreTrackingMode (TrackingMode mode) noexcept;

    // Any thread
    void releaseAllNotes();
    [[nodiscard]] int getNumPlayingNotes() const noexcept;
    // Oldest first.
    [[nodiscard]] juce::MPENote getNote (int index) const noexcept;
    [[nodiscard]] juce::MPENote getNote (int midiChannel, int midiNoteNumber) const noexcept;

    // Audio thread
    void processNextMidiEvent (const juce::MidiMessage& message) override;
    void noteOn (int midiChannel, int midiNoteNumber, juce::MPEValue velocity) override;
    void noteOff (int midiChannel, int midiNoteNumber, juce::MPEValue velocity) override;
    void pitchbend (int midiChannel, juce::MPEValue value) override;
    void pressure (int midiChannel, juce::MPEValue value) override;
    void timbre (int midiChannel, juce::MPEValue value) override;
    void polyAftertouch (int midiChannel, int midiNoteNumber, juce::MPEValue value) override;
    void sustainPedal (int midiChannel, bool isDown) override;
    void sostenutoPedal (int midiChannel, bool isDown) override;

private:
    enum class Kind
    {
        pitchbend,
        pressure,
        timbre
    };

    struct Dimension
    {
        Kind kind;
        juce::MPEValue juce::MPENote::*value;
        TrackingMode trackingMode = lastNotePlayedOnChannel;
        std::array<juce::MPEValue, 16> lastReceived{};
    };

    // Callers hold the lock.
    [[nodiscard]] bool memberChannel (int midiChannel) const noexcept;
    [[nodiscard]] bool masterChannel (int midiChannel) const noexcept;
    [[nodiscard]] bool usingChannel (int midiChannel) const noexcept;
    [[nodiscard]] int find (int midiChannel, int midiNoteNumber) const noexcept;
    [[nodiscard]] int findTracked (int midiChannel, TrackingMode mode) const noexcept;
    void removeAt (int index) noexcept;
    void release (int index) noexcept;
    void resetLastReceived (int midiChannel) noexcept;
    [[nodiscard]] juce::MPEValue initialValue (int midiChannel, const Dimension& dimension) const noexcept;
    void updateDimension (int midiChannel, Dimension& dimension, juce::MPEValue value);
    void updateDimensionMaster (bool isLowerZone, Dimension& dimension, juce::MPEValue value);
    void updateDimensionForNote (juce::MPENote& note, Dimension& dimension, juce::MPEValue value);
    void updateTotalPitchbend (juce::MPENote& note) const noexcept;
    void tellDimensionChanged (const juce::MPENote& note, Kind kind);
    void handleSustainOrSostenuto (int midiChannel, bool isDown, bool isSostenuto);
    void releaseNotesOfChannel (int midiChannel);
    void tellLayoutChanged();

    std::array<juce::MPENote, maxNotes> notes{};
    int numNotes = 0;
    Listener* listener = nullptr;

    juce::MPEZoneLayout layout; // written by its setter and by zone-layout messages on the audio thread
    bool legacyEnabled = false;
    juce::Range<int> legacyChannels{ 1, 17 };
    int legacyPitchbendRange = 2;

    Dimension pitchbendDimension{ Kind::pitchbend, &juce::MPENote::pitchbend };
    Dimension pressureDimension{ Kind::pressure, &juce::MPENote::pressure };
    Dimension timbreDimension{ Kind::timbre, &juce::MPENote::timbre };
    std::array<juce::uint8, 16> pressureLsb{};
    std::array<juce::uint8, 16> timbreLsb{};
    std::array<bool, 16> channelSustained{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQMPENoteTracker)
};

// Lets the sampler build its tracker before the framework's synthesiser, whose constructor takes
// the instrument and registers with it.
struct VQMPENoteTrackerHolder
{
    VQMPENoteTracker noteTracker;
};
