// Note decision of the tune engine: voicing, jump hold, lock gate, target note with
// hysteresis, and the retune of the correction towards it.

#include "dsp/pitch/TuneCore.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp
{

namespace
{
// The log2 result is limited to 40 Hz to 2000 Hz, so a zero frequency, whose logarithm is minus
// infinity, still yields a finite pitch.
double clampedLogPitch (double hz) noexcept
{
    return std::clamp (std::log2 (hz), std::log2 (40.0), std::log2 (2000.0));
}
} // namespace

// Works on the frame that analyseFrame has just measured and must run after it, since refinePitch
// reads the same samples. Each exit path ends in one publish call, with note -1 when no note is
// being corrected towards.
void TuneCore::decideTarget() noexcept
{
    const double hopMs = hop * 1000.0 / sampleRate;
    const bool formantActive = std::abs (formantShift) > 0.05f;
    const double reference = params.referenceHz;
    bool anyAllowed = false;
    for (bool allowed : params.noteAllowed)
        anyAllowed = anyAllowed || allowed;

    entryHold = false;

    // Voiced state, with a longer exit for loud, clean frames.
    if (voiced)
    {
        // Counts bad frames in a row; one acceptable frame restarts the count. Entering needs
        // confidence above 0.6 but staying needs just 0.3, so a frame at 0.4 keeps a voiced state
        // alive without being able to start one.
        exitCount = (! valid || confidence < 0.3f) ? exitCount + 1 : 0;
        const int limit = (frameRms > 0.3f * rmsReference && noisiness < 0.45f) ? 8 : 5;
        if (exitCount >= limit)
        {
            voiced = false;
            enterCount = 0;
        }
    }
    else
    {
        if (valid && confidence > 0.6f)
        {
            if (++enterCount >= 2)
            {
                voiced = true;
                exitCount = 0;
            }
        }
        else
        {
            enterCount = 0;
        }
    }

    // Updated after the exit test above, so a frame's loudness is compared with the level of
    // earlier frames and not with itself.
    if (confidence > 0.5f)
        rmsReference += (frameRms - rmsReference) * 0.2f;

    float b = detectedHz;
    // Bridges a missed detection while still voiced. detectedHz is overwritten too, otherwise the
    // test for detectedHz <= 0 further down would drop the lock.
    if (b <= 0.0f && voiced && heldHz > 0.0f)
    {
        b = heldHz;
        detectedHz = heldHz;
    }
    // Reaches full noisiness at confidence 0.3 and vanishes at 0.55; at 0.45 it is 0.4 times
    // noisiness.
    float noiseWeight = std::clamp ((0.55f - confidence) * 4.0f, 0.0f, 1.0f) * noisiness;
    const bool weak = confidence < 0.5f;

    // Jumps far from the anchor are held back for a few frames (longer for octaves and
    // fifths, which are usually detector errors).
    bool hold = false;
    if (b > 0.0f)
    {
        if (anchorHz > 0.0f && locked)
        {
            const float d = std::abs (1200.0f * std::log2 (b / anchorHz));
            // In cents, 1200 is a ratio of 2, 1902 a ratio of 3 and 2400 a ratio of 4, each with
            // 80 cents of slack.
            const bool harmonic = std::abs (d - 1200.0f) <= 80.0f || std::abs (d - 1902.0f) <= 80.0f || std::abs (d - 2400.0f) <= 80.0f;
            if (d > 250.0f)
            {
                const int previous = jumpCount++;
                // With confidence of at least 0.65, an ordinary jump is held for two frames and
                // accepted on the third, a harmonic one on the eighth. Between 0.5 and 0.65
                // acceptance waits for the twelfth frame, and a weak frame is held however long
                // the jump has lasted.
                const bool held = jumpCount < (harmonic ? 8 : 3) || (confidence < 0.65f && (weak || previous < 11));
                if (held)
                {
                    hold = true;
                    if (anchorHz > 0.0f)
                        b = anchorHz;
                }
                else
                {
                    jumpCount = 0;
                    anchorHz = b;
                }
            }
            else
            {
                jumpCount = 0;
                if (! weak)
                    anchorHz = b;
            }
        }
        else
        {
            if (! weak)
                anchorHz = b;
            jumpCount = 0;
        }
    }

    if (! hold)
    {
        if (! weak && b > 0.0f)
        {
            // Must precede the update of heldHz, as it smooths the step from the old held pitch to
            // the new one. analyseFrame adds this offset to heldHz to predict where the next pitch
            // should lie.
            if (heldHz > 0.0f)
                centsOffset += (std::clamp (1200.0f * std::log2 (b / heldHz), -60.0f, 60.0f) - centsOffset) * 0.3f;
            heldHz = b;
        }
        if (weak && locked && anchorHz > 0.0f)
            b = anchorHz;
    }

    refinedHz = refinePitch (b);
    // markPitch returns its input unchanged while voicedRun is below 4, so early frames use the
    // refined pitch directly, or b if refinement gave 0. Later frames start from b and blend in
    // the mark spacing.
    estimateHz = (refinedHz > 0.0f && voicedRun < 4) ? markPitch (refinedHz) : markPitch (b);
    const float P = estimateHz;

    halfChange = 0.0f;
    float rate = 0.0f;
    if (refinedHz > 0.0f)
    {
        const float m = 1200.0f * std::log2 (refinedHz);
        if (previousCents > 0.0f)
        {
            const float change = m - previousCents;
            rate = (float) (std::abs (change) / hopMs);
            // Half of the last step serves as a short look-ahead in the note decision below. A
            // rise of 40 cents gives 20, which moves the predicted note by 0.2 semitones; steps of
            // 60 cents or more are not extrapolated.
            if (std::abs (change) < 60.0f)
                halfChange = change / 2.0f;
        }
        previousCents = m;
    }
    else
    {
        previousCents = 0.0f;
    }
    changeRate += (rate - changeRate) * 0.5f;
    // Full up to 2 cents per millisecond, then decaying: at 2.8 it is exp(-1), about 0.37, so fast
    // glides are corrected less.
    steadiness = changeRate <= 2.0f ? 1.0f : std::exp (-(changeRate - 2.0f) / 0.8f);

    const bool strong = confidence >= 0.7f && ! hold;
    const bool confident = confidence >= 0.6f && ! hold;
    bool jumpy = false, small = true;
    if (strong)
    {
        // Both tests read the history before it is overwritten below: jumpy means that more than
        // two unconfident frames came just before, small that the pitch lies within 100 cents of
        // the last strong frame.
        jumpy = unstableCount > 2;
        small = stableHz <= 0.0f || std::abs (1200.0f * std::log2 (P / stableHz)) <= 100.0f;
    }
    unstableCount = confident ? 0 : unstableCount + 1;
    if (strong)
        stableHz = P;

    // targetNote survives a gap in voicing unless no note is allowed, so the next phrase starts
    // with hysteresis around the old note.
    if (! voiced || detectedHz <= 0.0f)
    {
        envelopeTarget = formantActive ? 1.0f : 0.0f;
        locked = false;
        waitCount = 0;
        previousVoicedHz = voicedJitter = centsOffset = stableHz = 0.0f;
        unstableCount = 0;
        switchPressure = 0.0f;
        if (! anyAllowed)
            targetNote = -1;
        publish (-1, false);
        return;
    }

    // b is positive here, since detectedHz is and any replacement came from a positive anchor. A
    // smoothed period off by more than a factor of 1.35 is restarted instead of gliding across the
    // gap.
    targetPeriod = std::clamp (sampleRate / b, 8.0, 1200.0);
    if (smoothedPeriod > targetPeriod * 1.35 || smoothedPeriod < targetPeriod / 1.35)
        smoothedPeriod = targetPeriod;

    if (! anyAllowed)
    {
        // Follow mode: the voice is re-synthesised at its own pitch.
        targetPitch = std::log2 ((double) detectedHz);
        snapFlag = false;
        correction = 0.0f;
        if (! locked)
            currentPitch = targetPitch;
        locked = formantActive;
        envelopeTarget = formantActive ? 1.0f : 0.0f;
        switchPressure = 0.0f;
        publish (-1, false);
        return;
    }

    const bool wasLocked = locked;
    // Good frames open the gate at once. After 4 waiting frames confidence 0.55 is enough, after
    // 10 the jitter may reach 150 cents, and after 25 jitter no longer matters. An existing lock
    // passes straight through.
    const bool gateOpen = (confidence >= 0.75f && jitter <= 60.0f)
                          || (waitCount >= 4 && confidence >= 0.55f && (jitter <= 60.0f || (waitCount >= 10 && jitter <= 150.0f) || waitCount >= 25))
                          || wasLocked;
    if (! gateOpen)
    {
        ++waitCount;
        envelopeTarget = formantActive ? 1.0f : 0.0f;
        switchPressure = 0.0f;
        publish (-1, false);
        return;
    }

    waitCount = 0;
    if (previousVoicedHz > 0.0f)
        voicedJitter += (std::abs (1200.0f * std::log2 (detectedHz / previousVoicedHz)) - voicedJitter) * 0.3f;
    previousVoicedHz = detectedHz;

    // Fractional note number in which the reference pitch is 69; with a reference of 440 Hz, 880
    // Hz gives 81.
    const double E = 12.0 * std::log2 (b / reference) + 69.0;
    if (! wasLocked)
        noteEstimate = E;
    else if (confident)
    {
        if (voicedJitter <= 120.0f && std::abs (E - noteEstimate) > 2.0)
            noteEstimate = E;
        else
        {
            // The smoothing factor grows from 0.25 at confidence 0.6 to 0.6 at confidence 1.0, and
            // jitter above 60 cents shrinks it, halving it at 120.
            double k = 0.25 + 0.35 * std::clamp ((confidence - 0.6) * 2.5, 0.0, 1.0);
            if (voicedJitter > 60.0f)
                k *= 60.0 / voicedJitter;
            noteEstimate += (E - noteEstimate) * k;
        }
    }
    const double H = noteEstimate;

    if (formantActive)
        noiseWeight *= 0.15f;
    const float limit = std::min (noiseWeight, 1.0f);
    const int I = nearestAllowedNote (H);

    const int K = targetNote;
    const bool currentValid = K >= 0 && params.noteAllowed[(std::size_t) (K % 12)];
    // A missing or no longer allowed note gets a huge distance; the branch on currentValid below
    // then replaces it without hysteresis.
    const double M = currentValid ? std::abs (H - K) : 1.0e9;
    const double gain = M - std::abs (H - I);

    if (hold || ! confident || (gain < 0.35 && holdOff > 0) || I == K || gain <= 0.0 || voicedJitter > 120.0f)
        switchPressure *= 0.6f;
    else
        switchPressure += (float) ((0.6 * confidence + 0.4) * gain * (params.speed < 0.1f ? 1.4 : 1.0) * (holdOff > 0 ? 0.35 : 1.0));
    if (holdOff > 0)
        --holdOff;

    int f = hop + timeOnNote;
    const bool Q = confident && voicedJitter <= 120.0f;
    bool retargeted = false;
    // Fast route for strong frames: it judges the unsmoothed pitch and needs a margin of just 0.06
    // semitones. noteEstimate is moved along, otherwise the smoothed value would pull the choice
    // back.
    if (confident && strong && currentValid && Q)
    {
        const double S = refinedHz > 0.0f ? halfChange / 100.0 + 12.0 * std::log2 (refinedHz / reference) + 69.0
                                           : 12.0 * std::log2 (P / reference) + 69.0;
        const int R2 = nearestAllowedNote (S);
        if (R2 != K && std::abs (S - K) - std::abs (S - R2) > 0.06)
        {
            noteEstimate = S;
            targetNote = R2;
            timeOnNote = 0;
            switchPressure = 0.0f;
            f = 0;
            retargeted = true;
        }
    }
    if (! retargeted)
    {
        if (! currentValid)
        {
            targetNote = I;
            timeOnNote = 0;
            switchPressure = 0.0f;
            f = 0;
        }
        else if ((gain > 0.35 && Q && M > 1.0) || switchPressure >= 0.5f)
        {
            holdOff = 25;
            targetNote = I;
            timeOnNote = 0;
            switchPressure = 0.0f;
            f = 0;
        }
        else
        {
            timeOnNote = f;
        }
    }
    int R = targetNote;

    auto neededCents = [&] (int note) noexcept
    {
        return 1200.0 * std::log2 (std::pow (2.0, (note - 69) / 12.0) * reference / P);
    };
    double U = neededCents (R);
    const double limit2 = Q ? 700.0 : 450.0;
    if (confident && std::abs (U) > limit2)
    {
        const int before = bigCount++;
        // The third over-limit frame in a row rejects the smoothed estimate and chooses again from
        // E; any frame within the limit, or an unconfident one, restarts the count.
        if (before > 1)
        {
            bigCount = 0;
            noteEstimate = E;
            const int V = nearestAllowedNote (E);
            if (V != R)
            {
                targetNote = V;
                timeOnNote = 0;
                switchPressure = 0.0f;
                holdOff = 25;
                f = 0;
                R = V;
                U = neededCents (V);
            }
        }
    }
    else
    {
        bigCount = 0;
    }
    const double C = std::clamp (U, -limit2, limit2);
    correctionAverage += (float) ((C - correctionAverage) * 0.05);

    // Tolerance lets deviations through in proportion to the distance to the next
    // allowed note on the sung side.
    const double t = params.tolerance;
    double X = 1.0;
    if (t > 0.001)
    {
        double Y = 600.0;
        for (int k = 1; k <= 11; ++k)
        {
            // A positive C means the voice is below the note, so the search goes downwards. Y
            // becomes half the distance to the neighbour found, 50 cents for an adjacent semitone.
            const int note = C > 0.0 ? R - k : R + k;
            if (params.noteAllowed[(std::size_t) (((note % 12) + 12) % 12)])
            {
                Y = 50.0 * k;
                break;
            }
        }
        const double Z = std::abs (C);
        // With Y = 50 and tolerance 0.5, a deviation of 20 cents is fully corrected, while 40
        // cents leaves (50 - 40) / 40 = 0.25 of the correction.
        if (Z > 0.01)
            X = std::clamp ((Y - Z) * (1.0 - t) / t, 0.0, Z) / Z;
    }
    toleranceAverage += (float) ((X - toleranceAverage) * 0.3);

    const double instab = std::clamp ((instability - 0.22) * 2.8, 0.0, 1.0);
    // Starts 90 ms into a note and is complete after 390 ms, so humanize leaves note onsets alone.
    const double ramp = std::clamp (((double) f / sampleRate - 0.09) / 0.3, 0.0, 1.0) * params.humanize;
    const double quiet = 1.0 - limit;

    bool frozen = false;
    if (! hold && ! confident && noisiness < 0.3f && wasLocked)
    {
        // Up to three uncertain but not noisy frames keep the old correction and target; the
        // fourth is let through and restarts the count.
        if (freezeCount < 3)
        {
            ++freezeCount;
            frozen = true;
        }
        else
            freezeCount = 0;
    }
    else
    {
        freezeCount = 0;
    }

    const double tau = std::max (1500.0 * std::pow ((double) params.speed, 3.5) * (3.0 * ramp + 1.0), 80.0 * instab);
    // The first case also covers tau = 0, which speed 0 gives in a stable frame, and so avoids a
    // division by zero.
    const double alpha = hopMs >= tau ? 1.0 : 1.0 - std::exp (-hopMs / tau);
    const bool activeLock = wasLocked && ! jumpy;
    if (! activeLock)
        correction = 0.0f;
    if (! frozen)
    {
        const double goal = (1.0 - 0.92 * instab) * quiet * (params.speed > 0.985f ? 0.0 : 1.0)
                            * (toleranceAverage * C * steadiness - ramp * (C - correctionAverage));
        correction += (float) ((goal - correction) * alpha);
        // The correction is added to the sung pitch, so natural movement stays in the target and
        // only the offset is smoothed.
        targetPitch = std::clamp (std::log2 ((double) P) + correction / 1200.0, std::log2 (40.0), std::log2 (2000.0));
    }
    snapFlag = false;
    if (activeLock)
    {
        if (! small && ! frozen)
            currentPitch = targetPitch;
        framesLocked = std::min (framesLocked, 999) + 1;
    }
    else
    {
        currentPitch = clampedLogPitch (P);
        framesLocked = 0;
    }
    locked = true;

    // Top speed settings switch correction off; the lock then stays on only for a formant shift.
    if (params.speed > 0.985f)
    {
        correction = 0.0f;
        targetPitch = clampedLogPitch (P);
        envelopeTarget = formantActive ? 1.0f : 0.0f;
        locked = formantActive;
    }
    else
    {
        envelopeTarget = 1.0f;
        if (! formantActive && framesLocked <= 9)
        {
            entryHold = voicedRun < 2;
            if (entryHold)
                envelopeTarget = 0.0f;
        }
    }

    publish (R, true);
}

} // namespace zarvik::dsp
