#include <gtest/gtest.h>

#include "dsp/pitch/ScaleNotes.h"

#include <cstdint>

namespace scale_notes_test
{

namespace
{
/** Pitch classes of C major (C D E F G A B) as a mask, bit i for i semitones above C. */
constexpr std::uint16_t cMajor = 0b101010110101;

bool inCMajor (int note)
{
    return ((cMajor >> (((note % 12) + 12) % 12)) & 1u) != 0;
}
} // namespace

TEST (ScaleNotes, PicksTheNearestAllowedNote)
{
    struct Case
    {
        double note;
        int expected;
    };
    const Case cases[] = {
        { 60.0, 60 },  // C is in the scale
        { 60.2, 60 },
        { 61.4, 62 },  // C# is not: D is 0.6 away, C 1.4
        { 61.0, 60 },  // half-way between C and D goes to the lower
        { 64.5, 64 },  // half-way between E and F, rounding up would have picked F
        { 65.6, 65 },  // F# is not in the scale: F 0.6, G 1.4
        { 70.51, 71 }, // A# is not: B 0.49, A 1.51
        { 1.2, 2 },    // in the lowest octave: D 0.8 away, C 1.2
    };
    for (const auto& c : cases)
        EXPECT_EQ (zarvik::dsp::nearestAllowedNote (c.note, 12, inCMajor), c.expected) << "note " << c.note;
}

TEST (ScaleNotes, LooksNoFurtherThanTheSpan)
{
    const auto only80 = [] (int note) { return note == 80; };
    EXPECT_EQ (zarvik::dsp::nearestAllowedNote (69.0, 11, only80), 80);
    EXPECT_EQ (zarvik::dsp::nearestAllowedNote (68.4, 11, only80), -1); // 12 away from the nearest whole note
    EXPECT_EQ (zarvik::dsp::nearestAllowedNote (60.0, 12, [] (int) { return false; }), -1);
}

} // namespace scale_notes_test
