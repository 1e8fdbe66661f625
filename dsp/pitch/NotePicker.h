#pragma once

#include <cstdint>

namespace zarvik::dsp
{

/** Chooses the allowed note nearest to a detected frequency, switching away from the
    current note only when another is clearly nearer for several hops in a row. */
class NotePicker
{
public:
    /** A chosen note and its frequency. */
    struct Choice
    {
        int note = -1;
        float hz = 0.0f;
    };

    //==============================================================================
    int key = 9;
    std::uint16_t scaleMask = 4095;
    float hysteresisCents = 45.0f;
    int holdHops = 4;
    float referenceHz = 440.0f;
    int lowNote = 28;
    int highNote = 96;

    //==============================================================================
    /** Forgets the current note and any pending switch. */
    void clear() noexcept;

    /** True when `hz` lies within the note range widened by one semitone each way. */
    bool inRange (float hz) const noexcept;

    /** True when `note` lies in the range and its pitch class is in the scale. */
    bool allows (int note) const noexcept;

    /** Picks the note for a frequency above 0 Hz; note -1 while no note qualifies. */
    Choice pick (float hz) noexcept;

    int getCurrentNote() const noexcept { return currentNote; }

private:
    float noteHz (int note) const noexcept;

    int currentNote = -1;
    int candidateNote = -1;
    int candidateCount = 0;
};

} // namespace zarvik::dsp
