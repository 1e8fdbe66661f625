/*
 * Shifts a voice's pitch by reading a ring buffer of input at a speed slightly above or below one.
 * For each sample, process stores the input, moves the read position by the current speed, lets
 * decideSplice start a jump when that position strays, and interpolates the output. Once per kTick
 * samples it first runs controlTick, which turns the detected pitch into a target note, a
 * correction in cents and finally a new speed ratio. The lag searches share lagScratch,
 * lagDistances and lagWork, so a result left there lasts only until the next search.
 */
#include "dsp/pitch/F0Tracker.h"
#include "dsp/FiniteGuard.h"
#include "dsp/pitch/LagSums.h"
#include "dsp/pitch/ScaleNotes.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

// The correction half of F0Tracker: voicing, pitch refinement, note choice and the
// variable-speed delay-line reader with period splices.

namespace zarvik::dsp
{
namespace
{
// Samples between control ticks, and also the length of the speed ramp between two ratios. At 48
// kHz a tick lasts 0.667 ms.
constexpr int kTick = 32;

// Cents count from 10 Hz, so 1200 is 20 Hz and about 6551 is 440 Hz. The refiners below invert
// this with 1200 * log2 (f / 10).
double centsToHz (double cents) noexcept
{
    return 10.0 * std::pow (2.0, cents / 1200.0);
}

/** Parabolic refinement of a minimum at index i of d (offset limited to half a step). */
double parabolaOffset (double d0, double d1, double d2) noexcept
{
    // A flat or downward-curving triple has no minimum to fit, so the offset is 0 and no division
    // by a tiny number takes place. With d = 0.3, 0.1, 0.2 the curvature is 0.3 and the offset 0.5
    // * 0.1 / 0.3 = 0.17, towards the lower neighbour.
    const double curvature = d0 - 2.0 * d1 + d2;
    if (curvature <= 1.0e-12)
        return 0.0;
    return std::clamp (0.5 * (d0 - d2) / curvature, -0.5, 0.5);
}
} // namespace

// Puts the correction state back to its start. Ratios of 1 and a zero countdown make the next
// processed sample run a control tick before any speed change.
void F0Tracker::resetCorrection() noexcept
{
    controlCountdown = 0;
    envelope = 0.0f;
    voiced = false;
    target = -1;
    timeOnNote = 0.0;
    pendingNote = -1;
    pendingDwell = 0.0;
    correction = 0.0f;
    smoothedFraction = 1.0f;
    follower = 0.0f;
    smoothedConfidence = 0.0f;
    movementRate = 0.0f;
    lastMidiCents = 0.0f;
    refinedPitch = lastRawPitch = previousTickRaw = 0.0f;
    refineCountdown = 0;
    refineValid = false;
    liveRefineTick = false;
    // A 5 ms period stands in until the first voiced tick measures one, because decideSplice takes
    // its lengths from this value.
    period = (float) (0.005 * fs);
    ratioCurrent = ratioTarget = 1.0f;
    samplesSinceTarget = 0;
    readPosition = spliceTarget = -latency;
    spliceCountdown = spliceLength = spliceCooldown = 0;
    pitchHz = 0.0f;
    tracking = false;
    targetNote = -1;
    correctionCents = 0.0f;
}

//==============================================================================
float F0Tracker::hostSample (std::int64_t pos) const noexcept
{
    // A position counts as present only while it is at most hostMask samples behind hostCount.
    // Positions not yet written, negative or already too old read as zero instead of aliasing onto
    // another sample of the ring.
    if (pos < 0 || pos >= (std::int64_t) hostCount || (std::int64_t) hostCount - pos > (std::int64_t) hostMask)
        return 0.0f;
    return hostRing[(size_t) ((std::uint64_t) pos & hostMask)];
}

// Sixteen-tap interpolation from a table of fractional phases. For x = 100.25, a is 100, the phase
// is 128 and the taps cover samples 93 to 108. Only negative positions are checked here, so the
// caller must keep x far enough from both ends of the ring, as process does with lo and hi.
double F0Tracker::interpolateInput (double x) const noexcept
{
    const double base = std::floor (x);
    const auto a = (std::int64_t) base;
    // Rounding can reach phase 512, for example for a fraction of 0.9995, so the table needs 513
    // rows of 16 taps.
    const int phase = std::clamp ((int) std::floor ((x - base) * 512.0 + 0.5), 0, 512);
    const float* taps = interpTable.data() + phase * 16;
    const auto first = a - 7;
    if (first >= 0 && ((std::uint64_t) first & hostMask) + 16 <= hostMask + 1)
    {
        // Sixteen samples in a row on the ring: four running sums instead of one chain of sixteen
        // additions (the sum differs only in the last bits of a double, far below a float's).
        const float* s = hostRing.data() + ((std::uint64_t) first & hostMask);
        double sums[4] {};
        for (int j = 0; j < 16; j += 4)
            for (int k = 0; k < 4; ++k)
                sums[k] += (double) taps[j + k] * (double) s[j + k];
        return (sums[0] + sums[1]) + (sums[2] + sums[3]);
    }
    double sum = 0.0;
    for (int j = 0; j < 16; ++j)
    {
        const auto pos = a - 7 + j;
        if (pos >= 0)
            sum += (double) taps[j] * hostRing[(size_t) ((std::uint64_t) pos & hostMask)];
    }
    return sum;
}

void F0Tracker::readDelayedDry (float* out, int n) const noexcept
{
    // hostCount must already include the block of n samples, so call this after process with the
    // same n. Then out[i] is the input at the nominal position that process used for its sample i.
    const auto start = (std::int64_t) hostCount - n - latency;
    for (int i = 0; i < n; ++i)
        out[i] = hostSample (start + i);
}

//==============================================================================
void F0Tracker::process (const float* input, float* output, int n) noexcept
{
    if (hostRing.empty() || ring16 == nullptr)
    {
        std::fill (output, output + n, 0.0f);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        // Non-finite input becomes zero before it reaches the ring, the detector or the envelope,
        // since a NaN in the envelope's recursion would keep feeding itself.
        float x = input[i];
        if (! std::isfinite (x))
            x = 0.0f;
        hostRing[(size_t) (hostCount & hostMask)] = x;
        feed (x);

        const float ax = std::abs (x);
        // Peaks are taken at once and then decay exponentially, so the voicing level does not dip
        // within each cycle of the waveform.
        envelope = ax > envelope ? ax : envelope * envelopeCoeff + (1.0f - envelopeCoeff) * ax;

        // Taken before hostCount moves on, so it is the index of the sample just stored minus the
        // latency. The code below sees hostCount one past the newest sample.
        const auto nominal = (std::int64_t) hostCount - latency;
        ++hostCount;

        // The counter is reloaded with 32 and the tick fires when it is found at 1 or 0, which
        // gives exactly 32 samples between ticks.
        if (controlCountdown >= 2)
            --controlCountdown;
        else
        {
            controlCountdown = kTick;
            controlTick (nominal);
        }

        // A ratio that is not a number would carry the read position off the ring for good.
        if (! allFinite (ratioCurrent, ratioTarget))
            ratioCurrent = ratioTarget = 1.0f;
        // Ramps linearly from the old ratio to the new one over a tick, so the pitch glides
        // between control values instead of stepping.
        const float speed = ratioCurrent + (float) std::min (samplesSinceTarget, kTick) / kTick * (ratioTarget - ratioCurrent);
        samplesSinceTarget = std::min (samplesSinceTarget + 1, kTick);
        readPosition += speed;
        // The incoming read position moves at the same speed as the outgoing one, which keeps the
        // chosen jump between them constant throughout the fade.
        if (spliceCountdown > 0)
            spliceTarget += speed;

        decideSplice (nominal, speed);

        const double count = (double) hostCount;
        // The interpolator reads from 7 samples before to 8 after the position. These bounds keep
        // that whole span inside written, not yet overwritten samples.
        const double lo = count - (double) hostMask + 63.0;
        const double hi = count - 10.0;
        // With live tracking the reader runs close to the newest sample, so overrunning it holds
        // the position at the limit rather than throwing it back to the nominal delay.
        if (activeLive)
        {
            readPosition = std::min (readPosition, hi);
            spliceTarget = std::min (spliceTarget, hi);
        }
        // Written as a negated range test so that a NaN position also lands here and is reset.
        if (! (readPosition >= lo && readPosition <= hi))
        {
            readPosition = (double) nominal;
            spliceCountdown = 0;
        }
        if (spliceCountdown > 0 && ! (spliceTarget >= lo && spliceTarget <= hi))
            spliceTarget = (double) nominal;

        double y = 0.0;
        // Until latency samples have arrived there is nothing to play: the output stays zero and
        // the reader is pinned to the nominal position, so it starts aligned.
        if (nominal < 0)
            readPosition = (double) nominal;
        else if (spliceCountdown > 0)
        {
            // Raised-cosine crossfade. With a length of 4 the countdown runs 4, 3, 2, 1 and g is
            // 0, 0.15, 0.5, 0.85. When it reaches zero the target becomes the read position.
            const double t = spliceCountdown, len = std::max (1, spliceLength);
            const double g = 0.5 - 0.5 * std::cos ((1.0 - t / len) * pi);
            y = (1.0 - g) * interpolateInput (readPosition) + g * interpolateInput (spliceTarget);
            if (--spliceCountdown == 0)
                readPosition = spliceTarget;
        }
        else
            y = interpolateInput (readPosition);

        output[i] = std::isfinite (y) ? (float) y : 0.0f;
    }
}

//==============================================================================
void F0Tracker::controlTick (std::int64_t nominal) noexcept
{
    const double dt = kTick / fs;
    const double T = 1000.0 * dt;

    bool found = false;
    float cents = 0.0f, confidence = 0.0f;
    if (activeLive)
    {
        // Live tracking takes the newest readable result among the last six frames. Otherwise the
        // pitch is looked up at the nominal position, so it belongs to the audio now leaving the
        // delay.
        const auto g = generation.load (std::memory_order_relaxed);
        const auto newest = newestFrame();
        for (auto k = newest; k >= 0 && k > newest - 6 && ! found; --k)
            found = results.read (k, g, cents, confidence);
    }
    else if (nominal >= 0)
    {
        const auto r = readPitchAt ((double) nominal);
        found = r.found;
        cents = r.cents;
        confidence = r.confidence;
    }
    if (! found)
        cents = 0.0f;

    const bool wasVoiced = voiced;
    // Voicing has hysteresis: starting needs more confidence and level than continuing. An
    // envelope of 0.002 is about -54 dB, enough to stay voiced but not to begin. Without a result
    // the flag keeps its value, while the zero cents still send this tick down the release path
    // below.
    if (found)
    {
        const float level = 20.0f * std::log10 (envelope + 1.0e-9f);
        voiced = wasVoiced ? (confidence >= 0.4f && level > -58.0f) : (confidence >= 0.55f && level > -52.0f);
    }

    float c = cents;
    if (voiced && c > 0.0f)
    {
        if (activeLive)
        {
            // The live period search runs on alternate voiced ticks, and the tick between reuses
            // its outcome. If no period was found, the tick is treated as unvoiced.
            liveRefineTick = ! liveRefineTick;
            if (liveRefineTick)
            {
                float refined = 0.0f;
                refineValid = trackLivePeriod (c, refined);
                if (refineValid)
                    refinedPitch = refined;
            }
            if (refineValid)
                c = refinedPitch;
            else
                voiced = false;
        }
        else
        {
            // A full refinement runs on every fourth tick, or at once when the raw pitch has moved
            // more than 40 cents since the last one. In between, the refined value follows the raw
            // tick-to-tick change, which avoids the cost of a lag search.
            if (refineCountdown < 2 || std::abs (c - lastRawPitch) > 40.0f)
            {
                refinedPitch = refinePitch (nominal, c);
                lastRawPitch = c;
                refineCountdown = 4;
            }
            else
            {
                --refineCountdown;
                refinedPitch += c - previousTickRaw;
            }
            previousTickRaw = cents;
            c = refinedPitch;
        }
    }

    float v = 0.0f;
    if (voiced && c > 0.0f)
    {
        const double f0 = centsToHz (c);
        period = (float) (fs / f0);
        const double midi = 12.0 * std::log2 (f0 / referenceHz) + 69.0;

        // Pitch movement in cents per millisecond, smoothed over 6 ms. A step of 300 cents or more
        // counts as a note change or a detector jump, so it adds no movement.
        float rate = 0.0f;
        if (wasVoiced && lastMidiCents != 0.0f)
        {
            const double d = std::abs (100.0 * midi - lastMidiCents);
            rate = d < 300.0 ? (float) (d / T) : 0.0f;
        }
        movementRate += (rate - movementRate) * (float) (1.0 - std::exp (-T / 6.0));
        lastMidiCents = (float) (100.0 * midi);
        // Fast movement weakens the correction so that vibrato survives: up to a rate of 2 it is
        // left whole, and at 2.8 the factor is exp (-1), about 0.37.
        const double vibrato = movementRate > 2.0f ? std::exp (-(movementRate - 2.0) / 0.8) : 1.0;

        const bool inRange = midi >= lowestNote - 1 && midi <= highestNote + 1;
        if (correctionLaw != 1)
        {
            if (inRange)
            {
                const int nearest = nearestAllowedNote (midi);
                if (target >= 0 && wasVoiced)
                {
                    // The new note must be closer by more than 0.06 semitone. With target 60 and
                    // nearest 61, a pitch of 60.52 gains 0.04 and stays, while 60.54 gains 0.08
                    // and switches.
                    if (nearest >= 0 && nearest != target && std::abs (midi - target) - std::abs (midi - nearest) > 0.06)
                    {
                        target = nearest;
                        timeOnNote = 0.0;
                    }
                }
                else if (nearest >= 0)
                {
                    if (nearest != target)
                        timeOnNote = 0.0;
                    target = nearest;
                }
            }
            if (! wasVoiced)
            {
                correction = 0.0f;
                timeOnNote = 0.0;
            }
            if (inRange && target >= 0)
            {
                const double M = (target - midi) * 100.0;
                // L is the share of the deviation the singer may keep, and F the fraction of the
                // distance M that gets corrected. A full amount makes L zero and leaves F at 1.
                const double L = std::clamp (1.0 - (double) amount, 0.0, 1.0);
                double F = 1.0;
                if (L > 0.001 && std::abs (M) > 0.01)
                {
                    // The voice may stray up to half-way to the next allowed note on its side.
                    const int side = M > 0.0 ? -1 : 1;
                    double limit = 0.0;
                    for (int s = 1; s <= 10 && limit == 0.0; ++s)
                        if (isAllowed (target + side * s))
                            limit = 50.0 * s;
                    if (limit == 0.0)
                        limit = isAllowed (target + side * 11) ? 550.0 : 600.0;
                    // With amount 0.5 and a neighbour one semitone away the limit is 50 cents.
                    // Being 40 cents off gives (50 - 40) / 40 = 0.25, and 20 cents off gives 1
                    // after clamping. The correction thus fades out as the voice nears the
                    // boundary between two notes.
                    F = std::clamp ((limit - std::abs (M)) * (1.0 - L) / L, 0.0, std::abs (M)) / std::abs (M);
                }
                smoothedFraction += (float) ((F - smoothedFraction) * 0.3);

                double R = 0.0;
                // Dividing by log 2 makes retuneMs the time in which the remaining error halves.
                // Between 90 and 390 ms on a note, humanize stretches it up to fourfold.
                if (retuneMs > 0.05f)
                    R = (1.0 + 3.0 * humanize * std::clamp ((timeOnNote - 0.09) / 0.3, 0.0, 1.0)) * retuneMs / std::log (2.0);
                // Taking the full step when T >= R also covers R = 0, where the division would
                // fail.
                const double step = T >= R ? 1.0 : 1.0 - std::exp (-T / R);
                correction += (float) ((vibrato * smoothedFraction * M - correction) * step);
                v = std::clamp (correction, -700.0f, 700.0f);
            }
        }
        else
        {
            if (! wasVoiced)
            {
                correction = 0.0f;
                follower = 0.0f;
                timeOnNote = 0.0;
            }
            if (inRange)
            {
                target = chooseNote (midi, ! wasVoiced, dt);
                v = target >= 0 ? correctionCentsFor (midi, confidence, dt) : 0.0f;
            }
        }

        pitchHz = (float) f0;
        timeOnNote += dt;
    }
    else
    {
        // Without a usable pitch the correction shrinks by 0.6 per tick instead of vanishing, so
        // the speed glides back to 1. From 100 cents it reaches zero on the eleventh tick.
        follower *= 0.6f;
        correction *= 0.6f;
        if (std::abs (correction) < 0.5f)
            correction = 0.0f;
        movementRate = 0.0f;
        lastMidiCents = 0.0f;
        pitchHz = 0.0f;
        v = correction;
    }

    // Moves the ramp's start to the point it has reached before the target and counter are
    // overwritten. In another order the speed would jump at the tick.
    ratioCurrent += (float) samplesSinceTarget / kTick * (ratioTarget - ratioCurrent);
    // Reading faster raises the pitch: 100 cents gives a ratio of about 1.0595.
    ratioTarget = (float) std::pow (2.0, v / 1200.0);
    samplesSinceTarget = 0;

    tracking = target >= 0 && voiced;
    targetNote = target;
    correctionCents = v;
}

//==============================================================================
bool F0Tracker::isAllowed (int note) const noexcept
{
    // The second modulo makes the pitch class non-negative for notes below key. Bit 0 of scaleMask
    // is key itself, so with key 2, note 61 tests bit 11.
    const int pc = ((note - key) % 12 + 12) % 12;
    return (scaleMask >> pc) & 1;
}

int F0Tracker::nearestAllowedNote (double midi) const noexcept
{
    return dsp::nearestAllowedNote (midi, 12, [this] (int note) { return isAllowed (note); });
}

// Picks the target note for law 1. A small move must beat a margin in semitones and then last for
// a hold time, both growing with stabilize. The caller stores the returned note; the pending state
// and timeOnNote are updated here.
int F0Tracker::chooseNote (double midi, bool firstTick, double dt) noexcept
{
    static constexpr double hysteresis[] = { 0.06, 0.12, 0.18, 0.25 };
    static constexpr double holdMs[] = { 0.0, 35.0, 80.0, 150.0 };
    const int level = std::clamp (stabilize, 0, 3);

    int nearest = nearestAllowedNote (midi);
    // If the scale offers no note, the nearest semitone is used.
    if (nearest < 0)
        nearest = (int) std::lround (midi);

    if (target < 0 || firstTick)
    {
        pendingNote = -1;
        if (nearest != target)
            timeOnNote = 0.0;
        return nearest;
    }

    const int current = target;
    // More than 1.5 semitones away is a deliberate leap, so neither margin nor hold time applies.
    if (std::abs (midi - current) > 1.5)
    {
        pendingNote = -1;
        if (nearest != current)
            timeOnNote = 0.0;
        return nearest;
    }
    if (nearest == current)
        return current;
    if (std::abs (midi - current) - std::abs (midi - nearest) <= hysteresis[level])
        return current;

    if (pendingNote != nearest)
    {
        pendingNote = nearest;
        pendingDwell = 0.0;
    }
    else
        pendingDwell += dt;

    // The small constant absorbs rounding in the summed dwell. A hold time of zero passes on the
    // first tick.
    if (pendingDwell * 1000.0 + 1.0e-6 >= holdMs[level])
    {
        pendingNote = -1;
        timeOnNote = 0.0;
        return nearest;
    }
    return current;
}

// Law 1's correction in cents; target must be a valid note. A positive retuneMs glides towards the
// note, while zero or less applies the distance at once and can exaggerate changes.
float F0Tracker::correctionCentsFor (double midi, float confidence, double dt) noexcept
{
    const double T = 1000.0 * dt;
    smoothedConfidence += (float) ((confidence - smoothedConfidence) * (1.0 - std::exp (-T / 30.0)));
    double D = std::clamp ((double) amount, 0.0, 1.0) * (target - midi) * 100.0;

    if (retuneMs > 0.0f)
    {
        // Sustain 0.5 leaves the retune time alone, 1 scales it to 0.1 and 0 to 4. The scaling
        // fades in between 300 and 500 ms on the note.
        const double S = sustain >= 0.5f ? 1.0 - 1.8 * (sustain - 0.5) : 1.0 + 6.0 * (0.5 - sustain);
        double R = retuneMs * (1.0 + (S - 1.0) * std::clamp ((timeOnNote - 0.3) / 0.2, 0.0, 1.0))
                 * (1.0 + 3.0 * humanize * std::clamp ((timeOnNote - 0.09) / 0.3, 0.0, 1.0));
        R = std::max (R, 0.05);
        if (R > 20.0 && movementRate > 2.0f)
            D *= std::exp (-(movementRate - 2.0) / 0.8);
        correction += (float) ((D - correction) * (1.0 - std::exp (-T / R)));
        // Keeps the follower in step, so changing to a retuneMs of zero or less does not start
        // with a stale difference.
        follower = correction;
        return std::clamp (correction, -700.0f, 700.0f);
    }

    correction = (float) D;
    const double F = follower;
    follower = (float) (F + (D - F) * (1.0 - std::exp (-T / 50.0)));
    const double k1 = std::clamp (retuneMs / -100.0, 0.0, 1.0);
    const double k2 = std::clamp ((smoothedConfidence - 0.45) / 0.3, 0.0, 1.0);
    // Adds up to 1.5 times the gap between D and its 50 ms follower. At retuneMs -100 and high
    // confidence, D = 40 and F = 20 give 70. The extra is held within 60 cents and dies away as
    // the follower catches up.
    double result = D + 1.5 * k1 * k2 * (D - F);
    result = std::clamp (result, D - 60.0, D + 60.0);
    return (float) std::clamp (result, -700.0, 700.0);
}

//==============================================================================
float F0Tracker::refinePitch (std::int64_t position, float cents) noexcept
{
    const double P = fs / centsToHz (cents);
    const int W = std::min (std::max (256, (int) std::floor (2.0 * P)), 2048);
    const int tau1 = std::max (8, (int) std::floor (0.94 * P));
    const int tau2 = std::min ((int) std::ceil (1.06 * P), tau1 + 4093);
    const auto s = position - W / 2 - tau2 / 2;
    const auto count = (std::int64_t) hostCount;
    if (s < 0 || s + W + tau2 + 2 >= count || count - s > (std::int64_t) hostMask)
        return cents;

    // One copy of the stretch that every lag reads, so the lag loop runs over plain arrays.
    const int length = W + tau2 + 2;
    if ((size_t) length > lagScratch.size())
        return cents;
    float* x = lagScratch.data();
    for (int j = 0; j < length; ++j)
        x[j] = hostSample (s + j);

    if (lagDistances.size() < 4100 || lagWork.size() < (size_t) (2 * W + tau2 - tau1 + 3))
        return cents;
    double* d = lagDistances.data();
    // One extra lag is computed at each end, so d[0] belongs to tau1 - 1 and the parabola has both
    // neighbours even when the best lag is tau1 or tau2.
    normalisedDifferences (x, x + tau1 - 1, W, tau2 - tau1 + 3, d, lagWork.data());

    int best = tau1;
    for (int tau = tau1 + 1; tau <= tau2; ++tau)
        if (d[tau - tau1 + 1] < d[best - tau1 + 1])
            best = tau;
    const double dMin = d[best - tau1 + 1];
    if (dMin > 0.25)
        return cents;

    const double lag = best + parabolaOffset (d[best - tau1], dMin, d[best - tau1 + 2]);
    const double refined = 1200.0 * std::log2 (fs / lag / 10.0);
    return std::abs (refined - cents) < 110.0 ? (float) refined : cents;
}

// Copies a stretch into two half-rate runs: sample j goes to index j / 2 of the even or odd run.
// Both pointers refer to lagScratch, so they are valid only until it is filled again.
bool F0Tracker::gatherByParity (std::int64_t first, int length, float*& even, float*& odd) noexcept
{
    const int half = length / 2 + 1;
    if ((size_t) (2 * half) > lagScratch.size())
        return false;
    even = lagScratch.data();
    odd = even + half;
    // Samples j0..j1 are in the ring (as hostSample would find them); the rest read as zero.
    const auto count = (std::int64_t) hostCount;
    const auto oldest = std::max<std::int64_t> (0, count - (std::int64_t) hostMask);
    const int j0 = (int) std::clamp<std::int64_t> (oldest - first, 0, length);
    const int j1 = (int) std::clamp<std::int64_t> (count - first, j0, length);
    for (int j = 0; j < j0; ++j)
        ((j & 1) == 0 ? even : odd)[j >> 1] = 0.0f;
    for (int j = j1; j < length; ++j)
        ((j & 1) == 0 ? even : odd)[j >> 1] = 0.0f;
    const float* ring = hostRing.data();
    for (int parity = 0; parity < 2; ++parity)
    {
        float* to = parity == 0 ? even : odd;
        for (int j = j0 + ((j0 & 1) != parity ? 1 : 0); j < j1; j += 2)
            to[j >> 1] = ring[(std::uint64_t) (first + j) & hostMask];
    }
    return true;
}

// Measures the period from the newest input, trying lags from 0.75 to about 1.335 times the
// detected one. refined is written only when true is returned.
bool F0Tracker::trackLivePeriod (float cents, float& refined) noexcept
{
    const double P = fs / centsToHz (cents);
    const int W = std::min (std::max ((int) std::floor (1.6 * P), 192), 1536);
    const int lo = std::max (8, (int) std::floor (0.75 * P)) - 1;
    const int longest = (int) std::ceil (1.335 * P);
    const int hi = std::min (longest + 2, lo + 4095);
    const auto count = (std::int64_t) hostCount;
    if (count < W + longest + 3 || hi - lo < 2)
        return false;

    // Every other sample of the window: the samples are split by parity once, so each lag
    // compares two contiguous runs.
    const auto s = count - W - 3;
    float* parity[2] {};
    if (! gatherByParity (s - hi, W + hi, parity[0], parity[1]))
        return false;
    const int pairs = (W + 1) / 2;
    // The reference run starts at offset hi, so run position j of the even half is lag hi - 2j and
    // of the odd half hi - 2j - 1. For hi = 323 it begins at index 161 of the odd run.
    const float* a = parity[hi & 1] + (hi >> 1);

    // Lags an even number of samples short of the longest read the even half-rate run, the
    // others the odd one: each half is one sweep of offsets, handed back to its lags.
    const int span = hi - lo;
    const int evenLags = span / 2 + 1, oddLags = (span + 1) / 2;
    if (lagDistances.size() < (size_t) (2 * (span + 1)) || lagWork.size() < (size_t) (2 * pairs + evenLags))
        return false;
    double* d = lagDistances.data();
    // The second part of lagDistances holds each sweep before its lags are interleaved into d,
    // hence the size check for twice span + 1.
    double* sweep = d + span + 1;
    normalisedDifferences (a, parity[0], pairs, evenLags, sweep, lagWork.data());
    for (int j = 0; j < evenLags; ++j)
        d[span - 2 * j] = sweep[j];
    normalisedDifferences (a, parity[1], pairs, oddLags, sweep, lagWork.data());
    for (int j = 0; j < oddLags; ++j)
        d[span - 2 * j - 1] = sweep[j];

    // Takes the first dip below 0.2 and follows it down to its local minimum, rather than the
    // deepest overall, which favours the shorter period. Stopping short of lo and hi keeps both
    // parabola neighbours available.
    for (int tau = lo + 1; tau < hi; ++tau)
    {
        if (d[tau - lo] >= 0.2)
            continue;
        while (tau + 1 < hi && d[tau + 1 - lo] < d[tau - lo])
            ++tau;
        const double lag = tau + parabolaOffset (d[tau - 1 - lo], d[tau - lo], d[tau + 1 - lo]);
        refined = (float) (1200.0 * std::log2 (fs / lag / 10.0));
        return true;
    }
    return false;
}

//==============================================================================
double F0Tracker::bestJump (double from, int lo, int hi, int window, int direction, bool before, double fallback) noexcept
{
    const auto base = (std::int64_t) std::floor (from);
    const auto count = (std::int64_t) hostCount;
    const auto start = before ? base - window : base;
    if (hi < lo)
        return fallback;

    // Every other sample from `start` against the same run moved by each lag, split by parity
    // once so that each lag compares two contiguous runs.
    const auto first = direction > 0 ? start : start - hi;
    const int offset = (int) (start - first);
    float* parity[2] {};
    if (! gatherByParity (first, window + hi + 1, parity[0], parity[1]))
        return fallback;
    const int pairs = (window + 1) / 2;
    const float* a = parity[offset & 1] + (offset >> 1);

    int best = -1;
    double bestScore = -2.0;
    for (int lag = lo; lag <= hi; ++lag)
    {
        const auto moved = base + (std::int64_t) direction * lag;
        // Lags whose window would leave the readable part of the ring are skipped, since
        // gatherByParity would fill it with zeros.
        const bool valid = before ? (moved >= window + 8 && moved <= count - 10)
                                  : (moved > 7 && moved < count - 9 - window);
        if (! valid || count - (moved - window) > (std::int64_t) hostMask)
            continue;
        const int b = offset + direction * lag;
        double ab = 0.0, aa = 0.0, bb = 0.0;
        correlationSums (a, parity[b & 1] + (b >> 1), pairs, ab, aa, bb);
        // The small constant keeps silence from dividing by zero. Equal scores keep the shorter
        // lag.
        const double score = ab / std::sqrt (aa * bb + 1.0e-12);
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best < 0 ? fallback : (double) best;
}

// Starts a crossfaded jump when the reader has drifted too far. While voiced the jump is about one
// period, so the waveform lines up and the pitch is undisturbed; nothing new starts during a fade.
void F0Tracker::decideSplice (std::int64_t nominal, double speed) noexcept
{
    if (spliceCooldown > 0)
    {
        --spliceCooldown;
        return;
    }
    if (spliceCountdown > 0 || nominal <= 0)
        return;

    const double count = (double) hostCount;
    const double P = period;
    if (activeLive)
    {
        const double delay = count - 1.0 - readPosition;
        if (voiced)
        {
            const double w = std::clamp (P, 0.0015 * fs, 0.006 * fs);
            int direction = 0;
            // The first term is the delay used up during a fade at this speed. With P = w = 240
            // and speed 1.06 the limit is 14.4 + 12 = 26.4 samples, below which the reader jumps
            // back a period. The upper limit uses 1.2 P, above the longest searched jump of 1.18
            // P, so a forward jump leaves some delay.
            if (delay < std::max (0.0, speed - 1.0) * w + 12.0)
                direction = -1;
            else if (delay > std::max (0.0, 1.0 - speed) * w + 1.2 * P + 12.0)
                direction = 1;
            if (direction == 0)
                return;
            const int window = std::clamp ((int) std::floor (P), 64, 384);
            // The match uses samples before the read position, because there may be too few after
            // it this close to the newest input.
            const double jump = bestJump (readPosition, std::max (8, (int) std::floor (0.85 * P)), (int) std::floor (1.18 * P),
                                          window, direction, true, P);
            spliceTarget = readPosition + direction * jump;
            spliceLength = spliceCountdown = spliceCooldown = (int) std::floor (w);
        }
        else if (std::abs (delay - latency) > 2.0)
        {
            spliceTarget = count - 1.0 - latency;
            spliceLength = spliceCountdown = (int) std::floor (0.004 * fs);
        }
        return;
    }

    const double drift = readPosition - (double) nominal;
    if (voiced)
    {
        // Jumping at half a period keeps the reader centred on the nominal position: with P = 240,
        // a drift of 121 becomes about -119.
        const int direction = drift > 0.5 * P ? -1 : (drift < -0.5 * P ? 1 : 0);
        if (direction == 0)
            return;
        const int window = std::clamp ((int) std::floor (1.5 * P), 64, 512);
        const double jump = bestJump (readPosition, std::max (8, (int) std::floor (0.8 * P)), (int) std::floor (1.25 * P),
                                      window, direction, false, P);
        const int length = (int) std::floor (std::clamp (P, 0.0015 * fs, 0.012 * fs));
        if (length < 1)
            return;
        spliceTarget = readPosition + direction * jump;
        spliceLength = spliceCountdown = length;
        // The cooldown is first lowered on the next sample, so length - 1 makes it run out
        // together with the fade.
        spliceCooldown = length - 1;
    }
    else if (std::abs (drift) > 1.0)
    {
        spliceTarget = (double) nominal;
        spliceLength = spliceCountdown = (int) std::floor (0.008 * fs);
        spliceCooldown = spliceLength - 1;
    }
}

} // namespace zarvik::dsp
