/*
 * Checks how a GlobalTuning turns MIDI note numbers into fractional notes, using scale (.scl) and
 * mapping (.kbm) texts written to a test folder. The fixture gives every test a fresh tuning,
 * which the test sets up through readSCLUrl, readKBMFile or setA69Frequency before comparing
 * getAdjustedNote with a pitch worked out from the scale's ratios. Ratios pass through centsOf and
 * frequencies through noteOf, so both sides meet in semitones. The failure tests also look for the
 * returned message in the log, and the last test reads notes on a second thread while scales are
 * being swapped.
 */
#include <gtest/gtest.h>

#include "instrument/GlobalTuning.h"
#include "support/VQTestFolders.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
// Expected pitches are worked out here from the scales' own ratios, not by the tuning library.
double centsOf (double ratio)
{
    // An octave is 1200 cents, so 2/1 gives 1200 and 3/2 gives about 701.96. The ratio must be
    // above zero.
    return 1200.0 * std::log2 (ratio);
}
double noteOf (double hz)
{
    // 440 Hz gives 69 and 880 Hz gives 81, while 300 Hz falls between two keys at about 62.37.
    return 69.0 + 12.0 * std::log2 (hz / 440.0);
}
constexpr double middleCHz = 261.6255653005986; // MIDI note 60 at A = 440 Hz
constexpr double tolerance = 1.0e-4;            // semitones: a hundredth of a cent

// Ptolemy's intense diatonic, extended to twelve tones (5-limit just intonation).
const char* const justTwelveScl = "! ji12.scl\n"
                                  "!\n"
                                  "5-limit just intonation, 12 tones\n"
                                  " 12\n"
                                  "!\n"
                                  " 16/15\n 9/8\n 6/5\n 5/4\n 4/3\n 45/32\n 3/2\n 8/5\n 5/3\n 9/5\n 15/8\n 2/1\n";
// Indexed by degree. Entry 0 is the unison, which the scale text leaves implicit, and the closing
// 2/1 is left out because it is degree 0 of the next octave. Order and length must follow the text
// above.
const double justTwelveRatios[] = { 1.0,       16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3,
                                    45.0 / 32, 3.0 / 2,   8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8 };

// Just Bohlen-Pierce: a tritave (3/1) scale of 13 steps, repeating at 3/1 instead of 2/1.
const char* const bohlenPierceScl = "! bp.scl\n"
                                    "Bohlen-Pierce, just\n"
                                    "13\n"
                                    "!\n"
                                    "27/25\n25/21\n9/7\n7/5\n75/49\n5/3\n9/5\n49/25\n15/7\n7/3\n63/25\n25/9\n3/1\n";
// The 3/1 that ends the scale text is not listed here; the tests apply it as a factor of 3 for
// each repetition.
const double bohlenPierceRatios[] = { 1.0,     27.0 / 25, 25.0 / 21, 9.0 / 7, 7.0 / 5,   75.0 / 49, 5.0 / 3,
                                      9.0 / 5, 49.0 / 25, 15.0 / 7,  7.0 / 3, 63.0 / 25, 25.0 / 9 };

// Just major scale, seven tones, written partly in cents.
const char* const justMajorScl = "! major.scl\n"
                                 "Just major\n"
                                 "7\n"
                                 "!\n"
                                 "9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n1200.0\n";
// The period, given as 1200.0 cents in the text, is again left out, so a note is a degree from 0
// to 6 plus a number of octaves.
const double justMajorRatios[] = { 1.0, 9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 15.0 / 8 };

// The seven white keys carry the major scale, black keys are unmapped, and D above middle C
// (not the scale's first key) is tuned to 300 Hz.
const char* const whiteKeysKbm = "! white.kbm\n"
                                 "! size\n12\n"
                                 "! first and last note\n0\n127\n"
                                 "! middle note\n60\n"
                                 "! reference note and frequency\n62\n300.0\n"
                                 "! formal octave degree\n7\n"
                                 "! mapping\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";

struct GlobalTuningTest : ::testing::Test
{
    // Loops write the same name again with other text and rely on the new text replacing the old.
    juce::URL write (const juce::String& name, const juce::String& text)
    {
        return juce::URL (VQTestFolders::write (folders.root.getChildFile (name), text));
    }

    VQTestFolders folders;
    // Declared after the folders, so it is destroyed before them.
    GlobalTuning tuning;
};
} // namespace

TEST_F (GlobalTuningTest, untunedNotesPassThroughExactly)
{
    // Notes outside 0 to 127 are included: an untuned GlobalTuning neither clamps nor rounds,
    // hence the exact comparison.
    for (const int note : { -5, 0, 60, 69, 127, 300 })
        EXPECT_EQ (tuning.getAdjustedNote (note), (float) note);

    // 440 Hz on a fresh tuning leaves it untuned.
    EXPECT_TRUE (tuning.setA69Frequency (440.0f).wasOk());
    EXPECT_FALSE (tuning.isCustomTuningActive());
    EXPECT_EQ (tuning.getAdjustedNote (69), 69.0f);
}

TEST_F (GlobalTuningTest, scalesGiveTheirRatiosFromMiddleC)
{
    ASSERT_TRUE (tuning.readSCLUrl (write ("ji12.scl", justTwelveScl)).wasOk());
    EXPECT_TRUE (tuning.isCustomTuningActive());
    for (int degree = 0; degree < 12; ++degree)
    {
        SCOPED_TRACE (degree);
        // Degree 7 is 3/2, so key 67 is expected at 60 + 7.0196 = 67.0196.
        const auto expected = 60.0 + centsOf (justTwelveRatios[degree]) / 100.0;
        EXPECT_NEAR (tuning.getAdjustedNote (60 + degree), expected, tolerance);
        // 24 keys are two rounds of a twelve-tone scale with a period of 2/1, so the pitch drops
        // by exactly 24 semitones.
        EXPECT_NEAR (tuning.getAdjustedNote (60 + degree - 24), expected - 24.0, tolerance);
    }

    // Loaded over the first scale without a reset, so nothing of the twelve-tone scale may remain.
    ASSERT_TRUE (tuning.readSCLUrl (write ("bp.scl", bohlenPierceScl)).wasOk());
    EXPECT_EQ (tuning.getSclUrl().getLocalFile().getFileName(), "bp.scl");
    for (int degree = 0; degree < 13; ++degree)
    {
        SCOPED_TRACE (degree);
        const auto hz = middleCHz * bohlenPierceRatios[degree];
        EXPECT_NEAR (tuning.getAdjustedNote (60 + degree), noteOf (hz), tolerance);
        // 3/1 is about 19.02 semitones, so key 73, only 13 keys above middle C, sounds near 79.02.
        EXPECT_NEAR (tuning.getAdjustedNote (60 + degree + 13), noteOf (hz * 3.0), tolerance)
            << "repeats at the tritave";
        EXPECT_NEAR (tuning.getAdjustedNote (60 + degree - 13), noteOf (hz / 3.0), tolerance);
    }
}

TEST_F (GlobalTuningTest, mappingWithUnmappedKeysAndItsOwnReferenceNote)
{
    ASSERT_TRUE (tuning.readSCLUrl (write ("major.scl", justMajorScl)).wasOk());
    // The formal octave degree 7 equals the scale's tone count, so twelve keys, five of them
    // unmapped, span one 2/1.
    ASSERT_TRUE (tuning.readKBMFile (write ("white.kbm", whiteKeysKbm)).wasOk());

    // Pitch of a key, in cents above middle C's degree 0, when D (degree 1) sounds at 300 Hz.
    const auto expectedNote = [] (int degree, int octave)
    {
        // Subtracting the 9/8 of D makes degree 1 in octave 0 come out at 0 cents, that is 300 Hz.
        // Degree 0 then lies at 300 x 8/9 = 266.67 Hz.
        const auto cents = centsOf (justMajorRatios[degree]) + 1200.0 * octave - centsOf (9.0 / 8);
        return noteOf (300.0 * std::pow (2.0, cents / 1200.0));
    };

    struct Key
    {
        int note;
        int degree;
        int octave;
    };
    // The last two keys lie below the middle note: 59 is B one octave down, 300 x (15/8) / (9/8) /
    // 2 = 250 Hz, and 38 is D two octaves down, 75 Hz.
    for (const auto& k : { Key{ 60, 0, 0 }, Key{ 62, 1, 0 }, Key{ 64, 2, 0 }, Key{ 65, 3, 0 }, Key{ 67, 4, 0 },
                           Key{ 69, 5, 0 }, Key{ 71, 6, 0 }, Key{ 72, 0, 1 }, Key{ 59, 6, -1 }, Key{ 38, 1, -2 } })
    {
        SCOPED_TRACE (k.note);
        EXPECT_NEAR (tuning.getAdjustedNote (k.note), expectedNote (k.degree, k.octave), tolerance);
    }
    EXPECT_NEAR (tuning.getAdjustedNote (62), noteOf (300.0), tolerance);

    // Unmapped (black) keys sound halfway between their mapped neighbours, not at a placeholder.
    for (const int black : { 61, 63, 66, 68, 70, 73 })
    {
        SCOPED_TRACE (black);
        // Each key listed has a mapped key directly on both sides. The mean is taken in semitones,
        // which is the geometric mean of the two frequencies.
        const auto between = (tuning.getAdjustedNote (black - 1) + tuning.getAdjustedNote (black + 1)) / 2.0f;
        EXPECT_NEAR (tuning.getAdjustedNote (black), between, tolerance);
    }
}

TEST_F (GlobalTuningTest, referenceNoteBeyondTheMapIsTunedLikeAnyOther)
{
    // Twelve keys from middle C, reference E flat an octave up (key 15, outside the 12-key map).
    const juce::String kbm = "12\n0\n127\n60\n75\n330.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";
    ASSERT_TRUE (tuning.readSCLUrl (write ("ji12.scl", justTwelveScl)).wasOk());
    ASSERT_TRUE (tuning.readKBMFile (write ("high-reference.kbm", kbm)).wasOk());

    // 330 / 2 = 165 Hz is the E flat inside the map, and 165 / 1.2 puts middle C at 137.5 Hz.
    const auto middleC = 330.0 / 2.0 / (6.0 / 5.0); // E flat is degree 3, 6/5, one octave above
    // Key 75 is 15 keys above the middle note: one whole round of 12 keys, then degree 3.
    EXPECT_NEAR (tuning.getAdjustedNote (75), noteOf (330.0), tolerance);
    for (int degree = 0; degree < 12; ++degree)
        EXPECT_NEAR (tuning.getAdjustedNote (60 + degree), noteOf (middleC * justTwelveRatios[degree]), tolerance)
            << degree;
}

TEST_F (GlobalTuningTest, referenceFrequencyRetunesNote69WithinItsRange)
{
    struct Case
    {
        float hz;
        bool applies;
    };
    // Both ends of the range, 50 and 1000 Hz, still count as inside. Values beyond them and NaN
    // are ignored.
    for (const auto& c : { Case{ 880.0f, true }, Case{ 50.0f, true }, Case{ 1000.0f, true }, Case{ 49.9f, false },
                           Case{ 1000.5f, false }, Case{ std::numeric_limits<float>::quiet_NaN(), false } })
    {
        SCOPED_TRACE (c.hz);
        // Without this reset a refused value would leave the previous case's frequency in place
        // instead of 440 Hz.
        tuning.resetToDefault();
        // A refused frequency still returns ok, so a caller learns of it only by reading the
        // frequency back.
        EXPECT_TRUE (tuning.setA69Frequency (c.hz).wasOk());
        EXPECT_EQ (tuning.isCustomTuningActive(), c.applies);
        EXPECT_FLOAT_EQ (tuning.getA69Frequency(), c.applies ? c.hz : 440.0f);
        EXPECT_NEAR (tuning.getAdjustedNote (69), c.applies ? noteOf (c.hz) : 69.0, tolerance);
    }

    // A loaded mapping gives way to the generated one: its file is no longer named.
    ASSERT_TRUE (tuning.readKBMFile (write ("white.kbm", whiteKeysKbm)).wasOk());
    EXPECT_TRUE (tuning.setA69Frequency (442.0f).wasOk());
    EXPECT_TRUE (tuning.getKbmUrl().isEmpty());
    // Key 61 is unmapped in the white-key file. Under the generated mapping it is simply 8 equal
    // semitones below note 69: 69.0785 - 8 = 61.0785.
    EXPECT_NEAR (tuning.getAdjustedNote (61), noteOf (442.0) - 8.0, tolerance);
}

TEST_F (GlobalTuningTest, frequenciesAreHeldBetween8And13000Hz)
{
    const auto lowest = noteOf (8.0);      // about -0.38
    const auto highest = noteOf (13000.0); // about 127.62

    // With note 69 at 50 Hz, note 10 lies 59 semitones lower, at about 1.7 Hz, and is raised to 8
    // Hz.
    tuning.setA69Frequency (50.0f);
    EXPECT_NEAR (tuning.getAdjustedNote (10), lowest, tolerance);
    EXPECT_NEAR (tuning.getAdjustedNote (-1000), lowest, tolerance);

    // With note 69 at 1000 Hz, note 127 lies 58 semitones higher, at about 28.5 kHz, and is
    // lowered to 13 kHz.
    tuning.setA69Frequency (1000.0f);
    EXPECT_NEAR (tuning.getAdjustedNote (127), highest, tolerance);
    EXPECT_NEAR (tuning.getAdjustedNote (1000), highest, tolerance);
}

TEST_F (GlobalTuningTest, brokenScaleIsLoggedAndLeavesEqualTemperament)
{
    struct Case
    {
        const char* what;
        juce::String text;
    };
    const Case cases[] = {
        { "no count", "just a description\n" },
        { "zero count", "description\n0\n" },
        { "fewer tones than counted", "description\n3\n9/8\n5/4\n" },
        { "ratio with a zero", "description\n2\n0/4\n2/1\n" },
        { "tone with a negative ratio", "description\n2\n-3/2\n2/1\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A good scale is loaded before each case, so equal temperament afterwards shows that the
        // failed load dropped it.
        ASSERT_TRUE (tuning.readSCLUrl (write ("ji12.scl", justTwelveScl)).wasOk());

        const auto result = tuning.readSCLUrl (write ("broken.scl", c.text));

        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (tuning.getSclUrl().isEmpty());
        // Falling back to equal temperament is not the same as being untuned: the tuning stays
        // active although no scale file is named.
        EXPECT_TRUE (tuning.isCustomTuningActive());
        // Under the just scale key 64 would read about 63.86 and key 70 about 70.18, far outside
        // the tolerance.
        for (const int note : { 48, 61, 64, 67, 70 })
            EXPECT_NEAR (tuning.getAdjustedNote (note), (double) note, tolerance) << "equal temperament at " << note;
        // Exactly one line must hold the returned message, so a failure is neither lost nor logged
        // twice.
        EXPECT_EQ (VQLogLinesContaining ("readSCLUrl() error: " + result.getErrorMessage()).size(), 1);
    }

    const auto missing = tuning.readSCLUrl (juce::URL (folders.root.getChildFile ("missing.scl")));
    ASSERT_TRUE (missing.failed());
    EXPECT_TRUE (missing.getErrorMessage().startsWith ("Unable to open file"));

    // The library's own text is what reaches the log.
    (void) tuning.readSCLUrl (write ("zero.scl", "zero tones\n0\n"));
    EXPECT_FALSE (VQLogLinesContaining (": readSCLUrl() error: Invalid SCL note count.").isEmpty());
}

TEST_F (GlobalTuningTest, brokenMappingIsLoggedAndKeepsThePreviousOne)
{
    // The scale has seven tones, which is what puts a formal octave of 12, or a key on degree 9,
    // out of reach in the cases below.
    ASSERT_TRUE (tuning.readSCLUrl (write ("major.scl", justMajorScl)).wasOk());
    const auto good = write ("white.kbm", whiteKeysKbm);
    ASSERT_TRUE (tuning.readKBMFile (good).wasOk());
    // Compared for exact equality later, so a failed load may not even recompute the note to a
    // slightly different value.
    const auto before = tuning.getAdjustedNote (64);

    struct Case
    {
        const char* what;
        juce::String text;
    };
    // The numbers stand in the order that whiteKeysKbm labels: size, first, last and middle note,
    // reference note, frequency, formal octave degree, then the keys. A map of 5 keys from 60 ends
    // at 64, so reference note 69 is outside it.
    const Case cases[] = {
        { "letters in a number", "12\n0\n127\n60\n69\nfour-forty\n" },
        { "stops after the reference note", "12\n0\n127\n60\n69\n" },
        { "fewer keys than its size", "12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n" },
        { "formal octave beyond the scale", "0\n0\n127\n60\n69\n440.0\n12\n" },
        { "key beyond the scale's degrees", "3\n0\n127\n60\n60\n440.0\n7\n0\n9\n2\n" },
        { "every key unmapped", "2\n0\n127\n60\n60\n440.0\n7\nx\nx\n" },
        { "reference outside a map that is not a period", "5\n0\n127\n60\n69\n440.0\n0\n0\n1\n2\n3\n4\n" },
        { "middle note beyond MIDI", "0\n0\n127\n600\n69\n440.0\n0\n" },
        { "reference frequency zero", "0\n0\n127\n60\n69\n0\n0\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = tuning.readKBMFile (write ("broken.kbm", c.text));

        ASSERT_TRUE (result.failed());
        // Unlike a failed scale, which falls back to equal temperament, a failed mapping leaves
        // the last good one in force and named.
        EXPECT_EQ (tuning.getKbmUrl(), good);
        EXPECT_EQ (tuning.getAdjustedNote (64), before);
        EXPECT_EQ (VQLogLinesContaining ("readKBMFile() error: " + result.getErrorMessage()).size(), 1);
    }
}

TEST_F (GlobalTuningTest, resetsRestoreStandardDataButStayTuned)
{
    // A mapping whose formal octave is the 13th degree cannot serve the 12-tone scale, so
    // resetting the scale resets the mapping as well.
    const juce::String thirteenKeys = "13\n0\n127\n60\n60\n261.6255653\n13\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n";
    ASSERT_TRUE (tuning.readSCLUrl (write ("bp.scl", bohlenPierceScl)).wasOk());
    ASSERT_TRUE (tuning.readKBMFile (write ("thirteen.kbm", thirteenKeys)).wasOk());
    tuning.resetScale();
    EXPECT_TRUE (tuning.getSclUrl().isEmpty());
    EXPECT_TRUE (tuning.getKbmUrl().isEmpty());
    EXPECT_TRUE (tuning.isCustomTuningActive());
    EXPECT_NEAR (tuning.getAdjustedNote (61), 61.0, tolerance);

    ASSERT_TRUE (tuning.readSCLUrl (write ("ji12.scl", justTwelveScl)).wasOk());
    // This generates a mapping with note 69 at 880 Hz, which the next call discards.
    ASSERT_TRUE (tuning.setA69Frequency (880.0f).wasOk());
    tuning.resetKeyboardMapping();
    EXPECT_FLOAT_EQ (tuning.getA69Frequency(), 880.0f) << "kept, though the mapping no longer uses it";
    // The scale survives the mapping reset and starts from the standard middle C again: 60 + 3.863
    // = 63.863. Were 880 Hz still in use, the key would sound about an octave higher.
    EXPECT_NEAR (tuning.getAdjustedNote (64), 60.0 + centsOf (5.0 / 4) / 100.0, tolerance);

    // Only this full reset makes notes pass through unchanged again, which allows the exact
    // comparison below.
    tuning.resetToDefault();
    EXPECT_FALSE (tuning.isCustomTuningActive());
    EXPECT_TRUE (tuning.getSclUrl().isEmpty());
    EXPECT_FLOAT_EQ (tuning.getA69Frequency(), 440.0f);
    EXPECT_EQ (tuning.getAdjustedNote (64), 64.0f);
}

TEST_F (GlobalTuningTest, audioThreadSeesWholeTablesWhileTuningsAreReplaced)
{
    const auto justTwelve = write ("ji12.scl", justTwelveScl);
    const auto tritave = write ("bp.scl", bohlenPierceScl);
    // A scale must be in place before the reader starts. On an untuned object key 64 would read
    // 64.0, which fits neither table and would count as torn.
    ASSERT_TRUE (tuning.readSCLUrl (justTwelve).wasOk());

    // Every note the reader may see comes from one of the two whole tables.
    const auto justNote = [] (int note) {
        // Rounding down keeps keys below middle C in the right octave: key 59 gives octave -1 and
        // degree 11, so 48 + 10.88 = 58.88. Taking the note modulo 12 yields the degree because 60
        // is a multiple of 12.
        return 60.0 + 12.0 * std::floor ((note - 60) / 12.0) +
               centsOf (justTwelveRatios[((note % 12) + 12) % 12]) / 100.0;
    };
    const auto tritaveNote = [] (int note)
    {
        // Key 48 gives floor (-12 / 13) = -1, and the index becomes -12 + 13 = 1. A truncating
        // division would give 0 and a negative index.
        const auto periods = (int) std::floor ((note - 60) / 13.0);
        return noteOf (middleCHz * std::pow (3.0, periods) * bohlenPierceRatios[note - 60 - 13 * periods]);
    };

    std::atomic<bool> writing{ true };
    std::atomic<int> torn{ 0 };
    // The thread uses these locals by reference and must be joined before they go. An early return
    // from here to the join would destroy a joinable thread, which ends the process.
    std::thread audio (
        [&]
        {
            while (writing.load())
                for (int note = 48; note < 84; ++note)
                {
                    const auto value = (double) tuning.getAdjustedNote (note);
                    // A value is torn only if it fits neither table. Each note is judged alone,
                    // since a swap may fall between two reads.
                    if (std::abs (value - justNote (note)) > tolerance &&
                        std::abs (value - tritaveNote (note)) > tolerance)
                        ++torn;
                }
        });

    // The first pass loads the tritave scale because the just one is already active, so every pass
    // changes the table.
    for (int i = 0; i < 300; ++i)
        (void) tuning.readSCLUrl (i % 2 == 0 ? tritave : justTwelve);
    // Must come before the join, which would otherwise wait forever on the reader's loop.
    writing = false;
    audio.join();

    EXPECT_EQ (torn.load(), 0);
}
