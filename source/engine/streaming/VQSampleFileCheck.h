#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

// Checks of sample files that JUCE's readers trust: a file they would misread (an uninitialised
// byte order after a bad AIFF COMM chunk, sample sizes they cannot decode, a data chunk longer than
// the file) is refused or trimmed here, with the reason, instead of playing silence without a word.
// Stateless; any thread.
namespace VQSampleFileCheck
{
// Before JUCE opens an AIFF: the COMM chunk must give channels, a sample size JUCE decodes, a
// positive finite rate JUCE can read, and no compression but its four known codes.
[[nodiscard]] juce::Result checkAiffHeader (juce::InputStream& stream);

// Before JUCE opens a WAV: no chunk but the data chunk may claim more bytes than the file holds.
// JUCE allocates and walks what a chunk claims (a "smpl" chunk of 6 MB in a 600-byte file read
// hundreds of thousands of loops).
[[nodiscard]] juce::Result checkWavChunks (juce::InputStream& stream);

// Decodes a FLAC file's first frame: its sample size must be the one the header gives, or JUCE's
// reader (which ignores decoder errors) would play silence or shift samples out of range.
[[nodiscard]] juce::Result checkFlacFrames (const juce::File& file);

// After a reader opened: channels, a sample size it decodes and some audio. The rate is the
// caller's to check.
[[nodiscard]] juce::Result checkReader (const juce::AudioFormatReader& reader);

// The frames of a data chunk that lie within a file of fileBytes, at most the declared count.
[[nodiscard]] juce::int64 framesWithinFile (juce::int64 dataStart, juce::int64 bytesPerFrame,
                                            juce::int64 declaredFrames, juce::int64 fileBytes) noexcept;
} // namespace VQSampleFileCheck
