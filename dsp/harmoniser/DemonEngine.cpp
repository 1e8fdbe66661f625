/*
 * Turns one input into a transposed lower and upper voice plus a synthesised sub, mixed over the
 * dry signal in place. Each block sets ramp targets, then proceeds in short runs: take in input
 * and ramp values, render both voices, then colour, spread and mix sample by sample. The input
 * ring feeds the voices and the formant analysis, while the voice rings hold their raw output so
 * that the correctors can compare it with the input. Preparation has to precede processing,
 * because it sizes the rings and derives the coefficients; new settings reach the ramps at the
 * next block.
 */
#include "dsp/harmoniser/DemonEngine.h"
#include "dsp/FastTanh.h"
#include "dsp/FastSine.h"
#include "dsp/DspMath.h"

namespace zarvik::dsp
{
namespace
{
// A linear gain of 1e-4 is -80 dB; below it a level counts as off and its processing is skipped.
constexpr float activeThreshold = 1.0e-4f;


int samplesFor (double seconds, double rate) noexcept
{
    return std::max (1, (int) std::round (seconds * rate));
}

float follow (float envelope, float target, float attack, float release) noexcept
{
    return envelope + (target - envelope) * (target > envelope ? attack : release);
}

/** The ramp's next `n` values into `out`, as `n` calls of `next` give them, leaving the ramp
    where it was; `advanceRamp` then moves it on by the samples actually taken. */
void rampValues (const LinearRamp& ramp, float* out, int n) noexcept
{
    LinearRamp r = ramp;
    int j = 0;
    for (; j < n && r.countdown > 0; ++j)
        out[j] = r.next();
    // Once the countdown has run out the ramp stands still, so the rest of the run repeats its
    // current value.
    std::fill (out + j, out + n, r.current);
}

// A run can end early, so more values may have been computed than used. Taking over the last used
// value and lowering the countdown by `taken` makes the next run continue without a jump or a
// skipped step.
void advanceRamp (LinearRamp& ramp, const float* values, int taken) noexcept
{
    if (taken > 0 && ramp.countdown > 0)
    {
        ramp.current = values[taken - 1];
        ramp.countdown = std::max (0, ramp.countdown - taken);
    }
}
} // namespace

float DemonEngine::ratioOf (float semitones) noexcept
{
    // Twelve semitones double the frequency: -12 gives 0.5 and 12 gives 2.
    return (float) std::pow (2.0, semitones / 12.0);
}

void DemonEngine::prepare (double sampleRate)
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;

    input.resize ((std::int64_t) (0.05 * rate) + 1088);
    lowerRing.resize (2048);
    upperRing.resize (2048);
    wetLeft.resize ((std::int64_t) (0.05 * rate));
    wetRight.resize ((std::int64_t) (0.05 * rate));
    tracker.prepare (rate);

    lowerVoice.prepare (rate, ratioOf (settings.lowerSemitones));
    upperVoice.prepare (rate, ratioOf (settings.upperSemitones));

    // Second-order Butterworth low-passes at 100 Hz that round the synthesised sub.
    subLowPass1.setLowPass (100.0, 0.7071, rate);
    // The copy takes the same coefficients; nextSub runs the two in series, which doubles the
    // slope above 100 Hz.
    subLowPass2 = subLowPass1;

    subAttack = dsp::onePoleCoefficient (0.012, rate);
    subRelease = dsp::onePoleCoefficient (0.035, rate);
    subPeriodSmoothing = dsp::onePoleCoefficient (0.015, rate);
    fastAttack = dsp::onePoleCoefficient (0.0003, rate);
    fastRelease = dsp::onePoleCoefficient (0.005, rate);
    slowAttack = dsp::onePoleCoefficient (0.025, rate);
    slowRelease = dsp::onePoleCoefficient (0.08, rate);
    // Pole of the 12 Hz DC blocker in colourLower, about 0.9984 at 48000 Hz.
    dcPole = (float) std::exp (-2.0 * pi * 12.0 / rate);

    for (auto* ramp : { &lowerLevel, &upperLevel, &dry, &subLevel, &width, &trim, &growl, &chorus, &formantOn })
        ramp->setLength (samplesFor (0.03, rate));
    tone.setLength (samplesFor (0.05, rate));

    makeFormantWindow (window);
    // Comes last because it snaps the ramps and restarts the voices, which need their lengths and
    // rate by then.
    reset();
}

void DemonEngine::reset() noexcept
{
    for (auto* ring : { &input, &lowerRing, &upperRing, &wetLeft, &wetRight })
        ring->clear();
    tracker.reset();
    lowerVoice.reset (ratioOf (settings.lowerSemitones));
    upperVoice.reset (ratioOf (settings.upperSemitones));
    lowerCorrector.reset();
    upperCorrector.reset();

    for (auto* f : { &lowerLowShelf, &lowerHighShelf, &upperLowShelf, &upperHighShelf, &subLowPass1, &subLowPass2 })
        f->clear();
    dcPreviousIn = dcPreviousOut = 0.0f;
    subEnvelope = subGated = subPeriod = 0.0f;
    subPhase = 0.0;
    chorusPhase = 0.0f;
    onsetFast = onsetSlow = 0.0f;
    onsetHoldOff = 0;
    toneCounter = 0;
    analysisCounter = 0;
    // With toneCounter at 0, these two values make the first sample compute the shelves and the
    // separation gains afresh, as long as the tone and width differ from 2 and -1.
    lastTone = 2.0f;
    lastWidth = -1.0f;

    // Targets must be set before the snap, or the ramps would jump to the old ones.
    setBlockTargets();
    for (auto* ramp : { &lowerLevel, &upperLevel, &dry, &subLevel, &width, &trim, &growl, &chorus, &formantOn, &tone })
        ramp->snap();

    peakDry = peakLower = peakUpper = peakSub = 0.0f;
}

void DemonEngine::setSettings (const DemonSettings& newSettings) noexcept
{
    // The level ramps are left alone here: process picks up their targets at its next call, while
    // the voices get their ratios at once.
    settings = newSettings;
    lowerVoice.setRatio (ratioOf (settings.lowerSemitones));
    upperVoice.setRatio (ratioOf (settings.upperSemitones));
}

void DemonEngine::snapRamps() noexcept
{
    setBlockTargets();
    for (auto* ramp : { &lowerLevel, &upperLevel, &dry, &subLevel, &growl, &chorus })
        ramp->snap();
    lowerVoice.snapRatio();
    upperVoice.snapRatio();
}

// Trim is converted from decibels first, so its ramp is linear in gain. The formant target is just
// 0 or 1 and serves as a crossfade between raw and corrected voices.
void DemonEngine::setBlockTargets() noexcept
{
    lowerLevel.setTarget (settings.lowerMix);
    upperLevel.setTarget (settings.upperMix);
    dry.setTarget (settings.dryMix);
    subLevel.setTarget (settings.sub * 0.64f);
    width.setTarget (settings.width);
    trim.setTarget ((float) dbToGain ((double) settings.trimDb));
    growl.setTarget (settings.growl);
    chorus.setTarget (settings.chorus);
    tone.setTarget (settings.tone);
    formantOn.setTarget (settings.mode != 0 ? 1.0f : 0.0f);
}

void DemonEngine::updateToneFilters (float toneValue) noexcept
{
    // Only the coefficients change: both voices keep their filter states, so a moving tone never clicks.
    for (auto* f : { &lowerLowShelf, &upperLowShelf })
        f->setLowShelf (500.0, 0.7071, -6.0 * toneValue, rate);
    for (auto* f : { &lowerHighShelf, &upperHighShelf })
        f->setHighShelf (3000.0, 0.7071, 6.0 * toneValue, rate);
    lastTone = toneValue;
    ++toneUpdates;
}

void DemonEngine::analyseFormants() noexcept
{
    FormantLags envelope;
    // The input's envelope is computed once and serves both correctors, each of which sets it
    // against the ring of its own voice.
    formantAutocorrelation (input, window, rate, envelope);

    if (lowerLevel.isActive (activeThreshold))
    {
        // Just mode 2 moves the lower voice's formants: a shift of -6 semitones gives a factor of
        // about 0.707. Otherwise the factor is 1, which aims at the input's own formants.
        const double factor = settings.mode == 2 ? std::pow (2.0, settings.formantShift / 12.0) : 1.0;
        lowerCorrector.retarget (envelope, factor, lowerRing, window, rate);
    }
    if (upperLevel.isActive (activeThreshold))
        upperCorrector.retarget (envelope, 1.0, upperRing, window, rate);
    ++formantAnalyses;
}

float DemonEngine::nextSub (float inputMagnitude, float period) noexcept
{
    subEnvelope += (inputMagnitude - subEnvelope) * (inputMagnitude > subEnvelope ? 0.02f : 0.0015f);
    // The gate needs both a level and a known period. When either goes, subGated falls at its
    // release rate rather than cutting off.
    const float gate = subEnvelope > 0.001f && period > 0.0f ? subEnvelope : 0.0f;
    subGated = follow (subGated, gate, subAttack, subRelease);

    // The first period is taken whole, since smoothing up from 0 would start the sub far too high.
    // With no period the last one is kept, so the fading tail holds its pitch.
    if (period > 0.0f)
        subPeriod = subPeriod <= 0.0f ? period : subPeriod + (period - subPeriod) * subPeriodSmoothing;

    float s = 0.0f;
    if (subPeriod > 0.0f)
    {
        // The phase advances by one cycle per subDivisor input periods: a period of 200 samples
        // and a divisor of 4 give 800 samples, 60 Hz at 48000 Hz.
        subPhase += 2.0 * pi / ((double) subPeriod * settings.subDivisor);
        if (subPhase > 2.0 * pi)
            subPhase -= 2.0 * pi;
        s = subGated * (float) std::sin (subPhase);
    }
    return subLowPass2.process (subLowPass1.process (s));
}

float DemonEngine::colourLower (float v, float growlAmount) noexcept
{
    if (growlAmount > 0.0f)
    {
        // The drive k is divided out again after the tanh, so quiet samples gain just 1 + 0.35 x
        // growl while loud ones saturate. At growl 1, k is 3 and a small v comes out near 1.35 v.
        const float k = 1.0f + 2.0f * growlAmount;
        const float x = k * v;
        v = (1.0f + 0.35f * growlAmount) * fastTanh (1.3f * (x - 0.18f * growlAmount * x * x)) / (1.3f * k);
    }
    // The growl's even-order term leaves an offset that the 12 Hz blocker takes out.
    const float y = v - dcPreviousIn + dcPole * dcPreviousOut;
    dcPreviousIn = v;
    dcPreviousOut = y;
    return lowerHighShelf.process (lowerLowShelf.process (y));
}

// Decaying states would otherwise sink into denormal numbers, which can be very slow to compute
// with; once per block is enough to clear them.
void DemonEngine::flushStates() noexcept
{
    for (auto* f : { &lowerLowShelf, &lowerHighShelf, &upperLowShelf, &upperHighShelf, &subLowPass1, &subLowPass2 })
        f->flush();
    for (auto* v : { &dcPreviousIn, &dcPreviousOut, &subEnvelope, &subGated, &onsetFast, &onsetSlow })
        if (std::abs (*v) < 1.0e-20f)
            *v = 0.0f;
}

void DemonEngine::process (float* left, float* right, int numSamples) noexcept
{
    setBlockTargets();
    peakDry = peakLower = peakUpper = peakSub = 0.0f;

    const bool stereo = right != nullptr;
    const auto chorusStep = (float) (2.0 * pi * 0.7 / rate);
    constexpr float twoPi = (float) (2.0 * pi);
    const double chorusCentre = 0.012 * rate, chorusDepth = 0.003 * rate;
    const int holdOffLength = (int) (0.04 * rate);

    // The block goes in runs. Each run first takes in its input (the rings, the tracker, the
    // onsets and every ramp), then lets both voices render it, then does the rest sample by
    // sample. A run ends on a sample that analyses the formants, so that the analysis finds
    // the rings exactly as it would sample by sample.
    constexpr int maxRun = DemonVoice::maxRun;
    float mono[maxRun], periods[maxRun], lowerOut[maxRun], upperOut[maxRun];
    float lowerGains[maxRun], upperGains[maxRun], dryGains[maxRun], subGains[maxRun], widths[maxRun];
    float trims[maxRun], growls[maxRun], choruses[maxRun], formantMixes[maxRun], tones[maxRun];
    bool rephase[maxRun], lowerOn[maxRun], upperOn[maxRun], subOn[maxRun], formantPath[maxRun];
    bool analyse[maxRun];

    // The two tables are paired by index: a ramp added or moved in one needs the same change in
    // the other.
    LinearRamp* const ramps[] { &lowerLevel, &upperLevel, &dry, &subLevel, &width, &trim, &growl, &chorus, &formantOn, &tone };
    float* const rampOut[] { lowerGains, upperGains, dryGains, subGains, widths, trims, growls, choruses, formantMixes, tones };
    const bool lowerTargetOn = lowerLevel.target > activeThreshold, upperTargetOn = upperLevel.target > activeThreshold;
    const bool subTargetOn = subLevel.target > activeThreshold;

    for (int runStart = 0; runStart < numSamples;)
    {
        const int most = std::min (maxRun, numSamples - runStart);
        for (size_t r = 0; r < std::size (ramps); ++r)
            rampValues (*ramps[r], rampOut[r], most);

        int n = 0;
        while (n < most)
        {
            const int i = runStart + n;
            // n counts this sample before any break, so a sample that asks for an analysis is
            // still part of its run, as the last one.
            const int j = n++;
            const float m = stereo ? 0.5f * (left[i] + right[i]) : left[i];
            mono[j] = m;

            input.push (m);
            tracker.push (m);

            const float magnitude = std::abs (m);
            onsetFast = follow (onsetFast, magnitude, fastAttack, fastRelease);
            onsetSlow = follow (onsetSlow, magnitude, slowAttack, slowRelease);
            rephase[j] = false;
            if (onsetHoldOff > 0)
            {
                --onsetHoldOff;
            }
            else if (onsetFast > 0.004f && onsetFast > 4.0f * onsetSlow)
            {
                rephase[j] = true;
                onsetHoldOff = holdOffLength;
            }

            periods[j] = tracker.periodSamples();
            // A ramp is active while its value or its target is above the threshold.
            lowerOn[j] = lowerGains[j] > activeThreshold || lowerTargetOn;
            upperOn[j] = upperGains[j] > activeThreshold || upperTargetOn;
            subOn[j] = subGains[j] > activeThreshold || subTargetOn;

            analyse[j] = false;
            // The path stays on after the mode returns to 0 until the crossfade has died away, so
            // the correction fades out instead of stopping.
            formantPath[j] = formantMixes[j] > activeThreshold || settings.mode != 0;
            if (formantPath[j])
            {
                if (analysisCounter <= 1)
                {
                    // Counting from 256 down to 1 puts exactly 256 samples between analyses while
                    // the path stays on.
                    analysisCounter = 256;
                    analyse[j] = true;
                    break;
                }
                --analysisCounter;
            }
        }

        for (size_t r = 0; r < std::size (ramps); ++r)
            advanceRamp (*ramps[r], rampOut[r], n);

        // The whole run is already in the input ring, so each sample needs the write count it
        // would have seen: sample j's is firstNewest + j. With writeCount 1000 and n 64, the first
        // is 937.
        const std::int64_t firstNewest = input.writeCount - (n - 1);
        renderVoice (lowerVoice, firstNewest, periods, rephase, lowerOn, lowerOut, n);
        renderVoice (upperVoice, firstNewest, periods, rephase, upperOn, upperOut, n);
        for (int j = 0; j < n; ++j)
        {
            lowerRing.push (lowerOut[j]);
            upperRing.push (upperOut[j]);
        }

        for (int j = 0; j < n; ++j)
        {
            const int i = runStart + j;
            const float inL = left[i];
            const float inR = stereo ? right[i] : 0.0f;
            const float m = mono[j];
            const float lowerGain = lowerGains[j], upperGain = upperGains[j], dryGain = dryGains[j];
            const float subGain = subGains[j], widthValue = widths[j], trimGain = trims[j];
            const float growlAmount = growls[j], chorusAmount = choruses[j], formantMix = formantMixes[j];

            if (toneCounter <= 0)
            {
                // The tone is checked on every 32nd sample, and the shelves are recomputed just
                // when it has moved, since their coefficients are costly.
                toneCounter = 31;
                if (std::abs (tones[j] - lastTone) > 1.0e-4f)
                    updateToneFilters (tones[j]);
            }
            else
            {
                --toneCounter;
            }

            float lower = lowerOut[j], upper = upperOut[j];
            if (formantPath[j])
            {
                // The analysis precedes the correctors, so this sample is already processed
                // towards the new target.
                if (analyse[j])
                    analyseFormants();
                const float lowerCorrected = lowerOn[j] ? lowerCorrector.process (lower) : 0.0f;
                const float upperCorrected = upperOn[j] ? upperCorrector.process (upper) : 0.0f;
                lower += formantMix * (lowerCorrected - lower);
                upper += formantMix * (upperCorrected - upper);
            }

            const float s = subOn[j] ? nextSub (std::abs (m), periods[j]) : 0.0f;

            if (lowerOn[j])
                lower = colourLower (lower, growlAmount);
            if (upperOn[j])
                upper = upperHighShelf.process (upperLowShelf.process (upper));

            const float lo = lower * lowerGain, up = upper * upperGain, sb = s * subGain, dr = m * dryGain;
            if (widthValue != lastWidth)
            {
                lastWidth = widthValue;
                const float angle = widthValue * (float) (pi / 4.0);
                // Width 0 gives near = far = 1, both voices centred; width 1 gives about 1.414 and
                // 0, lower left and upper right. The squares add up to 2 at any width, which keeps
                // each voice's power constant.
                widthNear = std::cos (angle) + std::sin (angle);
                widthFar = std::cos (angle) - std::sin (angle);
            }
            float wl = sb + lo * widthNear + up * widthFar;
            float wr = sb + up * widthNear + lo * widthFar;

            // Pushed even while the chorus is off, so its taps find real history when it comes on.
            // The rings take the signal before the chorus is added, so nothing feeds back.
            wetLeft.push (wl);
            wetRight.push (wr);
            if (chorusAmount > activeThreshold)
            {
                chorusPhase += chorusStep;
                if (chorusPhase > twoPi)
                    chorusPhase -= twoPi;
                // The taps swing 9 to 15 ms behind, well within the 50 ms rings, and sine against
                // cosine sets the two sides a quarter cycle apart.
                const float tapL = wetLeft.readDelayed (chorusCentre + chorusDepth * (float) fastSin (chorusPhase));
                const float tapR = wetRight.readDelayed (chorusCentre + chorusDepth * (float) fastCos (chorusPhase));
                const float norm = 1.0f + 0.5f * chorusAmount;
                wl = (wl + chorusAmount * tapL) / norm;
                wr = (wr + chorusAmount * tapR) / norm;
            }

            if (stereo)
            {
                // Stereo keeps each channel's own dry signal; the voices come from the mono mix.
                // Both inputs were read before this write, which the in-place processing relies
                // on.
                left[i] = (inL * dryGain + wl) * trimGain;
                right[i] = (inR * dryGain + wr) * trimGain;
            }
            else
            {
                left[i] = trimGain * (0.5f * (wl + wr) + dr);
            }

            peakDry = std::max (peakDry, std::abs (dr));
            peakLower = std::max (peakLower, std::abs (lo));
            peakUpper = std::max (peakUpper, std::abs (up));
            peakSub = std::max (peakSub, std::abs (sb));
        }
        runStart += n;
    }

    flushStates();
}

void DemonEngine::renderVoice (DemonVoice& voice, std::int64_t firstNewest, const float* periods,
                               const bool* rephase, const bool* active, float* out, int n) noexcept
{
    // A voice runs only while its level is on; an onset it misses meanwhile waits for it.
    for (int j = 0; j < n;)
    {
        // Splits the run into active stretches: flags off, off, on, on, on give two zeros and one
        // call of length 3 starting at firstNewest + 2.
        if (! active[j])
        {
            if (rephase[j])
                voice.requestRephase();
            out[j++] = 0.0f;
            continue;
        }
        int end = j + 1;
        while (end < n && active[end])
            ++end;
        voice.processRun (input, firstNewest + j, periods + j, rephase + j, out + j, end - j);
        j = end;
    }
}

} // namespace zarvik::dsp
