/*
 * Turns a frequency into a fractional note number, finds the nearest allowed note and holds the
 * current one until a rival has won by a margin for holdHops calls in a row. pick keeps that state
 * between calls, so it expects one call per hop.
 */
#include "dsp/pitch/NotePicker.h"
#include "dsp/pitch/ScaleNotes.h"

#include <cmath>

namespace zarvik::dsp
{

void NotePicker::clear() noexcept
{
    currentNote = -1;
    candidateNote = -1;
    candidateCount = 0;
}

bool NotePicker::inRange (float hz) const noexcept
{
    if (! (hz > 0.0f))
        return false;
    const double x = 69.0 + 12.0 * std::log2 ((double) hz / referenceHz);
    return x >= lowNote - 1 && x <= highNote + 1;
}

bool NotePicker::allows (int note) const noexcept
{
    if (note < lowNote || note > highNote)
        return false;
    // The second modulo step keeps notes below the key positive: note 4 with key 9 gives -5, then
    // 7.
    const int pitchClass = ((note - key) % 12 + 12) % 12;
    return ((scaleMask >> pitchClass) & 1u) != 0;
}

float NotePicker::noteHz (int note) const noexcept
{
    return referenceHz * std::pow (2.0f, (float) (note - 69) / 12.0f);
}

NotePicker::Choice NotePicker::pick (float hz) noexcept
{
    const double x = 69.0 + 12.0 * std::log2 ((double) hz / referenceHz);
    const int best = nearestAllowedNote (x, 12, [this] (int note) { return allows (note); });
    const double bestDistance = std::abs (x - best);

    if (best >= 0)
    {
        if (currentNote < 0)
        {
            currentNote = best;
        }
        else if (best == currentNote)
        {
            candidateNote = -1;
            candidateCount = 0;
        }
        else if (100.0 * std::abs (x - currentNote) > hysteresisCents + 100.0 * bestDistance)
        {
            // With 45 cents of hysteresis and notes 60 and 61 allowed, a current 60 is left only
            // above 60.725: at 60.75 the distances are 75 and 25 cents, and 75 exceeds 45 + 25.
            if (best == candidateNote)
                ++candidateCount;
            else
            {
                candidateNote = best;
                candidateCount = 1;
            }
            if (candidateCount >= holdHops)
            {
                currentNote = best;
                candidateNote = -1;
                candidateCount = 0;
            }
        }
        else
        {
            candidateNote = -1;
            candidateCount = 0;
        }
    }

    return { currentNote, currentNote >= 0 ? noteHz (currentNote) : 0.0f };
}

} // namespace zarvik::dsp
