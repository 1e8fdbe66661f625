#include "dsp/pitch/F0HarmonicCheck.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp
{
namespace
{
constexpr double kFeedRate = 16000.0;
constexpr int kFrame = 1024;
constexpr int kFftSize = 2048;               // the frame padded to twice its length: 7.8 Hz bins
constexpr double kBinHz = kFeedRate / kFftSize;
constexpr double kLowestHz = 125.0;          // below this, harmonics crowd into the window's main lobe
constexpr double kClearFundamental = 31.6;   // a fundamental under the reading stands 15 dB above it
constexpr double kFaintFundamental = 10.0;   // 10 dB is enough once the frame's period agrees
constexpr int kRepeatWindow = 512;
constexpr double kRepeatGain = 0.15;         // how much better the frame repeats over twice the period

// Raising a reading an octave or a twelfth, to a pitch in this range.
constexpr double kLiftLowestHz = 500.0;
constexpr double kLiftHighestHz = 1100.0;
constexpr double kLiftToleranceCents = 50.0; // the raised reading against the frame before's reading
constexpr double kOddUnderEven = 12.0;       // the other multiples' peaks together 12 dB under the raised reading's
constexpr double kLiftLock = 0.6;            // the most the other multiples may keep step with those
// Breath through a first formant at half the pitch of a high close vowel is shaped by the glottal
// pulses, so what it puts at the odd multiples keeps some step with the voice. It is still taken
// as noise up to this lock when the raised reading's own second harmonic stands 12 dB clear of the
// floor and the raised reading is a sung pitch, 1000 Hz or below.
constexpr double kLiftBreathLock = 0.9;
constexpr double kLiftClearSecond = 15.85;
constexpr double kLiftBreathHighestHz = 1000.0;
constexpr int kLockLength = 192;             // 12 ms windows: the reading stands clear of 0 Hz and of twice it
constexpr int kLockHop = 64;
constexpr int kLockWindows = (kFrame - kLockLength) / kLockHop + 1;
constexpr int kLockMultiples = 6;

// Following a note over frames.
constexpr int kFrameHop = 160;                // frames come every 10 ms
constexpr int kNoteWindow = 256;              // 16 ms at the frame's centre
constexpr double kNoteHighestComponent = 7900.0;
constexpr double kNoteToleranceCents = 80.0;  // a reading against the last one, octaves aside
// Halving a note: read at 700 Hz or above, after 6 frames, when the fundamental under it has added
// up to 13 (a sum of two ratios of coherent to total power, each about 1 for noise and growing with
// the number of frames for a steady component).
constexpr double kLowerLowestHz = 700.0;
constexpr int kLowerAfterFrames = 6;
constexpr double kLowerStrength = 13.0;
// A frame read an octave away from a note of up to 1100 Hz is brought back to it after 4 frames,
// when the note's own pitch has added up to 10 and half of it stays under 6. Each of the sum's two
// ratios reaches at most the number of frames, so 10 is out of reach before the sixth frame. Until
// then a sum of 70 % of the most the frames can give, which noise seldom reaches, confirms the note
// when half of it stays under 4: a frame that jumps an octave just after a note's onset comes back
// sooner, while a note whose onset read an octave high, its fundamental buried, keeps the frames that
// read its pitch (its third harmonic, under the reading, has had only a few frames to add up).
constexpr double kConfirmHighestHz = 1100.0;
constexpr int kConfirmAfterFrames = 4;
constexpr double kConfirmStrength = 10.0;
constexpr double kConfirmUnder = 6.0;
constexpr double kConfirmEarlyShareOfMost = 0.7;
constexpr double kConfirmEarlyUnder = 4.0;
// A note the network itself also hears an octave lower is halved on less: read at 500 Hz or above,
// after 6 frames, when the fundamental under it has added up to 7 while the note's own pitch has
// not added up enough to confirm the note, and the network's activation at half the reading
// averages 0.2 over the note's frames. Neither the sum nor the network alone is enough at these
// levels: each points at many notes that are read right.
constexpr double kHeardLowestHz = 500.0;
constexpr double kHeardStrength = 7.0;
constexpr double kHeardActivation = 0.2;
// A halved note is given its reading back when the sum that halved it falls under 75 % of what it
// was then. Under a jittery voice sits the part of its wobble that alternates from cycle to cycle,
// at the half multiples of its pitch and in step with it, but its sign changes at random from frame
// to frame: a run of frames of one sign can add up to the mark before the next ones cancel it. A
// lower voice's fundamental keeps adding up.
constexpr double kLowerGiveBack = 0.75;
// A reading an octave off the note whose frame has next to nothing left at the note's own pitch,
// 30 dB under its mean power along the note, is a new sound: a voice leaping an octave, a tone
// after a voice. It starts a new note: what the sums added up would otherwise hold it to the old
// note's octave for as long as it lasts.
constexpr double kNoteGoneUnder = 1000.0;
// A frame read at 350 to 560 Hz is an octave low when, after 5 frames of the note, the reading has
// not added up against twice it (under 3) and the frame's odd multiples of the reading stand
// 12 dB under its even ones: breath through a first formant at half the pitch of a high voice.
constexpr double kRaiseLowestHz = 350.0;
constexpr double kRaiseHighestHz = 560.0;
constexpr int kRaiseAfterFrames = 5;
constexpr double kRaiseStrength = 3.0;
} // namespace

F0HarmonicCheck::F0HarmonicCheck()
    : fft (kFftSize), window ((size_t) kFrame), frameWindowed ((size_t) kFftSize, 0.0f), spectrum ((size_t) (kFftSize / 2 + 1), 0.0f),
      bins ((size_t) (kFftSize / 2 + 1)), centred ((size_t) kFrame, 0.0),
      lockWindow ((size_t) kLockLength), lockBasis ((size_t) (kLockMultiples * kLockLength)),
      lockBins ((size_t) (kLockMultiples * kLockWindows)), noteWindow ((size_t) kNoteWindow)
{
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    for (int i = 0; i < kFrame; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (twoPi * i / (kFrame - 1)));
    for (int i = 0; i < kLockLength; ++i)
        lockWindow[(size_t) i] = 0.5 - 0.5 * std::cos (twoPi * i / (kLockLength - 1));
    for (int i = 0; i < kNoteWindow; ++i)
        noteWindow[(size_t) i] = 0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / kNoteWindow);
}

double F0HarmonicCheck::settle (const float* frame, int length, double hz, double previousHz) noexcept
{
    if (frame == nullptr || length != kFrame || ! (hz > 0.0) || ! std::isfinite (hz))
        return hz;

    // The glottal source carries a steady offset whose leakage would pass for a low subharmonic.
    double mean = 0.0;
    for (int i = 0; i < kFrame; ++i)
        mean += std::isfinite (frame[i]) ? frame[i] : 0.0f;
    mean /= kFrame;
    for (int i = 0; i < kFrame; ++i)
        centred[(size_t) i] = std::isfinite (frame[i]) ? frame[i] - mean : 0.0;
    // The spectrum is taken when a check first needs it: most readings (any under 167 Hz, and
    // one whose frame before was unpitched or far away) are settled without it.
    spectrumReady = false;

    for (const int ratio : { 3, 2 })
        if (hz / ratio >= kLowestHz && subharmonicsPresent (hz, ratio))
            return hz / ratio;

    // A fainter fundamental still settles it when the waveform itself says so: a voice read an
    // octave high repeats clearly better over twice the reading's period than over the period.
    const double sub = 0.5 * hz;
    if (sub >= kLowestHz && peakNear (sub) >= kFaintFundamental * floorBeside (sub, sub)
        && repeatAt (kFeedRate / hz) - repeatAt (2.0 * kFeedRate / hz) > kRepeatGain)
        return sub;
    return raiseToFrameBefore (hz, previousHz);
}

double F0HarmonicCheck::followNote (double hz, double activationAtHalf) noexcept
{
    if (! (hz > 0.0) || ! std::isfinite (hz))
    {
        endNote();
        return hz;
    }
    int octave = 0; // of this reading against the note's
    if (noteFrames > 0)
    {
        const double x = std::log2 (hz / noteHz);
        octave = (int) std::lround (x);
        if (std::abs (octave) > 1 || std::abs (x - octave) * 1200.0 > kNoteToleranceCents
            || (octave != 0 && std::norm (centreComponent (hz * std::exp2 (-octave))) * kNoteGoneUnder < atNote.firstPower / noteFrames))
        {
            endNote();
            octave = 0;
        }
    }
    noteHz = hz * std::exp2 (-octave);
    ++noteFrames;

    const auto whole = centreComponent (noteHz);
    underNote.add (noteHz, whole, centreComponent (0.5 * noteHz), centreComponent (1.5 * noteHz));
    atNote.add (2.0 * noteHz, centreComponent (2.0 * noteHz), whole, centreComponent (3.0 * noteHz));
    if (octave == 0)
    {
        halfActivationSum += activationAtHalf;
        ++halfActivationFrames;
    }

    const double under = underNote.strength();
    if (! noteLowered && noteFrames >= kLowerAfterFrames
        && ((noteHz >= kLowerLowestHz && under > kLowerStrength)
            || (noteHz >= kHeardLowestHz && under > kHeardStrength && atNote.strength() < kConfirmStrength && halfActivationFrames > 0
                && halfActivationSum >= kHeardActivation * halfActivationFrames)))
    {
        noteLowered = true;
        loweredOn = under;
    }
    else if (noteLowered && under < kLowerGiveBack * loweredOn)
        noteLowered = false;
    if (noteLowered)
        return hz * std::exp2 (-1 - octave);
    if (octave != 0 && noteFrames >= kConfirmAfterFrames && noteHz <= kConfirmHighestHz
        && ((atNote.strength() > kConfirmStrength && underNote.strength() < kConfirmUnder)
            || (atNote.strength() > kConfirmEarlyShareOfMost * 2.0 * noteFrames && underNote.strength() < kConfirmEarlyUnder)))
        return hz * std::exp2 (-octave);
    // The reading against twice it is the note against its double, or half the note against the note.
    if (octave <= 0 && noteFrames >= kRaiseAfterFrames && hz >= kRaiseLowestHz && hz <= kRaiseHighestHz
        && (octave == 0 ? atNote : underNote).strength() < kRaiseStrength && otherMultiplesFaint (hz, 2))
        return 2.0 * hz;
    return hz;
}

void F0HarmonicCheck::endNote() noexcept
{
    noteHz = 0.0;
    noteFrames = 0;
    noteLowered = false;
    loweredOn = 0.0;
    halfActivationSum = 0.0;
    halfActivationFrames = 0;
    underNote = {};
    atNote = {};
}

/** Adds a frame: the reference's phase is unwrapped from the last frame's with the advance its
    frequency predicts over a hop, and the components at half and three halves of it are turned
    back by a half and three halves of that phase, so a fundamental under the reference lands on
    one phase frame after frame. The unwrapped phase is kept modulo 4 pi, where both turns repeat. */
void F0HarmonicCheck::NoteSum::add (double referenceHz, std::complex<double> reference, std::complex<double> atHalf,
                                    std::complex<double> atThreeHalves) noexcept
{
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    const double measured = std::arg (reference);
    if (! started)
    {
        phase = measured;
        started = true;
    }
    else
    {
        const double advance = twoPi * 0.5 * (referenceHz + lastHz) * kFrameHop / kFeedRate;
        phase += advance + std::remainder (measured - lastPhase - advance, twoPi);
        phase -= 2.0 * twoPi * std::floor (phase / (2.0 * twoPi));
    }
    lastPhase = measured;
    lastHz = referenceHz;
    const auto a = atHalf * std::polar (1.0, -0.5 * phase);
    const auto b = atThreeHalves * std::polar (1.0, -1.5 * phase);
    first += a;
    third += b;
    firstPower += std::norm (a);
    thirdPower += std::norm (b);
}

/** How clearly the sums add up: for each component, the power of the sum against the sum of the
    powers, near 1 for noise whatever the number of frames, near that number for a steady tone. */
double F0HarmonicCheck::NoteSum::strength() const noexcept
{
    return std::norm (first) / (firstPower + 1.0e-30) + std::norm (third) / (thirdPower + 1.0e-30);
}

/** The component at a frequency in a 16 ms Hann window at the centre of the frame settle() last
    took, its phase that at the centre. */
std::complex<double> F0HarmonicCheck::centreComponent (double hz) const noexcept
{
    if (! (hz < kNoteHighestComponent))
        return {};
    const double step = -2.0 * juce::MathConstants<double>::pi * hz / kFeedRate;
    const std::complex<double> turn = std::polar (1.0, step);
    std::complex<double> rotor = std::polar (1.0, -step * (kNoteWindow / 2)), sum {};
    const double* x = centred.data() + (kFrame - kNoteWindow) / 2;
    for (int n = 0; n < kNoteWindow; ++n)
    {
        sum += x[n] * noteWindow[(size_t) n] * rotor;
        rotor *= turn;
    }
    return sum;
}

/** Twice or three times the reading when the frame before read that and this frame's other
    multiples of the reading are noise: far under the multiples of the raised reading and out of
    step with them, or, for an octave, only loosely in step while the raised reading's second
    harmonic stands clear. */
double F0HarmonicCheck::raiseToFrameBefore (double hz, double previousHz) noexcept
{
    if (! (previousHz > 0.0) || ! std::isfinite (previousHz))
        return hz;
    for (const int ratio : { 2, 3 })
    {
        const double raised = ratio * hz;
        if (raised < kLiftLowestHz || raised > kLiftHighestHz
            || std::abs (1200.0 * std::log2 (raised / previousHz)) >= kLiftToleranceCents)
            continue;
        if (! otherMultiplesFaint (hz, ratio))
            continue;
        const double lock = phaseLock (hz);
        if (lock < kLiftLock)
            return raised;
        if (ratio == 2 && raised <= kLiftBreathHighestHz && lock < kLiftBreathLock
            && peakNear (2.0 * raised) > kLiftClearSecond * floorBeside (2.0 * raised, hz))
            return raised;
    }
    return hz;
}

/** True when the multiples of a reading that are not multiples of ratio times it stand together
    well under those that are, in the frame settle() last took. */
bool F0HarmonicCheck::otherMultiplesFaint (double hz, int ratio) const noexcept
{
    double own = 0.0, other = 0.0;
    for (int k = 1; k <= kLockMultiples; ++k)
        (k % ratio == 0 ? own : other) += peakNear (k * hz);
    return other * std::pow (10.0, kOddUnderEven / 10.0) < own;
}

/** How firmly the multiples of a frequency keep step with each other over the frame.
    Each 12 ms window gives the phase of every multiple; the harmonics of one voice hold fixed
    phase relations however the pitch moves (twice the first's phase less the second's, twice
    the third's less the second's and fourth's, ...), noise does not. Returns the largest
    coherence of those relations over the windows: near 1 for harmonics, lower for noise. */
double F0HarmonicCheck::phaseLock (double hz) noexcept
{
    using C = std::complex<double>;
    const double step = -2.0 * juce::MathConstants<double>::pi * hz / kFeedRate;
    for (int k = 0; k < kLockMultiples; ++k)
        for (int n = 0; n < kLockLength; ++n)
            lockBasis[(size_t) (k * kLockLength + n)] = std::polar (1.0, step * (k + 1) * n);

    for (int w = 0; w < kLockWindows; ++w)
    {
        const double* x = centred.data() + w * kLockHop;
        for (int k = 0; k < kLockMultiples; ++k)
        {
            const C* basis = lockBasis.data() + k * kLockLength;
            C sum {};
            for (int n = 0; n < kLockLength; ++n)
                sum += x[n] * lockWindow[(size_t) n] * basis[n];
            lockBins[(size_t) (w * kLockMultiples + k)] = sum;
        }
    }

    C sums[4] {};
    double sizes[4] {};
    for (int w = 0; w < kLockWindows; ++w)
    {
        const C* b = lockBins.data() + w * kLockMultiples; // b[0] is the reading, b[1] twice it, ...
        const C terms[4] = { b[0] * b[0] * std::conj (b[1]), b[2] * b[2] * std::conj (b[1] * b[3]),
                             b[4] * b[4] * std::conj (b[3] * b[5]), b[0] * b[1] * std::conj (b[2]) };
        for (int t = 0; t < 4; ++t)
        {
            sums[t] += terms[t];
            sizes[t] += std::abs (terms[t]);
        }
    }
    double lock = 0.0;
    for (int t = 0; t < 4; ++t)
        lock = std::max (lock, std::abs (sums[t]) / (sizes[t] + 1.0e-30));
    return lock;
}

/** The smallest normalised difference of the frame with itself over lags within 6 % of a
    period: 0 for a waveform that repeats exactly, about 1 for noise. */
double F0HarmonicCheck::repeatAt (double period) const noexcept
{
    double best = 1.0;
    const int first = std::max (1, (int) std::floor (0.94 * period));
    const int last = std::min (kFrame - kRepeatWindow, (int) std::ceil (1.06 * period));
    for (int lag = first; lag <= last; ++lag)
    {
        double diff = 0.0, energy = 0.0;
        for (int k = 0; k < kRepeatWindow; ++k)
        {
            const double a = centred[(size_t) k], b = centred[(size_t) (k + lag)];
            diff += (a - b) * (a - b);
            energy += a * a + b * b;
        }
        if (energy > 1.0e-12)
            best = std::min (best, diff / energy);
    }
    return best;
}

/** The centred frame's power per bin, windowed, once a frame; the padding past the frame stays zero. */
void F0HarmonicCheck::takeSpectrum() const noexcept
{
    if (spectrumReady)
        return;
    for (int i = 0; i < kFrame; ++i)
        frameWindowed[(size_t) i] = (float) (centred[(size_t) i] * window[(size_t) i]);
    fft.forward (frameWindowed.data(), bins.data());
    for (int b = 0; b <= kFftSize / 2; ++b)
    {
        const auto v = bins[(size_t) b];
        spectrum[(size_t) b] = v.real() * v.real() + v.imag() * v.imag();
    }
    spectrumReady = true;
}

/** The strongest power within 2 % of a frequency: readings are off by a few cents and a sung
    note drifts within the frame. */
double F0HarmonicCheck::peakNear (double hz) const noexcept
{
    takeSpectrum();
    const int centre = (int) std::lround (hz / kBinHz);
    const int reach = std::max (1, (int) std::lround (0.02 * hz / kBinHz));
    double best = 0.0;
    for (int b = std::max (0, centre - reach); b <= std::min (kFftSize / 2, centre + reach); ++b)
        best = std::max (best, (double) spectrum[(size_t) b]);
    return best;
}

double F0HarmonicCheck::bandMean (double lo, double hi) const noexcept
{
    takeSpectrum();
    const int first = std::max (0, (int) std::ceil (lo / kBinHz));
    const int last = std::min (kFftSize / 2, (int) std::floor (hi / kBinHz));
    double sum = 0.0;
    for (int b = first; b <= last; ++b)
        sum += spectrum[(size_t) b];
    return last >= first ? sum / (last - first + 1) : 0.0;
}

/** The floor beside a frequency: the mean power between a quarter and half a harmonic spacing
    either side, clear of the window's main lobe. One bin of a noisy spectrum scatters by a factor
    of ten; the mean over the band holds still. */
double F0HarmonicCheck::floorBeside (double hz, double spacing) const noexcept
{
    return 0.5 * (bandMean (hz - 0.5 * spacing, hz - 0.25 * spacing) + bandMean (hz + 0.25 * spacing, hz + 0.5 * spacing))
         + 1.0e-12;
}

/** True when every multiple of reading / ratio below the reading stands well clear of the
    floor: the reading is then a harmonic, not the fundamental. */
bool F0HarmonicCheck::subharmonicsPresent (double reading, int ratio) const noexcept
{
    const double sub = reading / ratio;
    for (int m = 1; m < ratio; ++m)
        if (peakNear (m * sub) < kClearFundamental * floorBeside (m * sub, sub))
            return false;
    return true;
}

} // namespace zarvik::dsp
