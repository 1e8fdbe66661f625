/*
 * Runs a three-head tape echo with a two-spring reverb on one or two channels in place. The input
 * is summed to mono, joined by the heads' feedback, saturated, filtered and written with a little
 * hiss to a circular tape. The heads read it back at delays swayed by wow and flutter, and their
 * panned sum passes the tone shelves, meets the springs, is saturated again and mixed with the
 * input. Setup sizes the buffers and must come before processing, which works in short runs and
 * takes a vectorised path once the smoothed controls have come to rest.
 */
#include "dsp/hwcore/TapeEcho201.h"
#include "dsp/FastSine.h"
#include "dsp/FastTanh.h"
#include "dsp/FiniteGuard.h"
#include "dsp/LaneMath.h"
#include "dsp/DspMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarvik::dsp::hwcore
{
namespace
{
// A sine of depth D samples at f Hz swings the pitch by D * 2 pi f * 1200 / ln 2 cents.
constexpr double centsPerSampleHz = 10877.664032089744;


// Moves the value a fixed fraction of the remaining distance, then lands on the target once within
// a millionth. The exact landing matters: process compares smoothed values with their targets by
// equality to choose its fast path, and skips heads whose gain is exactly zero.
void glide (float& value, float target, float coeff) noexcept
{
    value += (target - value) * coeff;
    if (std::abs (target - value) < 1.0e-6f)
        value = target;
}

// Voicing indices.
enum : int
{
    // These index the flat voicing array, so their order must match the initialiser in
    // standardVoicing. Gaps are multi-value entries: head h owns the five points from 5 * h, which
    // fills 0..14, and headPan covers 36..38.
    head1Points = 0, rateSmoothing = 15, wowRate = 16, wowCents = 17, flutterRate = 18, flutterCents = 19,
    speedOffset = 20, randomAmount = 21, recordLowPassHz = 22, recordOnePoleHz = 23, recordHighPassHz = 24,
    driveBase = 25, driveRange = 26, evenOrder = 27, fbKnee = 28, fbMax = 29, fbExponent = 30,
    runawayNormalisation = 31, noiseFloorDb = 32, recordScale = 33, volumeScale = 34, outputScale = 35,
    headPan = 36, springFeedback = 39, springLowPassHz = 40, springHighPassHz = 41, springSend = 42,
    springGain = 43
};

// Start values of one slow random modulator: the length of a segment between two random end
// points, the generator state, and the end points of the first segment.
struct ModulatorSeed
{
    double seconds;
    std::uint32_t state;
    float previous, next;
};

// These feed modulators 0..2, one per head, while seedsB feeds 3..5. The segment lengths differ so
// that the heads do not change direction together.
constexpr ModulatorSeed seedsA[3] {
    { 0.9, 4245479206u, -0.47891706f, 0.97695541f },
    { 1.1, 3844067583u, -0.43525547f, 0.79003346f },
    { 1.3, 3442655960u, -0.39159387f, 0.60311162f },
};

constexpr ModulatorSeed seedsB[3] {
    { 0.35, 2478171504u, -0.54937375f, 0.15398860f },
    { 0.4, 2076759881u, -0.50571215f, -0.032933295f },
    { 0.45, 1675348258u, -0.46205050f, -0.21985513f },
};

constexpr double speedSign[3] { 0.0, 1.0, -1.0 }; // head 2 runs a little fast, head 3 a little slow
} // namespace

//==============================================================================
const TapeEcho201::Voicing& TapeEcho201::standardVoicing() noexcept
{
    // The first three rows are the heads' delays in milliseconds at repeat rates 0, 0.25, 0.5,
    // 0.75 and 1, falling as the rate rises. The remaining values follow the index list above one
    // by one.
    static const Voicing voicing {
        179.0f, 174.0f, 158.0f, 138.0f, 126.0f,
        339.0f, 334.0f, 310.0f, 279.0f, 268.0f,
        491.0f, 485.0f, 455.0f, 412.0f, 393.0f,
        0.3f, 0.7f, 5.0f, 12.0f, 3.0f,
        0.015f, 0.25f, 8700.0f, 16000.0f, 60.0f,
        1.0f, 0.8f, 0.08f, 0.93f, 1.1f, 1.15f, 0.95f, -88.0f,
        1.0f, 1.4f, 2.0f, -0.25f, 0.25f, 0.0f,
        0.8f, 5000.0f, 130.0f, 0.6f, 0.55f
    };
    return voicing;
}

TapeEcho201::TapeEcho201() : TapeEcho201 (standardVoicing()) {}

// Works out the delay curves' tangents but allocates no tape, so process returns at once until
// prepare has run.
TapeEcho201::TapeEcho201 (const Voicing& voicing) : v (voicing)
{
    updateParameters();
}

// Call this after changing the head points of the voicing. Values that prepare turns into
// coefficients, such as the filter corners, take effect at the next prepare instead.
void TapeEcho201::updateParameters() noexcept
{
    // Monotone cubic (Fritsch-Carlson style) tangents through five points 0.25 apart.
    for (int h = 0; h < 3; ++h)
    {
        const float* p = v.data() + head1Points + 5 * h;
        double secant[4];
        // Multiplying by 4 divides by the 0.25 spacing, giving milliseconds per unit of rate. Head
        // 1 starts with (174 - 179) * 4 = -20 and (158 - 174) * 4 = -64.
        for (int k = 0; k < 4; ++k)
            secant[k] = ((double) p[k + 1] - p[k]) * 4.0;

        tangents[h][0] = secant[0];
        tangents[h][4] = secant[3];
        for (int k = 1; k < 4; ++k)
        {
            const double a = secant[k - 1], b = secant[k];
            // The harmonic mean leans towards the flatter neighbour, which keeps the curve from
            // overshooting its points: slopes -20 and -64 give about -30.5. Where the slopes
            // differ in sign or one is zero the tangent is flat, which also avoids dividing by
            // zero.
            tangents[h][k] = (a * b <= 0.0) ? 0.0 : 2.0 / (1.0 / a + 1.0 / b);
        }
    }
    // NaN equals nothing, so the next comparison in process fails and the head spacing is worked
    // out again from the new tangents.
    headDelayRate = std::numeric_limits<float>::quiet_NaN();
}

double TapeEcho201::headDelayMs (int head, double repeatRate) const noexcept
{
    const double r = limitNaNLow (repeatRate, 0.0, 1.0) * 4.0;
    // Rate 0.3 gives r = 1.2, so segment 1 at t = 0.2. The limit of 3 lets rate 1 land on the end
    // of the last segment at t = 1 instead of reading past the fifth point.
    const int j = std::min ((int) r, 3);
    const double t = r - j;
    const double t2 = t * t, t3 = t2 * t;
    const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
    const double h10 = t3 - 2.0 * t2 + t;
    const double h01 = 3.0 * t2 - 2.0 * t3;
    const double h11 = t3 - t2;
    const float* p = v.data() + head1Points + 5 * head;
    const double* m = tangents[head];
    // The tangents are per unit of rate, so the factor 0.25 converts them to the width of one
    // segment.
    return h00 * p[j] + h10 * 0.25 * m[j] + h01 * p[j + 1] + h11 * 0.25 * m[j + 1];
}

//==============================================================================
void TapeEcho201::DelayBuffer::allocate (int newLength, int extra)
{
    // The length is the delay in samples, not the size of the storage. Storage is rounded up to a
    // power of two so that a bit mask can wrap the indices: 350 + 2 samples take 512 slots and the
    // mask is 511.
    length = newLength;
    data.assign ((size_t) juce::nextPowerOfTwo (newLength + extra), 0.0f);
    mask = (int) data.size() - 1;
    pos = 0;
}

void TapeEcho201::DelayBuffer::clear() noexcept
{
    std::fill (data.begin(), data.end(), 0.0f);
    pos = 0;
}

// Sizes the three input allpasses and the loop, with the scale stretching all four delays. The
// output filters are set by the caller afterwards.
void TapeEcho201::Spring::prepare (double scale, double rate)
{
    const double allpassMs[3] { 7.3, 11.1, 17.9 };
    for (int i = 0; i < 3; ++i)
    {
        // At 48000 Hz and scale 1 the first allpass is 350 samples long. The check below keeps at
        // least one sample at very low rates, since a length of zero would read the slot about to
        // be overwritten.
        int length = (int) std::lround (allpassMs[i] * scale * 0.001 * rate);
        if (length < 2)
            length = 1;
        allpass[i].allocate (length, 2);
    }
    int loopLength = (int) std::lround (43.0 * scale * 0.001 * rate);
    if (loopLength < 3)
        loopLength = 2;
    loop.allocate (loopLength, 2);
}

// Silences the delays and all filter states but keeps lengths and coefficients, so the spring can
// start again at once. Used by reset and when the springs wake after resting.
void TapeEcho201::Spring::clear() noexcept
{
    for (auto& a : allpass)
        a.clear();
    loop.clear();
    std::fill (std::begin (dispersionX), std::end (dispersionX), 0.0f);
    std::fill (std::begin (dispersionY), std::end (dispersionY), 0.0f);
    lp = 0.0f;
    outLowPass.clear();
    outHighPass.clear();
}

// Diffuses the input through three allpasses, then adds it to a damped feedback loop whose signal
// is the output. The loop is read before it is written, so new input is first heard one loop
// length later.
float TapeEcho201::Spring::process (float in, float lpCoeff, float feedback) noexcept
{
    static constexpr float gains[3] { 0.6f, 0.6f, 0.55f };
    for (int i = 0; i < 3; ++i)
    {
        auto& a = allpass[i];
        // The difference may be negative, and the mask wraps it: position 10 with length 350 and
        // mask 511 gives -340 & 511 = 172.
        const float delayed = a.data[(size_t) ((a.pos - a.length) & a.mask)];
        // Storing the input less the scaled echo, then adding the scaled stored value back below,
        // makes an allpass: it spreads a click in time without colouring the spectrum. Both lines
        // must use the same gain.
        const float stored = in - gains[i] * delayed;
        a.data[(size_t) a.pos] = stored;
        a.pos = (a.pos + 1) & a.mask;
        in = gains[i] * stored + delayed;
    }

    // The chirp of a spring: a chain of first-order allpasses smears the loop's high end in time.
    float x = loop.data[(size_t) ((loop.pos - loop.length) & loop.mask)];
    for (int i = 0; i < 4; ++i)
    {
        // Each stage passes all frequencies at full level but delays the lowest by about 4.3
        // samples and those near half the sample rate by about 0.23, so an echo's parts drift
        // further apart with every trip round the loop.
        const float y = -0.62f * x + dispersionX[i] + 0.62f * dispersionY[i];
        dispersionX[i] = x;
        dispersionY[i] = y;
        x = y;
    }
    // Damping inside the loop makes high frequencies die away faster on each pass. With the
    // allpasses at unit gain, a feedback below 1 is what makes the tail decay.
    lp += (x - lp) * lpCoeff;
    loop.data[(size_t) loop.pos] = in + feedback * lp;
    loop.pos = (loop.pos + 1) & loop.mask;

    // These two filters sit outside the loop, so they shape what is heard once and do not build up
    // over repeated passes.
    return outHighPass.process (outLowPass.process (lp));
}

namespace
{

/** fastSin of two phases in 0..2 pi, to the same bits, side by side in vector lanes: over that
    range its half-turn reduction is a choice between 0 and 1 turns, made here with a mask
    instead of an integer conversion. */
inline SinePair sineOfPhases (SinePair x) noexcept
{
    constexpr double twoPi = 6.283185307179586, inverseTwoPi = 0.15915494309189535;
    const SinePair one { 1.0, 1.0 };
    const SinePair turns = x * inverseTwoPi;
    // The comparison mask keeps or clears the bits of 1.0, giving one turn or none. Phase 4.0 is
    // 0.637 turns, so one turn is taken off and the sine is that of -2.283. Phases outside 0..2 pi
    // break this choice.
    const SinePair whole = (SinePair) ((SinePairMask) (turns + 0.5 >= one) & (SinePairMask) one);
    return sinOfHalfTurnPair (x - twoPi * whole);
}
} // namespace

// Writes n rows of six slow random values in -1..1 and keeps its place, so consecutive runs join
// without a seam. Modulator m lives in pair m / 2, lane m % 2.
void TapeEcho201::RandomModulators::advance (float (*values)[count], int n) noexcept
{
    // The six shapes in the lanes of three pairs, every state in a local while the run goes on.
    constexpr int pairs = count / 2;
    SinePair cos[pairs], sin[pairs], stepC[pairs], stepS[pairs], at[pairs], step[pairs];
    float from[count], to[count];
    for (int p = 0; p < pairs; ++p)
    {
        cos[p] = SinePair { cosine[2 * p], cosine[2 * p + 1] };
        sin[p] = SinePair { sine[2 * p], sine[2 * p + 1] };
        stepC[p] = SinePair { stepCos[2 * p], stepCos[2 * p + 1] };
        stepS[p] = SinePair { stepSin[2 * p], stepSin[2 * p + 1] };
        at[p] = SinePair { phase[2 * p], phase[2 * p + 1] };
        step[p] = SinePair { increment[2 * p], increment[2 * p + 1] };
    }
    std::copy (previous, previous + count, from);
    std::copy (next, next + count, to);

    const SinePair one { 1.0, 1.0 };
    for (int i = 0; i < n; ++i)
    {
        // Between two end points each shape's angle turns by a fixed step, so a rotation carries
        // it on; a new end point starts the rotation again from the exact angle.
        SinePairMask ended {};
        for (int p = 0; p < pairs; ++p)
        {
            // Both new values need the old cosine and sine, so they go through temporaries before
            // either is overwritten.
            const SinePair c = cos[p] * stepC[p] - sin[p] * stepS[p];
            const SinePair s = sin[p] * stepC[p] + cos[p] * stepS[p];
            cos[p] = c;
            sin[p] = s;
            at[p] += step[p];
            ended |= at[p] >= one;
        }
        // One test on both lanes spares the per-modulator scan on nearly all samples, since
        // segments last from 0.35 to 1.3 seconds.
        if (ended[0] != 0 || ended[1] != 0)
            for (int m = 0; m < count; ++m)
            {
                const double ph = at[m / 2][m % 2];
                if (ph >= 1.0)
                {
                    from[m] = to[m];
                    state[m] = state[m] * 1664525u + 1013904223u;
                    // The top 24 bits span 0..16777215, so dividing by 8388607.5 and taking off 1
                    // covers -1 to 1 with both ends included.
                    to[m] = (float) ((double) (state[m] >> 8) / 8388607.5 - 1.0);
                    // Carrying the excess over keeps the average segment length exact even when it
                    // is not a whole number of samples.
                    const double restarted = ph - 1.0;
                    at[m / 2][m % 2] = restarted;
                    // Recomputing from the phase drops the rounding error the repeated rotation
                    // has gathered, so it cannot grow beyond one segment.
                    cos[m / 2][m % 2] = fastCos (pi * restarted);
                    sin[m / 2][m % 2] = fastSin (pi * restarted);
                }
            }
        // The raised cosine weight is 0 at phase 0, about 0.146 at a quarter, 0.5 halfway and 1 at
        // the end. Its slope is zero at both ends, so the value turns smoothly at each end point.
        for (int m = 0; m < count; ++m)
            values[i][m] = from[m] + (to[m] - from[m]) * (float) (0.5 - 0.5 * cos[m / 2][m % 2]);
    }

    for (int p = 0; p < pairs; ++p)
        for (int q = 0; q < 2; ++q)
        {
            cosine[2 * p + q] = cos[p][q];
            sine[2 * p + q] = sin[p][q];
            phase[2 * p + q] = at[p][q];
        }
    std::copy (from, from + count, previous);
    std::copy (to, to + count, next);
}

//==============================================================================
void TapeEcho201::prepare (double newSampleRate)
{
    // A rate that is zero, negative or NaN becomes 48000 Hz.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const double sr = sampleRate;

    // The tape must hold the longest head delay, 491 ms in the standard voicing, plus its swing
    // and the interpolation's neighbours. At 48000 Hz, 24488 samples round up to 32768, and the
    // power of two allows wrapping by mask.
    const int tapeSize = juce::nextPowerOfTwo ((int) (0.51 * sr) + 8);
    tape.assign ((size_t) tapeSize, 0.0f);
    tapeMask = tapeSize - 1;

    // The limit of 0.45 times the sample rate keeps the corner below half the rate: at 16000 Hz it
    // becomes 7200 instead of 8700.
    recordLowPass.setLowPass (std::min (0.45 * sr, (double) v[recordLowPassHz]), 0.70710678, sr);
    recordHighPass.setHighPass (v[recordHighPassHz], 0.70710678, sr);
    recordOnePoleCoeff = (float) (1.0 - std::exp (-twoPi * v[recordOnePoleHz] / sr));

    fastCoeff = dsp::onePoleCoefficient (0.010, sr);
    midCoeff = dsp::onePoleCoefficient (0.030, sr);
    // The repeat rate glides far more slowly than the levels, 0.3 s in the standard voicing
    // against 10 ms, so a change slides the heads along the tape and bends the pitch.
    rateCoeff = dsp::onePoleCoefficient (v[rateSmoothing], sr);
    activityCoeff = dsp::onePoleCoefficient (0.120, sr);
    activityHold = (int) (0.5 * sr);
    // The tone controls advance once per 32 samples, so 32 appears in the exponent to keep the
    // time at 20 ms. At 48000 Hz this gives about 0.033.
    toneCoeff = (float) (1.0 - std::exp (-32.0 / (0.02 * sr)));

    // Turns a peak pitch deviation in cents into a delay swing in samples. At 48000 Hz, 5 cents at
    // 0.7 Hz needs about 31.5 samples, while 3 cents of flutter at 12 Hz needs only about 1.1.
    wowDepth = v[wowCents] / (v[wowRate] * centsPerSampleHz) * sr;
    flutterDepth = v[flutterCents] / (v[flutterRate] * centsPerSampleHz) * sr;

    for (int h = 0; h < 3; ++h)
    {
        // Fills modulators h and h + 3 for each head. They begin at phase 0, hence cosine 1 and
        // sine 0. reset does not touch them or the noise state, so they run on across a reset.
        for (const auto& [m, seed] : { std::pair { h, seedsA[h] }, std::pair { h + 3, seedsB[h] } })
        {
            modulators.state[m] = seed.state;
            modulators.previous[m] = seed.previous;
            modulators.next[m] = seed.next;
            modulators.phase[m] = 0.0;
            modulators.increment[m] = 1.0 / (seed.seconds * sr);
            modulators.cosine[m] = 1.0;
            modulators.sine[m] = 0.0;
            modulators.stepCos[m] = std::cos (pi * modulators.increment[m]);
            modulators.stepSin[m] = std::sin (pi * modulators.increment[m]);
        }
    }

    noiseState = 2654435769u;
    // Uniform noise in -1..1 has an RMS of 1 / sqrt(3), so the factor 1.732 makes the RMS, not the
    // peak, match the voicing's level.
    noiseAmplitude = (float) (dbToGain ((double) v[noiseFloorDb]) * 1.7320508);

    // The second spring is 13 percent longer, so the left and right tails differ although both get
    // the same input.
    const double springScale[2] { 1.0, 1.13 };
    for (int s = 0; s < 2; ++s)
    {
        springs[s].prepare (springScale[s], sr);
        springs[s].outLowPass.setLowPass (std::min (0.45 * sr, (double) v[springLowPassHz]), 0.707, sr);
        springs[s].outHighPass.setHighPass (v[springHighPassHz], 0.707, sr);
    }
    springLpCoeff = (float) (1.0 - std::exp (-twoPi * 4500.0 / sr));

    for (int h = 0; h < 3; ++h)
    {
        // Maps pan -1..1 to an angle of 0..pi / 2 for a constant-power law, scaled so that the
        // centre gives 1 on both sides. Pan -0.25 gives about 1.18 left and 0.79 right.
        const double angle = ((double) v[headPan + h] + 1.0) * pi / 4.0;
        panLeft[h] = (float) (1.41421356 * std::cos (angle));
        panRight[h] = (float) (1.41421356 * std::sin (angle));
    }

    // Must come last: it designs the shelves from the sample rate and clears the delays allocated
    // above.
    reset();
}

// Translates the user controls into the values the glides head for, changing no state. reset
// starts from them and process moves towards them.
TapeEcho201::Targets TapeEcho201::targets() const noexcept
{
    Targets t {};
    const float i = std::clamp (intensity, 0.0f, 1.0f);
    const float knee = v[runawayNormalisation];
    // Feedback climbs along a power curve to fbKnee, then in a straight line to fbMax, and the two
    // parts meet at the knee. Standard voicing gives 0.93 at intensity 0.95, 1.015 at 0.975 and
    // 1.1 at 1. The knee position shares its voicing entry with the normalisation exponent in
    // process, so changing it moves both.
    t.feedback = i <= knee ? v[fbKnee] * std::pow (i / knee, v[fbExponent])
                           : v[fbKnee] + (i - knee) * (v[fbMax] - v[fbKnee]) / (1.0f - knee);

    // Each mode is a bit mask in which bit h switches head h on. Limiting the mode keeps the table
    // lookup in range.
    const int heads = headsOfMode[(size_t) std::clamp (mode, 0, 11)];
    for (int h = 0; h < 3; ++h)
        t.headGain[h] = (heads >> h) & 1 ? 1.0f : 0.0f;

    t.drive = v[driveBase] + v[driveRange] * i;
    // Squaring gives finer control at low settings: half volume yields 1.4 * 0.25 = 0.35.
    t.echoLevel = v[volumeScale] * echoVol * echoVol;
    t.reverbLevel = v[volumeScale] * reverbVol * reverbVol;
    // The input control is at unity gain at 0.5 and reaches a gain of 4 at 1.
    t.inputGain = (2.0f * input) * (2.0f * input);
    t.dry = dryOn ? 1.0f : 0.0f;
    return t;
}

// Remembers the settings it designed for, which process compares with the gliding ones to decide
// on a redesign. During process, loadShelves must follow, because the loop filters with copies of
// the coefficients.
void TapeEcho201::designShelves() noexcept
{
    designedBass = appliedBass;
    designedTreble = appliedTreble;

    constexpr double slopeOneQ = 0.70710678; // shelves at slope 1
    for (int ch = 0; ch < 2; ++ch)
    {
        lowShelf[ch].setLowShelf (200.0, slopeOneQ, designedBass, sampleRate);
        highShelf[ch].setHighShelf (4000.0, slopeOneQ, designedTreble, sampleRate);
    }
}

void TapeEcho201::reset() noexcept
{
    std::fill (tape.begin(), tape.end(), 0.0f);
    writeIndex = 0;
    for (auto& s : springs)
        s.clear();
    springsResting = false;
    recordLowPass.clear();
    recordHighPass.clear();
    for (int ch = 0; ch < 2; ++ch)
    {
        lowShelf[ch].clear();
        highShelf[ch].clear();
    }
    recordState = 0.0f;
    activityCount = 0;
    activity = 0.0f;
    toneCounter = 0;
    // NaN differs from any value, so the head spacing, the normalisation and the print scale are
    // all worked out afresh when next needed.
    headDelayRate = normalisedCount = printInput = std::numeric_limits<float>::quiet_NaN();

    for (int h = 0; h < 3; ++h)
    {
        // Staggered start phases keep the heads from swaying together. They lie within 0..2 pi, as
        // sineOfPhases requires.
        wowPhase[h] = 2.1 * h;
        flutterPhase[h] = 1.3 * h;
    }

    // The values set from here begin at their targets, so they do not fade in after a reset.
    const auto t = targets();
    for (int h = 0; h < 3; ++h)
        smoothHead[h] = t.headGain[h];
    smoothRate = rate;
    smoothFeedback = t.feedback;
    smoothDrive = t.drive;
    smoothEcho = t.echoLevel;
    smoothReverb = t.reverbLevel;
    smoothInput = t.inputGain;
    smoothDry = t.dry;

    appliedBass = bass;
    appliedTreble = treble;
    designShelves();
}

// A xorshift generator with results from -1 to just below 1. Its state must never be zero, because
// zero would only produce zero again.
float TapeEcho201::nextNoise() noexcept
{
    noiseState ^= noiseState << 13;
    noiseState ^= noiseState >> 17;
    noiseState ^= noiseState << 5;
    return (float) (noiseState >> 8) * (1.0f / 8388608.0f) - 1.0f;
}

#if defined(__SSE2__)
// Fills heads[h] for the whole run from tape that is already written. The caller must have checked
// that no delay reaches into the samples this run will write. Both arrays need three spare entries
// for the padding.
void TapeEcho201::readHeads (float (*heads)[RandomModulators::maxRun + 3], double (*swing)[3], int run) const noexcept
{
    // Four samples at a time: the delays, positions, floors and fractions two by two in double
    // lanes, the cubic four by four in single ones, each lane with the steps of one sample alone.
    // A run whose length is not a multiple of four repeats its last swing into the lanes past
    // its end, which are never used.
    for (int j = run; j < ((run + 3) & ~3); ++j)
        for (int h = 0; h < 3; ++h)
            if (smoothHead[h] != 0.0f)
                swing[j][h] = swing[run - 1][h];

    const SinePair lowest { 2.0, 2.0 }, highest { (double) tapeMask - 4.0, (double) tapeMask - 4.0 };
    const float* const t = tape.data();
    for (int h = 0; h < 3; ++h)
    {
        if (smoothHead[h] == 0.0f)
            continue;
        const SinePair spacing { headDelaySamples[h], headDelaySamples[h] };
        for (int j = 0; j < run; j += 4)
        {
            __m128i whole[2];
            __m128 fraction[2];
            for (int p = 0; p < 2; ++p)
            {
                const int k = j + 2 * p;
                const SinePair x = spacing + SinePair { swing[k][h], swing[k + 1][h] };
                const SinePairMask belowHighest = x < highest, aboveLowest = x > lowest;
                // Masks select the smaller of position and upper bound, then the larger of that
                // and the lower bound, without branching.
                const SinePair inner = (SinePair) (((SinePairMask) x & belowHighest) | ((SinePairMask) highest & ~belowHighest));
                const SinePair delay = (SinePair) (((SinePairMask) inner & aboveLowest) | ((SinePairMask) lowest & ~aboveLowest));

                // Truncation, one less where it rounded a negative position up: the floor.
                const SinePair position = SinePair { (double) ((writeIndex + k) & tapeMask), (double) ((writeIndex + k + 1) & tapeMask) } - delay;
                __m128i n = _mm_cvttpd_epi32 ((__m128d) position);
                const SinePairMask up = (SinePair) _mm_cvtepi32_pd (n) > position;
                // The comparison mask is all ones, which is -1 as an integer, so adding it
                // subtracts one. The shuffle moves each lane's half into place beside the
                // integers. Position -2.25 truncates to -2, becomes -3, and leaves a fraction of
                // 0.75.
                n = _mm_add_epi32 (n, _mm_shuffle_epi32 (_mm_castpd_si128 ((__m128d) up), _MM_SHUFFLE (3, 3, 2, 0)));
                whole[p] = n;
                fraction[p] = _mm_cvtpd_ps ((__m128d) (position - (SinePair) _mm_cvtepi32_pd (n)));
            }
            alignas (16) int at[4];
            _mm_store_si128 ((__m128i*) at, _mm_unpacklo_epi64 (whole[0], whole[1]));
            const __m128 f = _mm_movelh_ps (fraction[0], fraction[1]);
            const auto tapeAt = [&] (int offset)
            {
                return _mm_setr_ps (t[(size_t) ((at[0] + offset) & tapeMask)], t[(size_t) ((at[1] + offset) & tapeMask)],
                                    t[(size_t) ((at[2] + offset) & tapeMask)], t[(size_t) ((at[3] + offset) & tapeMask)]);
            };
            const __m128 xm1 = tapeAt (-1), x0 = tapeAt (0), x1 = tapeAt (1), x2 = tapeAt (2);
            // Writes in fours, so up to three values land past the run's end in the spare entries.
            _mm_storeu_ps (heads[h] + j, cubicOfFour (xm1, x0, x1, x2, f));
        }
    }
}
#endif

// Processes in place. A null right channel means mono: the left input then stands in for both
// sides and only the left is written. Work is split into runs of at most maxRun samples, and tape,
// filter and glide states carry over between calls.
void TapeEcho201::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples < 1 || left == nullptr || tape.empty())
        return;

    const auto t = targets();
    const double sr = sampleRate;
    const float fbRange = v[fbMax] - v[fbKnee];
    // Near the top of the intensity range the head-count normalisation relaxes, so the loop gain
    // passes 1 and the echo runs away into the saturating record stage. Its power is worked out
    // again only when the head count or the runaway moves.
    const auto normalise = [&] (float headCount) noexcept
    {
        // Runaway is 0 up to fbKnee and 1 at fbMax.
        const float runaway = std::clamp ((smoothFeedback - v[fbKnee]) / fbRange, 0.0f, 1.0f);
        if (! (headCount == normalisedCount && runaway == normalisedRunaway))
        {
            // Without runaway the heads' sum is divided by the head count, so three heads feed
            // back no more than one. At full runaway the exponent is -0.95 in the standard voicing
            // and three heads get 0.352 instead of 0.333.
            normalisation = std::pow (headCount, -(1.0f - (1.0f - v[runawayNormalisation]) * runaway));
            normalisedCount = headCount;
            normalisedRunaway = runaway;
        }
    };
    const float even = v[evenOrder];
    const float recordC = v[recordScale];
    const float outC = v[outputScale];
    const float lpCoeff = springLpCoeff;
    const double speed = v[speedOffset];
    const double wowRandom = v[randomAmount];
    // Flutter's rate wanders much less than wow's: 3 percent against 25 in the standard voicing.
    const double flutterRandom = v[randomAmount] * 0.12;
    const double wowStep = twoPi * v[wowRate] / sr, flutterStep = twoPi * v[flutterRate] / sr;

    // A glide that has reached its target stays there, so once every one has, none runs.
    bool settled = smoothEcho == t.echoLevel && smoothReverb == t.reverbLevel && smoothInput == t.inputGain
                && smoothDry == t.dry && smoothMix == mix && smoothRate == rate && smoothFeedback == t.feedback
                && smoothDrive == t.drive;
    // Evaluated once per call against targets read once, so a glide that lands midway still takes
    // the per-sample path until the next call.
    for (int h = 0; h < 3; ++h)
        settled = settled && smoothHead[h] == t.headGain[h];

    // Both channels' shelves side by side in the lanes of a vector, their states in locals.
    using Lanes = float __attribute__ ((vector_size (16)));
    Lanes lowB0, lowB1, lowB2, lowA1, lowA2, highB0, highB1, highB2, highA1, highA2;
    // The loop works on these copies, so this must run again after each redesign or the new tone
    // would not be heard.
    const auto loadShelves = [&]
    {
        const auto pairOf = [] (float a, float b) { return Lanes { a, b, 0.0f, 0.0f }; };
        lowB0 = pairOf (lowShelf[0].b0, lowShelf[1].b0);
        lowB1 = pairOf (lowShelf[0].b1, lowShelf[1].b1);
        lowB2 = pairOf (lowShelf[0].b2, lowShelf[1].b2);
        lowA1 = pairOf (lowShelf[0].a1, lowShelf[1].a1);
        lowA2 = pairOf (lowShelf[0].a2, lowShelf[1].a2);
        highB0 = pairOf (highShelf[0].b0, highShelf[1].b0);
        highB1 = pairOf (highShelf[0].b1, highShelf[1].b1);
        highB2 = pairOf (highShelf[0].b2, highShelf[1].b2);
        highA1 = pairOf (highShelf[0].a1, highShelf[1].a1);
        highA2 = pairOf (highShelf[0].a2, highShelf[1].a2);
    };
    loadShelves();
    Lanes lowS1 { lowShelf[0].s1, lowShelf[1].s1, 0.0f, 0.0f }, lowS2 { lowShelf[0].s2, lowShelf[1].s2, 0.0f, 0.0f };
    Lanes highS1 { highShelf[0].s1, highShelf[1].s1, 0.0f, 0.0f }, highS2 { highShelf[0].s2, highShelf[1].s2, 0.0f, 0.0f };

    float randomRun[RandomModulators::maxRun][RandomModulators::count];
    // The phases are zeroed because an odd run reads one entry past those it filled. That entry
    // stays inside the array only while maxRun is even. The swing has three spare rows for
    // readHeads to pad.
    double wowAt[3][RandomModulators::maxRun] {}, flutterAt[3][RandomModulators::maxRun] {}, swing[RandomModulators::maxRun + 3][3];
#if defined(__SSE2__)
    float headRun[3][RandomModulators::maxRun + 3];
    float echoRun[2][RandomModulators::maxRun + 3], drivenRun[RandomModulators::maxRun + 3];
    bool deferOutput = false;
    int runLength = 0;

    // The output stage of a run whose springs rest, after the run's last sample, four samples at
    // a time in vector lanes. The branches of the per-sample stage give each channel its own
    // fastTanh of the wet level (the series alone below 0.5 is what fastTanh gives there), which
    // is what each lane here gives too.
    const auto writeOutput = [&] (int first, int n)
    {
        const int lanesEnd = (n + 3) & ~3;
        // The springs' share is zero here, but it is still formed and added so that the sums match
        // the per-sample stage.
        const __m128 springPart = _mm_mul_ps (_mm_mul_ps (_mm_setzero_ps(), _mm_set1_ps (v[springGain])), _mm_set1_ps (smoothReverb));
        const __m128 outScale = _mm_set1_ps (outC), dry = _mm_set1_ps (smoothDry), mixLevel = _mm_set1_ps (smoothMix);
        for (int c = 0; c < 2; ++c)
        {
            float* const channel = c == 0 ? left : right;
            if (channel == nullptr)
                break;
            alignas (16) float x[RandomModulators::maxRun + 3];
            for (int j = 0; j < lanesEnd; ++j)
            {
                // Repeating the last sample fills the unused lanes without reading past the end of
                // the caller's buffer. Only n results are copied back below.
                x[j] = channel[first + std::min (j, n - 1)];
                if (j >= n)
                    echoRun[c][j] = echoRun[c][n - 1];
            }
            for (int j = 0; j < lanesEnd; j += 4)
            {
                const __m128 wet = _mm_div_ps (_mm_add_ps (_mm_loadu_ps (echoRun[c] + j), springPart), outScale);
                const __m128 shaped = fastTanhOfFour (wet);
                const __m128 in = _mm_load_ps (x + j);
                const __m128 mixed = _mm_add_ps (in, _mm_mul_ps (_mm_sub_ps (_mm_add_ps (_mm_mul_ps (dry, in), _mm_mul_ps (outScale, shaped)), in), mixLevel));
                _mm_store_ps (x + j, mixed);
            }
            for (int j = 0; j < n; ++j)
                channel[first + j] = x[j];
        }
    };
#endif
    float sumRun[RandomModulators::maxRun], sumLRun[RandomModulators::maxRun], sumRRun[RandomModulators::maxRun];
    float inputRun[RandomModulators::maxRun], recordRun[RandomModulators::maxRun + 3];
    bool readAhead = false;
    for (int i = 0; i < numSamples; ++i)
    {
        const int inRun = i % RandomModulators::maxRun;
        if (inRun == 0)
        {
            const int run = std::min (RandomModulators::maxRun, numSamples - i);
            // Must be asked for exactly the run's length, since the modulators advance by as many
            // samples as they deliver.
            modulators.advance (randomRun, run);

            // The heads' wow and flutter over the run, ahead of the samples: nothing in them
            // depends on the audio, and worked out apart they overlap from sample to sample.
            bool mayPlay[3];
            // A head counts as playing while it sounds or is about to fade in. For the others the
            // swing stays unset, so whoever reads it must first check that the head's gain is not
            // zero.
            for (int h = 0; h < 3; ++h)
                mayPlay[h] = smoothHead[h] != 0.0f || t.headGain[h] != 0.0f;
            for (int j = 0; j < run; ++j)
            {
                for (int h = 0; h < 3; ++h)
                {
                    const double uA = randomRun[j][h];
                    const double uB = randomRun[j][h + 3];
                    // With the standard offset of 0.015 the three factors are 1, 1.015 and 0.985,
                    // so the heads' sways slowly drift apart.
                    const double f = 1.0 + speedSign[h] * speed;

                    wowPhase[h] += f * wowStep * (1.0 + wowRandom * uA);
                    // One subtraction is enough because a step is a tiny part of a turn, and it
                    // keeps the phase in the range sineOfPhases needs.
                    if (wowPhase[h] > twoPi)
                        wowPhase[h] -= twoPi;
                    flutterPhase[h] += f * flutterStep * (1.0 + flutterRandom * uB);
                    if (flutterPhase[h] > twoPi)
                        flutterPhase[h] -= twoPi;
                    wowAt[h][j] = wowPhase[h];
                    flutterAt[h][j] = flutterPhase[h];
                }
            }
            for (int h = 0; h < 3; ++h)
                if (mayPlay[h])
                    for (int j = 0; j < run; j += 2)
                    {
                        // Two samples at a time; a run of odd length reads one phase past its end,
                        // whose swing is never used.
                        const SinePair wow = sineOfPhases (SinePair { wowAt[h][j], wowAt[h][j + 1] });
                        const SinePair flutter = sineOfPhases (SinePair { flutterAt[h][j], flutterAt[h][j + 1] });
                        for (int q = 0; q < 2 && j + q < run; ++q)
                        {
                            const double uA = randomRun[j + q][h];
                            const double uB = randomRun[j + q][h + 3];
                            // The random values cross over: uA moves wow's rate but flutter's
                            // depth, and uB the reverse, so rate and depth of one sway do not
                            // wander together.
                            swing[j + q][h] = wow[q] * wowDepth * (1.0 + wowRandom * uB) + flutter[q] * flutterDepth * (1.0 + wowRandom * uA);
                        }
                    }

            // With every glide at rest the heads' gains and spacing stay as they are over the run;
            // where then every delay of the run lies further back than the run is long, no read
            // reaches a sample the run writes, and the heads are read here, ahead of the samples
            // (where the processor has SSE2; elsewhere they are read with the samples).
#if defined(__SSE2__)
            readAhead = settled && smoothRate == headDelayRate;
            // The margin of 3 covers the interpolation's later neighbours. For a run of 16, a
            // delay above 19 puts the last sample's newest neighbour at least two slots before the
            // run's first write. One delay that is too short sends the whole run down the
            // per-sample path.
            for (int h = 0; h < 3 && readAhead; ++h)
                if (smoothHead[h] != 0.0f)
                    for (int j = 0; j < run; ++j)
                        if (! (limitNaNLow (headDelaySamples[h] + swing[j][h], 2.0, (double) tapeMask - 4.0) > (double) run + 3.0))
                            readAhead = false;
            runLength = run;
            // With the springs silent and staying so, the output depends only on the echo and the
            // input, so it can wait for the end of the run.
            deferOutput = readAhead && smoothReverb == 0.0f && t.reverbLevel == 0.0f;
            if (readAhead)
            {
                readHeads (headRun, swing, run);

                // The heads' sums and the record stage's saturation for the whole run: with the
                // heads read ahead and the glides at rest nothing in them waits on the samples
                // before, so they need not sit in the loop that does.
                float gainSum = 0.0f;
                for (int h = 0; h < 3; ++h)
                    if (smoothHead[h] != 0.0f)
                        gainSum += smoothHead[h];
                // The floor of 1 keeps a lone head that is fading out from being boosted by the
                // division.
                normalise (std::max (gainSum, 1.0f));
                // The drive multiplies before the tanh and divides after it, so quiet signals keep
                // their level while the ceiling drops: recordScale / d is 0.83 at drive 1 and 0.46
                // at 1.8.
                const float d = 1.2f * smoothDrive;
                for (int j = 0; j < run; ++j)
                {
                    float sum = 0.0f, sumL = 0.0f, sumR = 0.0f;
                    for (int h = 0; h < 3; ++h)
                    {
                        const float g = smoothHead[h];
                        if (g == 0.0f)
                            continue;
                        const float head = headRun[h][j];
                        sum += g * head;
                        sumL += g * head * panLeft[h];
                        sumR += g * head * panRight[h];
                    }
                    const float xL = left[i + j];
                    const float xR = right != nullptr ? right[i + j] : xL;
                    const float feedbackSignal = sum * smoothFeedback * normalisation;
                    const float in = 0.5f * (xL + xR) * smoothInput;
                    sumRun[j] = sum;
                    sumLRun[j] = sumL;
                    sumRRun[j] = sumR;
                    inputRun[j] = in;
                    drivenRun[j] = (feedbackSignal + in) * d / recordC;
                }
                for (int j = run; j < ((run + 3) & ~3); ++j)
                    drivenRun[j] = drivenRun[run - 1];

                // The saturation four samples at a time: the tanh's series where all four lie
                // below 0.5, else each sample's own.
                const __m128 scale = _mm_set1_ps (recordC), drive = _mm_set1_ps (d), evenOrder4 = _mm_set1_ps (even);
                for (int j = 0; j < run; j += 4)
                {
                    const __m128 x = _mm_loadu_ps (drivenRun + j);
                    const __m128 shaped = fastTanhOfFour (x);
                    const __m128 y = _mm_div_ps (_mm_mul_ps (scale, shaped), drive);
                    _mm_storeu_ps (recordRun + j, _mm_sub_ps (y, _mm_mul_ps (_mm_mul_ps (evenOrder4, y), y)));
                }
            }
#endif
        }

        const float xL = left[i];
        const float xR = right != nullptr ? right[i] : xL;

        if (! settled)
        {
            glide (smoothEcho, t.echoLevel, fastCoeff);
            glide (smoothReverb, t.reverbLevel, fastCoeff);
            glide (smoothInput, t.inputGain, fastCoeff);
            glide (smoothDry, t.dry, fastCoeff);
            glide (smoothMix, mix, fastCoeff);
            glide (smoothRate, rate, rateCoeff);
            glide (smoothFeedback, t.feedback, midCoeff);
            glide (smoothDrive, t.drive, midCoeff);
            for (int h = 0; h < 3; ++h)
                glide (smoothHead[h], t.headGain[h], fastCoeff);
        }

        if (toneCounter == 0)
        {
            appliedBass += (bass - appliedBass) * toneCoeff;
            appliedTreble += (treble - appliedTreble) * toneCoeff;
            // Redesigning both shelves is costly, so it waits until either control has moved more
            // than 0.01 from the last design.
            if (std::abs (appliedBass - designedBass) > 0.01f || std::abs (appliedTreble - designedTreble) > 0.01f)
            {
                designShelves();
                loadShelves();
            }
        }
        toneCounter = (toneCounter + 1) & 31;

        // The heads' spacing follows the repeat rate, which rests most of the time.
        if (! (smoothRate == headDelayRate))
        {
            for (int h = 0; h < 3; ++h)
                headDelaySamples[h] = headDelayMs (h, smoothRate) * 0.001 * sr;
            // After a reset this is first set here, during the first run, so reading ahead can
            // begin with the following run at the earliest.
            headDelayRate = smoothRate;
        }

        float sum, sumL, sumR, in, y;
        if (readAhead)
        {
            sum = sumRun[inRun];
            sumL = sumLRun[inRun];
            sumR = sumRRun[inRun];
            in = inputRun[inRun];
            y = recordRun[inRun];
        }
        else
        {
            sum = 0.0f;
            sumL = 0.0f;
            sumR = 0.0f;
            float gainSum = 0.0f;
            for (int h = 0; h < 3; ++h)
            {
                // A silent head adds nothing: its tape is not read (its modulation still runs).
                const float g = smoothHead[h];
                if (g == 0.0f)
                    continue;

                const double m = swing[inRun][h];
                // At least 2 samples keep the cubic's newest point on tape already written. The
                // upper bound keeps its oldest point from wrapping round to the newest samples.
                const double delay = limitNaNLow (headDelaySamples[h] + m, 2.0, (double) tapeMask - 4.0);

                // Truncation, one less where it rounded a negative position up: the floor.
                const double position = (double) writeIndex - delay;
                int n = (int) position;
                if ((double) n > position)
                    --n;
                const double whole = (double) n;
                const float frac = (float) (position - whole);
                const float xm1 = tape[(size_t) ((n - 1) & tapeMask)];
                const float x0 = tape[(size_t) (n & tapeMask)];
                const float x1 = tape[(size_t) ((n + 1) & tapeMask)];
                const float x2 = tape[(size_t) ((n + 2) & tapeMask)];
                // These are Catmull-Rom coefficients: the curve gives x0 at fraction 0 and x1 at
                // fraction 1, so it joins up from one sample pair to the next.
                const float c1 = 0.5f * (x1 - xm1);
                const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
                const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
                const float head = ((c3 * frac + c2) * frac + c1) * frac + x0;

                sum += g * head;
                sumL += g * head * panLeft[h];
                sumR += g * head * panRight[h];
                gainSum += g;
            }
            normalise (std::max (gainSum, 1.0f));
            const float feedbackSignal = sum * smoothFeedback * normalisation;
            in = 0.5f * (xL + xR) * smoothInput;
            const float d = 1.2f * smoothDrive;
            // The tanh bounds what goes to tape, so with a loop gain above 1 the echo grows into
            // saturation rather than without limit.
            y = recordC * fastTanh ((feedbackSignal + in) * d / recordC) / d;
            // The squared term treats the two halves of the wave unequally, adding even harmonics:
            // 0.8 becomes 0.749 and -0.8 becomes -0.851. The offset it creates is removed by the
            // record high-pass.
            y -= even * y * y;
        }
        recordState += (y - recordState) * recordOnePoleCoeff;
        const float w = recordHighPass.process (recordLowPass.process (recordState));

        // Hiss is printed while there is signal and for half a second after. The second threshold
        // is three times the peak of freshly printed noise, so that noise does not count as signal
        // by itself.
        if (std::abs (in) > 1.0e-5f || std::abs (w) > 3.0f * noiseAmplitude)
            activityCount = activityHold;
        else if (activityCount > 0)
            --activityCount;
        activity += ((activityCount > 0 ? 1.0f : 0.0f) - activity) * activityCoeff;
        // Ending the decay at exactly zero lets the tape fall truly silent and avoids ever smaller
        // numbers.
        if (activity < 1.0e-6f)
            activity = 0.0f;

        // The write comes after the heads are read, so the feedback in this sample stems from
        // earlier tape only.
        tape[(size_t) writeIndex] = w + nextNoise() * noiseAmplitude * activity;
        writeIndex = (writeIndex + 1) & tapeMask;

        if (! (smoothInput == printInput))
        {
            // Takes back half of an input boost in decibels: an input gain of 4 scales the echo by
            // 0.5. Gains up to 1 are left alone.
            printScale = 1.0f / std::sqrt (std::max (smoothInput, 1.0f));
            printInput = smoothInput;
        }
        // The tiny offset keeps the filter states from decaying into denormal numbers, which are
        // slow on many processors.
        const Lanes heads { sumL + 1.0e-20f, sumR + 1.0e-20f, 0.0f, 0.0f };
        const Lanes low = biquadStep (heads, lowB0, lowB1, lowB2, lowA1, lowA2, lowS1, lowS2);
        const Lanes high = biquadStep (low, highB0, highB1, highB2, highA1, highA2, highS1, highS2);
        const Lanes echo = high * smoothEcho * printScale;
#if defined(__SSE2__)
        if (deferOutput)
        {
            echoRun[0][inRun] = echo[0];
            echoRun[1][inRun] = echo[1];
            // The springs are skipped here, so this marks their contents as stale and they are
            // cleared before they sound again.
            springsResting = true;
            if (inRun == runLength - 1)
                writeOutput (i + 1 - runLength, runLength);
            continue;
        }
#endif

        const float springIn = in + v[springSend] * sum * printScale + 1.0e-20f;
        // The springs rest while their level is and stays at zero, where nothing of them is
        // heard; they start again from silence when the level comes up.
        float rL = 0.0f, rR = 0.0f;
        if (smoothReverb != 0.0f || t.reverbLevel != 0.0f)
        {
            // Clearing on waking stops the remains of an old tail from bursting out when the
            // reverb is turned up.
            if (springsResting)
            {
                for (auto& spring : springs)
                    spring.clear();
                springsResting = false;
            }
            rL = springs[0].process (springIn, lpCoeff, v[springFeedback]);
            rR = springs[1].process (springIn, lpCoeff, v[springFeedback]);
        }
        else
        {
            springsResting = true;
        }

        const Lanes wet = (echo + Lanes { rL, rR, 0.0f, 0.0f } * v[springGain] * smoothReverb) / outC;
        float wetL, wetR;
        if (std::abs (wet[0]) < 0.5f && std::abs (wet[1]) < 0.5f)
        {
            // Dividing by outC before the tanh and multiplying after keeps quiet signals at their
            // level and bounds the wet part by outC: with outC at 2, a level of 3 comes out as
            // about 1.81.
            const Lanes shaped = outC * tanhSeries (wet);
            wetL = shaped[0];
            wetR = shaped[1];
        }
        else
        {
            wetL = outC * fastTanh (wet[0]);
            wetR = outC * fastTanh (wet[1]);
        }

        // At mix 0 the input passes unchanged. At mix 1 the output is the wet signal plus the
        // input as far as the dry switch lets it through.
        left[i] = xL + (smoothDry * xL + wetL - xL) * smoothMix;
        if (right != nullptr)
            right[i] = xR + (smoothDry * xR + wetR - xR) * smoothMix;
    }

    // Hands the filter states back for the next call. Without this the shelves would restart from
    // old states and click at each block edge.
    for (int ch = 0; ch < 2; ++ch)
    {
        lowShelf[ch].s1 = lowS1[ch];
        lowShelf[ch].s2 = lowS2[ch];
        highShelf[ch].s1 = highS1[ch];
        highShelf[ch].s2 = highS2[ch];
    }
}

} // namespace zarvik::dsp::hwcore
