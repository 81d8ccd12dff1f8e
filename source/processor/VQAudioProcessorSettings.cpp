// The processor's user settings: the keys it owns, their limits, and where each one acts.
#include "processor/VQAudioProcessor.h"

#include "engine/streaming/VQWaveCache.h"
#include "engine/voices/VQMPESampler.h"
#include "engine/zones/VQGroup.h"
#include "engine/zones/VQMPECurveSettings.h"
#include "engine/zones/VQSamplerSound.h"
#include "engine/zones/VQVelocitySettings.h"
#include "foundation/VQLog.h"
#include "instrument/VQInstrument.h"

#include <cmath>

namespace
{
// Both the getter and setEnginePreferences hold the voice count between 1 and this number.
constexpr int maxVoicesLimit = 500;
// In semitones, shared by the note range and the master range, on reading and on storing. It is
// also the widest bend range that JUCE's MPE legacy mode accepts.
constexpr int maxPitchBendRange = 96;
constexpr double baseMemoryMb = 10.0;
constexpr double bytesPerMb = 1048576.0;

// Damaged settings files must not crash a host: a non-numeric value reads as 0 and is then limited.
int readInt (juce::PropertiesFile& file, const juce::String& key, int fallback, int low, int high)
{
    // The limits are applied while the value is still a double, because casting a number beyond
    // int's range is undefined. A stored 1e12 for maxVoices becomes 500 and 12.9 becomes 12. The
    // fallback stands in for a missing key and passes through the same limits.
    return (int) juce::jlimit ((double) low, (double) high, std::trunc (file.getDoubleValue (key, fallback)));
}

float readFloat (juce::PropertiesFile& file, const juce::String& key, float fallback, float low, float high)
{
    return juce::jlimit (low, high, (float) file.getDoubleValue (key, fallback));
}

// Used at construction and by the setter, so the switch means the same level in both places.
// Warnings still pass when it is off.
int logThresholdFor (bool detailedLogging)
{
    return detailedLogging ? VQLog::infoLevel : VQLog::warningLevel;
}
} // namespace

juce::PropertiesFile& VQAudioProcessor::userSettings()
{
    return *settings.getUserSettings();
}

// Callers that also drive the sampler or the log do so after this returns, with the value they
// were given rather than one read back.
void VQAudioProcessor::storeAndSave (const juce::String& key, const juce::var& value)
{
    userSettings().setValue (key, value);
    settings.saveIfNeeded();
}

// Carries the stored values into the sampler, the log and the processor's own copies. It must run
// on the message thread, since applyMpeSettings asserts it.
void VQAudioProcessor::readSettingsAtConstruction()
{
    auto& user = userSettings();
    // A stored number other than memoryMode, such as one from a damaged file, selects streaming.
    sampler.setEngineMode (user.getIntValue ("sampleEngineMode", VQMPESampler::streamingMode) ==
                                   VQMPESampler::memoryMode
                               ? VQMPESampler::memoryMode
                               : VQMPESampler::streamingMode);
    // A missing key would read as 0, so the sampler is given a size only when one was stored and
    // otherwise keeps its own.
    if (user.containsKey ("diskStreamingPreloadBufferSize"))
        sampler.setPreloadSize (user.getIntValue ("diskStreamingPreloadBufferSize"));
    if (user.containsKey ("diskStreamingReadBufferSize"))
        sampler.setReadSize (user.getIntValue ("diskStreamingReadBufferSize"));
    sampler.setAutoEngineMode (user.getBoolValue ("sampleEngineAutoMode", true));
    // The stored count goes through getMaxVoices and so arrives within its limits.
    if (user.containsKey ("maxVoices"))
        sampler.setMaxVoices (getMaxVoices());
    sampler.setDisableEffectsWhenNotInUse (getDisableEffectsWhenNotInUse());
    VQLog::getInstance().setMinimumLevel (logThresholdFor (getDetailedLoggingEnabled()));
    sampler.setSelectSamplesBasedOnAdjustedTuning (getSelectSamplesBasedOnAdjustedTuning());
    // Comes after the setters, so that one application covers the mode and both buffer sizes.
    sampler.applyPendingEngineChanges();

    applyMpeSettings();
    loadVelocityPreprocessorSettings();
    loadMpeSensitivitySettings();
    // A copy of the stored switch; setMidiOutputEnabled keeps the two in step.
    midiOutputEnabled = getMidiOutputEnabled();
}

//==============================================================================
int VQAudioProcessor::getMaxVoices()
{
    // Limiting happens at each read and nothing is written back: a file holding 9000 keeps it,
    // while callers get 500.
    return readInt (userSettings(), "maxVoices", VQMPESampler::defaultMaxVoices, 1, maxVoicesLimit);
}

// Sets the engine step by step, storing each choice as it goes, then rebuilds and saves once at
// the end. The sizes stored are those the sampler reports afterwards, so the file follows the
// engine should a setter adjust a value.
void VQAudioProcessor::setEnginePreferences (int maxVoices, bool autoMode, int engineMode, int readBufferSize,
                                             int preloadBufferSize)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& user = userSettings();
    maxVoices = juce::jlimit (1, maxVoicesLimit, maxVoices);
    sampler.setMaxVoices (maxVoices);
    user.setValue ("maxVoices", maxVoices);

    // The automatic mode is set before the sampler is asked for its values, so that the block
    // below reads what holds under that mode.
    sampler.setAutoEngineMode (autoMode);
    user.setValue ("sampleEngineAutoMode", autoMode);
    if (autoMode)
    {
        // In automatic mode the caller's mode and sizes are ignored. With the sampler's own values
        // in their place, the size comparisons below find no difference and only the stored
        // numbers are brought up to date.
        engineMode = sampler.getEngineMode();
        readBufferSize = sampler.getReadSize();
        preloadBufferSize = sampler.getPreloadSize();
    }

    engineMode = engineMode == VQMPESampler::memoryMode ? VQMPESampler::memoryMode : VQMPESampler::streamingMode;
    // Without this comparison, confirming unchanged preferences would cut off the playing voices.
    if (engineMode != sampler.getEngineMode())
        sampler.setEngineMode (engineMode); // turns every voice off at once, without tails
    user.setValue ("sampleEngineMode", engineMode);
    if (readBufferSize != sampler.getReadSize())
        sampler.setReadSize (readBufferSize);
    user.setValue ("diskStreamingReadBufferSize", sampler.getReadSize());
    if (preloadBufferSize != sampler.getPreloadSize())
        sampler.setPreloadSize (preloadBufferSize);
    user.setValue ("diskStreamingPreloadBufferSize", sampler.getPreloadSize());

    // Suspending silences the engine, so it is done only when something has to be rebuilt.
    if (sampler.haveEngineSettingsChanged())
    {
        // The preloads are rebuilt beneath a silent engine: voices must not read a buffer in change.
        const ScopedEngineSuspension suspension (*this);
        sampler.applyPendingEngineChanges();
    }
    // The suspension ended with the block above, so writing the file does not lengthen the
    // silence.
    if (user.needsToBeSaved())
        user.saveIfNeeded();
}

// Adds up sizes from counts and lengths instead of measuring. With 64 voices and a read size of
// 8192, the streaming buffers take 64 * 8192 * 2 * 2 * 4 = 8388608 bytes, which is 8 MB; with the
// base that gives 18 MB before any preloads. Summing in double keeps large libraries from
// overflowing an int.
float VQAudioProcessor::estimateMemoryUsageMb()
{
    double bytes = 0.0;
    if (sampler.getEngineMode() == VQMPESampler::streamingMode)
    {
        // Preloads are two-channel float buffers.
        for (int g = 0; g < instrument.getNumGroups(); ++g)
            if (auto* group = instrument.getGroup (g))
                for (auto* zone : group->getZones())
                    if (zone != nullptr && zone->isPreloadValid())
                        bytes += (double) juce::jmax (0, zone->getRequestedPreloadSize()) * 2.0 * sizeof (float);
        // Each voice streams through two two-channel float buffers of the read size.
        bytes += (double) sampler.getMaxVoices() * sampler.getReadSize() * 2.0 * 2.0 * sizeof (float);
    }
    else if (sampler.getEngineMode() == VQMPESampler::memoryMode)
    {
        // Here the sum runs over the cache's files, not over zones as in streaming mode. Files not
        // held in memory add nothing.
        for (const auto& file : waveCache.getFiles())
            if (file != nullptr && file->isLoadedIntoMemory() && file->getLengthInSamples() > 0)
                bytes += (double) file->getLengthInSamples() * file->getNumChannels() * sizeof (float);
    }
    // A mode that is neither of the two adds nothing, which leaves the base amount alone.
    return (float) (bytes / bytesPerMb + baseMemoryMb);
}

//==============================================================================
bool VQAudioProcessor::getDisableEffectsWhenNotInUse()
{
    return userSettings().getBoolValue ("disableEffectsWhenNotInUse", false);
}

void VQAudioProcessor::setDisableEffectsWhenNotInUse (bool shouldDisable)
{
    storeAndSave ("disableEffectsWhenNotInUse", shouldDisable);
    sampler.setDisableEffectsWhenNotInUse (shouldDisable);
}

bool VQAudioProcessor::getMidiOutputEnabled()
{
    return userSettings().getBoolValue ("midiOutputEnabled", false);
}

// The getter reads the store while the member is a separate copy, so both have to be changed here.
void VQAudioProcessor::setMidiOutputEnabled (bool shouldBeEnabled)
{
    storeAndSave ("midiOutputEnabled", shouldBeEnabled);
    midiOutputEnabled = shouldBeEnabled;
}

bool VQAudioProcessor::getOnscreenKeyboardShouldRespondToComputerKeyboard()
{
    return userSettings().getBoolValue ("onscreenKeyboardShouldRespondToComputerKeyboard", true);
}

void VQAudioProcessor::setOnscreenKeyboardShouldRespondToComputerKeyboard (bool shouldRespond)
{
    userSettings().setValue ("onscreenKeyboardShouldRespondToComputerKeyboard", shouldRespond);
    // Called after the value is stored, so a listener that asks the getter sees the new choice;
    // the file is written only afterwards.
    listeners.call ([] (Listener& l) { l.keyboardSettingsChanged(); });
    settings.saveIfNeeded();
}

bool VQAudioProcessor::getDetailedLoggingEnabled()
{
    return userSettings().getBoolValue ("detailedLoggingEnabled", false);
}

void VQAudioProcessor::setDetailedLoggingEnabled (bool shouldBeEnabled)
{
    storeAndSave ("detailedLoggingEnabled", shouldBeEnabled);
    // The new level applies at once, without a restart.
    VQLog::getInstance().setMinimumLevel (logThresholdFor (shouldBeEnabled));
}

bool VQAudioProcessor::getForceBarebonesLayout()
{
    return userSettings().getBoolValue ("forceBarebonesLayout", false);
}

// Only stores the choice: nobody is told, so it shows when the getter is next called.
void VQAudioProcessor::setForceBarebonesLayout (bool shouldForce)
{
    storeAndSave ("forceBarebonesLayout", shouldForce);
}

bool VQAudioProcessor::getSelectSamplesBasedOnAdjustedTuning()
{
    // Kept as a number, not a boolean: the setter writes 1 or 0, and any other nonzero number also
    // counts as on.
    return userSettings().getIntValue ("selectSamplesBasedOnAdjustedTuning", 0) != 0;
}

void VQAudioProcessor::setSelectSamplesBasedOnAdjustedTuning (bool shouldSelect)
{
    storeAndSave ("selectSamplesBasedOnAdjustedTuning", shouldSelect ? 1 : 0);
    sampler.setSelectSamplesBasedOnAdjustedTuning (shouldSelect);
}

// The key records the refusal, so getter and setter both negate it. A missing key means that the
// query is allowed.
bool VQAudioProcessor::shouldQueryForUpdate()
{
    return ! userSettings().getBoolValue ("dontQueryForUpdate", false);
}

void VQAudioProcessor::setShouldQueryForUpdate (bool shouldQuery)
{
    userSettings().setValue ("dontQueryForUpdate", ! shouldQuery); // the store's delayed save writes it
}

//==============================================================================
bool VQAudioProcessor::getMpeEnabled()
{
    return userSettings().getBoolValue ("mpeEnabled", false);
}
// Counts the member channels of the lower MPE zone. Channel 1 is that zone's master, which leaves
// 2 to 16, hence at most 15; with 0 the zone is inactive.
int VQAudioProcessor::getNumMPEChannels()
{
    return readInt (userSettings(), "numMPEChannels", 15, 0, 15);
}
int VQAudioProcessor::getNotePitchBendRange()
{
    return readInt (userSettings(), "notePitchBendRange", 48, 0, maxPitchBendRange);
}
// While no key is stored the answer changes with the loaded preset. Once setMasterPitchBendRange
// has written one, it overrides the range of every preset.
int VQAudioProcessor::getMasterPitchBendRange()
{
    // Without a choice of the user's, the loaded preset's range applies.
    return readInt (userSettings(), "masterPitchBendRange", instrument.getPitchBendRangeSemitones(), 0,
                    maxPitchBendRange);
}
// 0 means all sixteen channels, 1 to 16 a single one; applyMpeSettings turns this into a channel
// range.
int VQAudioProcessor::getMidiInputChannel()
{
    return readInt (userSettings(), "midiInputChannel", 0, 0, 16);
}

void VQAudioProcessor::setMpeEnabled (bool shouldBeEnabled)
{
    storeApplyAndSaveMpe ("mpeEnabled", shouldBeEnabled);
}
void VQAudioProcessor::setNumMPEChannels (int count)
{
    // The same limits as in the getter, so the number stored is the number read back.
    storeApplyAndSaveMpe ("numMPEChannels", juce::jlimit (0, 15, count));
}
void VQAudioProcessor::setNotePitchBendRange (int semitones)
{
    storeApplyAndSaveMpe ("notePitchBendRange", juce::jlimit (0, maxPitchBendRange, semitones));
}
void VQAudioProcessor::setMasterPitchBendRange (int semitones)
{
    storeApplyAndSaveMpe ("masterPitchBendRange", juce::jlimit (0, maxPitchBendRange, semitones));
}
void VQAudioProcessor::setMidiInputChannel (int channel)
{
    storeApplyAndSaveMpe ("midiInputChannel", juce::jlimit (0, 16, channel));
}

// The value must be in the store before applyMpeSettings runs, as that reads everything back
// through the getters. Saving comes last, so the sampler does not wait for the disk.
void VQAudioProcessor::storeApplyAndSaveMpe (const juce::String& key, const juce::var& value)
{
    userSettings().setValue (key, value);
    applyMpeSettings();
    settings.saveIfNeeded();
}

// Works out the sampler's whole MIDI set-up from the store and takes no arguments, so it can
// follow a change to any of the MPE keys. The outcome is either an MPE zone or legacy mode on
// plain channels.
void VQAudioProcessor::applyMpeSettings()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto masterRange = getMasterPitchBendRange();
    if (getMpeEnabled())
    {
        juce::MPEZoneLayout layout;
        // The layout starts empty, so setting the lower zone leaves no upper zone active.
        layout.setLowerZone (getNumMPEChannels(), getNotePitchBendRange(), masterRange);
        sampler.setZoneLayout (layout);
        // With MPE a note normally has a channel to itself, so a bend follows the last note played
        // there.
        sampler.setPitchbendTrackingMode (juce::MPEInstrument::lastNotePlayedOnChannel);
        return;
    }

    const auto channel = getMidiInputChannel();
    // juce::Range leaves out its end: (1, 17) covers channels 1 to 16, and channel 5 becomes (5,
    // 6), which is channel 5 alone.
    const auto channels = channel == 0 ? juce::Range<int> (1, 17) : juce::Range<int> (channel, channel + 1);
    // When legacy mode is already on, its channels and range are adjusted in place, without
    // turning off all voices as the first switch below does.
    if (sampler.isLegacyModeEnabled())
    {
        sampler.setLegacyModeChannelRange (channels);
        if (sampler.getLegacyModePitchbendRange() != masterRange)
            sampler.setLegacyModePitchbendRange (masterRange);
        return;
    }
    // Notes begun under the other channel scheme are ended before the channels change meaning;
    // true lets their tails ring out.
    sampler.turnOffAllVoices (true);
    sampler.enableLegacyMode (masterRange, channels);
    // Without MPE one channel carries whole chords, so a bend has to move all its notes.
    sampler.setPitchbendTrackingMode (juce::MPEInstrument::allNotesOnChannel);
}

//==============================================================================
void VQAudioProcessor::loadVelocityPreprocessorSettings()
{
    auto& user = userSettings();
    velocitySettings.outLow = readInt (user, "velocityPreprocessorOutLow", 0, 0, 127);
    velocitySettings.outHigh = readInt (user, "velocityPreprocessorOutHigh", 127, 0, 127);
    velocitySettings.drive = readFloat (user, "velocityPreprocessorDrive", 0.0f, -1.0f, 1.0f);
    velocitySettings.compression = readFloat (user, "velocityPreprocessorCompression", 0.0f, -1.0f, 1.0f);
    velocitySettings.random = readInt (user, "velocityPreprocessorRandom", 0, 0, 64);
}

// Stores whatever the live settings hold, including values a loaded document laid over them. They
// then become the starting point for later loads.
void VQAudioProcessor::saveVelocityPreprocessorSettings()
{
    auto& user = userSettings();
    // The casts hand juce::var a plain int or double, whatever type the member has.
    user.setValue ("velocityPreprocessorOutLow", (int) velocitySettings.outLow);
    user.setValue ("velocityPreprocessorOutHigh", (int) velocitySettings.outHigh);
    user.setValue ("velocityPreprocessorDrive", (double) velocitySettings.drive);
    user.setValue ("velocityPreprocessorCompression", (double) velocitySettings.compression);
    user.setValue ("velocityPreprocessorRandom", (int) velocitySettings.random);
    settings.saveIfNeeded();
}

// Replaces the six live values with the user's, or with the defaults given here where a key is
// missing, again as the base for a document's own values.
void VQAudioProcessor::loadMpeSensitivitySettings()
{
    auto& user = userSettings();
    mpeCurveSettings.timbreSensitivity = readFloat (user, "mpeTimbreSensitivity", 0.0f, -100.0f, 100.0f);
    mpeCurveSettings.timbreMin = readFloat (user, "mpeTimbreMin", 0.0f, 0.0f, 1.0f);
    mpeCurveSettings.timbreMax = readFloat (user, "mpeTimbreMax", 1.0f, 0.0f, 1.0f);
    mpeCurveSettings.pressureSensitivity = readFloat (user, "mpePressureSensitivity", 0.0f, -100.0f, 100.0f);
    mpeCurveSettings.pressureMin = readFloat (user, "mpePressureMin", 0.0f, 0.0f, 1.0f);
    mpeCurveSettings.pressureMax = readFloat (user, "mpePressureMax", 1.0f, 0.0f, 1.0f);
}

// The setters below change only the live settings; their values reach the store when this runs.
void VQAudioProcessor::saveMpeSensitivitySettings()
{
    auto& user = userSettings();
    user.setValue ("mpePressureSensitivity", (double) mpeCurveSettings.pressureSensitivity);
    user.setValue ("mpeTimbreSensitivity", (double) mpeCurveSettings.timbreSensitivity);
    user.setValue ("mpeTimbreMin", (double) mpeCurveSettings.timbreMin);
    user.setValue ("mpeTimbreMax", (double) mpeCurveSettings.timbreMax);
    user.setValue ("mpePressureMin", (double) mpeCurveSettings.pressureMin);
    user.setValue ("mpePressureMax", (double) mpeCurveSettings.pressureMax);
    settings.saveIfNeeded();
}

// This getter and those below read the live settings rather than the store, so they also show
// values that came from a loaded document.
float VQAudioProcessor::getMpeTimbreSensitivity() const noexcept
{
    return mpeCurveSettings.timbreSensitivity;
}
void VQAudioProcessor::setMpeTimbreSensitivity (float v) noexcept
{
    // Limits the value as the load does, so a saved value reads back unchanged.
    mpeCurveSettings.timbreSensitivity = juce::jlimit (-100.0f, 100.0f, v);
}
float VQAudioProcessor::getMpePressureSensitivity() const noexcept
{
    return mpeCurveSettings.pressureSensitivity;
}
void VQAudioProcessor::setMpePressureSensitivity (float v) noexcept
{
    mpeCurveSettings.pressureSensitivity = juce::jlimit (-100.0f, 100.0f, v);
}
float VQAudioProcessor::getMpeTimbreMin() const noexcept
{
    return mpeCurveSettings.timbreMin;
}
void VQAudioProcessor::setMpeTimbreMin (float v) noexcept
{
    mpeCurveSettings.timbreMin = juce::jlimit (0.0f, 1.0f, v);
}
float VQAudioProcessor::getMpeTimbreMax() const noexcept
{
    return mpeCurveSettings.timbreMax;
}
void VQAudioProcessor::setMpeTimbreMax (float v) noexcept
{
    mpeCurveSettings.timbreMax = juce::jlimit (0.0f, 1.0f, v);
}
float VQAudioProcessor::getMpePressureMin() const noexcept
{
    return mpeCurveSettings.pressureMin;
}
void VQAudioProcessor::setMpePressureMin (float v) noexcept
{
    mpeCurveSettings.pressureMin = juce::jlimit (0.0f, 1.0f, v);
}
float VQAudioProcessor::getMpePressureMax() const noexcept
{
    return mpeCurveSettings.pressureMax;
}
// Outside values are pulled to the nearest end: 1.7 becomes 1 and -0.2 becomes 0.
void VQAudioProcessor::setMpePressureMax (float v) noexcept
{
    mpeCurveSettings.pressureMax = juce::jlimit (0.0f, 1.0f, v);
}
