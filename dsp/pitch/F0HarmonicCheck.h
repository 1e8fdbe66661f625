#pragma once

#include "dsp/RealFft.h"

#include <complex>
#include <vector>

namespace zarvik::dsp
{

/** The network reads a few voices a whole-number ratio away from their pitch: a note whose
    second or third harmonic sits on a formant can read as that harmonic. The frame's own
    spectrum settles this case, because a true fundamental has a clear peak under the reading.

    Checks only what the spectrum shows plainly: noisy frames, where weak harmonics sink into the
    floor, keep the network's reading. A fainter fundamental counts only when the waveform
    repeats clearly better over twice the reading's period.

    A high voice read an octave (or a twelfth) low is harder: one frame of a voice whose odd
    harmonics are weak (its second harmonic on a formant) looks the same as one an octave higher.
    A reading is raised only with the frame before to go on: that frame read twice (three times)
    as high, the other multiples of the reading stand well under the raised reading's, and what
    there is at them does not keep step with those, as the harmonics of one voice do, so it is
    noise. */
class F0HarmonicCheck
{
public:
    F0HarmonicCheck();

    /** Takes the 16 kHz frame the network saw, the frequency it read and the reading settled
        for the frame just before (0 when there is none, or it was unpitched), and returns the
        frequency to use. No allocation. */
    double settle (const float* frame, int length, double hz, double previousHz = 0.0) noexcept;

    /** Follows a held note over consecutive frames, from the frame settle() last took and the
        reading settle() gave for it, and returns the reading to publish. A voice whose
        fundamental sits under the noise reads an octave high frame after frame, and no one frame
        shows the fundamental clearly; over a note it adds up. Along the note, the component at half
        the note's pitch (and at one and a half times it) is measured in a short window at each
        frame's centre and turned back by half (three halves) of the phase the note itself has
        advanced by, then summed: a fundamental keeps a steady phase against its own second harmonic
        and adds up; noise, and the alternating part of a jittery voice, cancel in the end (the
        latter, in step with the voice but of a sign that changes at random, can add up for a few
        frames). Once enough of the note says so, the note's reading is halved from that frame on,
        for as long as the sum holds up; less of it is enough when the note's own pitch has not
        added up and the network also heard the lower octave: activationAtHalf is its activation at
        half this reading. The same sum at the note's own pitch, against twice it, confirms a note
        (in its first frames, before the sum can reach the usual mark, a sum near the most those
        frames can give does): a frame read an octave above or below a confirmed note is brought
        back to it. It also finds a frame read an octave low: a reading that does not add up
        against twice it, in a frame whose odd multiples of the reading are faint, is breath under a
        high voice. Readings within 80 cents of the last one, or of an octave above or below it,
        count as the same note, unless the frame has next to nothing left at the note's own pitch: a
        voice that leaps an octave starts a new note. No allocation. */
    double followNote (double hz, double activationAtHalf = 0.0) noexcept;

    /** Ends the note followNote() follows: the next reading starts a new one. */
    void endNote() noexcept;

private:
    /** Evidence along a note for a fundamental at half a reference frequency, against the
        reference's phase: the components at half and three halves of it, aligned and summed. */
    struct NoteSum
    {
        double phase = 0.0, lastPhase = 0.0, lastHz = 0.0; // the reference's unwrapped phase, modulo 4 pi
        std::complex<double> first, third;                  // the aligned components, summed
        double firstPower = 0.0, thirdPower = 0.0;          // their powers, summed
        bool started = false;

        void add (double referenceHz, std::complex<double> reference, std::complex<double> atHalf, std::complex<double> atThreeHalves) noexcept;
        double strength() const noexcept;
    };
    std::complex<double> centreComponent (double hz) const noexcept;

    void takeSpectrum() const noexcept;
    double peakNear (double hz) const noexcept;
    double floorBeside (double hz, double spacing) const noexcept;
    double bandMean (double lo, double hi) const noexcept;
    bool subharmonicsPresent (double reading, int ratio) const noexcept;
    bool otherMultiplesFaint (double hz, int ratio) const noexcept;
    double repeatAt (double period) const noexcept;
    double raiseToFrameBefore (double hz, double previousHz) noexcept;
    double phaseLock (double hz) noexcept;

    // The spectrum is a cache of the centred frame, filled by the first check that reads it.
    mutable RealFft fft;
    std::vector<float> window;
    mutable std::vector<float> frameWindowed, spectrum;
    mutable std::vector<RealFft::Complex> bins;
    mutable bool spectrumReady = false;
    std::vector<double> centred, lockWindow;
    std::vector<std::complex<double>> lockBasis, lockBins;

    // The note followNote() follows.
    std::vector<double> noteWindow;
    double noteHz = 0.0;        // the last reading, brought into the octave of the note's first
    int noteFrames = 0;
    bool noteLowered = false;
    double loweredOn = 0.0;         // the sum under the note when it was halved
    double halfActivationSum = 0.0; // the network's activation at half the note, over the frames read at the note
    int halfActivationFrames = 0;
    NoteSum underNote, atNote; // a fundamental at half the note's pitch; at the note's pitch
};

} // namespace zarvik::dsp
