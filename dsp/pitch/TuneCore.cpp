/*
 * Turns a mono voice into a pitch-corrected one in place, 128 samples late. Input samples enter a
 * raw ring and, low-passed, a filtered ring; once per hop a frame is analysed and a target pitch
 * decided, and the current pitch then jumps or glides there in log2 of Hz. Marks are placed,
 * grains scheduled and summed, and the result blended with the equally delayed dry input. The
 * running sample number in counter is the time base that rings, marks and grains share. configure
 * must come first, as processBlock returns at once without it.
 */
#include "dsp/pitch/TuneCore.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp
{

namespace
{
}

void TuneCore::configure (double newSampleRate)
{
    if (configured && newSampleRate == sampleRate)
        return;

    sampleRate = newSampleRate;
    // Lengths given for 48 kHz scale by this whole factor: 44100 gives 1, 96000 gives 2. The
    // latency stays at 128 samples at every rate.
    h = std::max (1, (int) std::lround (sampleRate / 48000.0));
    frameLength = std::min (1024 * h, analysisSize);
    extraHistory = std::clamp ((int) std::ceil (sampleRate / 65.0) - frameLength / 2, 0, analysisSize - frameLength);
    hop = 256 * h;
    latency = 128;
    filterDelay = 64 * h;

    input.assign (ringSize, 0.0f);
    filtered.assign (ringSize, 0.0f);
    analysisRing.assign (analysisSize, 0.0f);
    analysisWrite = 0;
    normalised.assign (2049, 0.0f);
    frame.assign (analysisSize, 0.0f);
    // placeAnalysisMarks fills 2m + 1 values with m at most 240·h, so this size and that limit
    // must change together.
    grainTemplate.assign ((std::size_t) (480 * h + 1), 0.0f);
    grainCount = 0;
    hopCounter = 0;

    // Windowed-sinc low-pass at 4 kHz; its delay of 64·h samples is cancelled by writing
    // the result that much earlier into the filtered ring.
    const int taps = 128 * h + 1;
    lowpass.assign ((std::size_t) taps, 0.0f);
    const double r = 8000.0 / sampleRate;
    const double span = 128.0 * h;
    double sum = 0.0;
    std::vector<double> design ((std::size_t) taps);
    for (int i = 0; i < taps; ++i)
    {
        const double x = i - 64.0 * h;
        const double ideal = x == 0.0 ? r : std::sin (pi * r * x) / (pi * x);
        const double blackman = 0.42 - 0.5 * std::cos (2.0 * pi * i / span) + 0.08 * std::cos (4.0 * pi * i / span);
        design[(std::size_t) i] = ideal * blackman;
        sum += design[(std::size_t) i];
    }
    for (int i = 0; i < taps; ++i)
        lowpass[(std::size_t) i] = (float) (design[(std::size_t) i] / sum);

    periodCoefficient = 1.0 - std::exp (-1.0 / (0.01 * sampleRate));
    formantCoefficient = 1.0 - std::exp (-1.0 / (0.015 * sampleRate));
    attackCoefficient = 1.0 - std::exp (-1.0 / (0.004 * sampleRate));
    releaseCoefficient = 1.0 - std::exp (-1.0 / (0.07 * sampleRate));

    counter = 0;
    reset();
    // reset() leaves the values from here on alone, so they are set here. The two 220s differ in
    // unit: the period is in samples, the pitch is log2 of 220 Hz, about 7.78.
    smoothedPeriod = targetPeriod = 220.0;
    currentPitch = targetPitch = std::log2 (220.0);
    glideStep = 0.0;
    glideSteps = 0;
    grainHalfWidth = 200.0;
    snapFlag = true;
    formantRatio = 1.0;
    noteEstimate = 57.0;
    estimateHz = 0.0f;
    halfChange = 0.0f;
    pull = lastPeak = 0.0;
    grainLevel = 0.0f;
    trackStarted = false;
    configured = true;
}

// counter runs on through a reset while lastMark and nextSynthesis return to 0; placeAnalysisMarks
// and scheduleGrains notice when these lag too far behind and start again near the present.
void TuneCore::reset() noexcept
{
    std::fill (input.begin(), input.end(), 0.0f);
    std::fill (filtered.begin(), filtered.end(), 0.0f);
    std::fill (analysisRing.begin(), analysisRing.end(), 0.0f);

    grainCount = 0;
    markCount = 0;
    sourceIndex = 0;
    lastMark = 0.0;
    voicedRun = 0;
    nextSynthesis = 0.0;

    detectedHz = 0.0f;
    valid = false;
    confidence = noisiness = frameRms = previousRawHz = jitter = smoothedConfidence = instability = 0.0f;
    overrideCount = 0;

    voiced = false;
    enterCount = exitCount = 0;
    rmsReference = anchorHz = 0.0f;
    jumpCount = 0;
    heldHz = centsOffset = refinedHz = 0.0f;
    previousCents = changeRate = 0.0f;
    steadiness = 1.0f;
    stableHz = 0.0f;
    unstableCount = 0;
    locked = false;
    waitCount = 0;
    framesLocked = 1000;
    previousVoicedHz = voicedJitter = 0.0f;
    targetNote = -1;
    timeOnNote = 0;
    switchPressure = 0.0f;
    holdOff = bigCount = 0;
    correctionAverage = toleranceAverage = 0.0f;
    freezeCount = 0;
    correction = 0.0f;
    envelope = envelopeTarget = 0.0f;
    entryHold = false;
    publishedNote.store (-1);
    publishedLocked.store (false);
}

void TuneCore::setParameters (const Parameters& p, float formantShiftSemitones) noexcept
{
    params = p;
    formantShift = std::clamp (formantShiftSemitones, -12.0f, 12.0f);
    active = true;
}

//==============================================================================
void TuneCore::processBlock (float* samples, int n) noexcept
{
    if (! configured)
        return;

    constexpr std::int64_t mask = ringSize - 1;
    const int taps = (int) lowpass.size();
    const double formantGoal = std::pow (2.0, formantShift / 12.0);

    for (int i = 0; i < n; ++i)
    {
        const float x = samples[i];
        input[(std::size_t) (counter & mask)] = x;
        float acc = 0.0f;
        for (int k = 0; k < taps; ++k)
            acc += lowpass[(std::size_t) k] * input[(std::size_t) ((counter - k) & mask)];
        // The newest filtered sample therefore sits filterDelay behind counter; slots after it
        // still hold older data and must not be read.
        filtered[(std::size_t) ((counter - filterDelay) & mask)] = acc;

        analysisRing[(std::size_t) analysisWrite] = x;
        analysisWrite = (analysisWrite + 1) % analysisSize;

        if (++hopCounter >= hop)
        {
            hopCounter = 0;
            analyseFrame();
            decideTarget();
            // The remaining distance is spread over one hop, so the glide arrives as the next
            // decision falls due: 0.256 octaves over 256 samples is 0.001 per sample.
            glideStep = (targetPitch - currentPitch) / hop;
            glideSteps = hop;
        }

        smoothedPeriod += periodCoefficient * (targetPeriod - smoothedPeriod);
        formantRatio += (formantGoal - formantRatio) * formantCoefficient;

        if (snapFlag)
            currentPitch = targetPitch;
        else if (glideSteps > 0)
        {
            currentPitch += glideStep;
            --glideSteps;
        }

        // A correction that starts before the grains have locked onto the pitch pulses
        // would smear the onset, so the envelope is held down until two marks agree.
        if (envelopeTarget > 0.0f && voicedRun < 2 && std::abs (formantShift) <= 0.05f)
            envelope += (0.0f - envelope) * (float) attackCoefficient;
        else if (envelopeTarget > envelope)
            envelope += (envelopeTarget - envelope) * (float) attackCoefficient;
        else
            envelope += (envelopeTarget - envelope) * (float) (entryHold ? attackCoefficient : releaseCoefficient);

        // Marks come before grains, which take their sources from them, and scheduling before
        // summing, so that a grain starting now is heard.
        placeAnalysisMarks();

        float y = 0.0f;
        if (counter >= latency)
        {
            const std::int64_t t = counter - latency;
            scheduleGrains (t);
            double S = 0.0, H = 0.0;
            overlapAdd (t, S, H);

            const double period = sampleRate / std::max (std::exp2 (currentPitch), 30.0);
            const double G = std::min (period * 0.5 / std::max (grainHalfWidth, 1.0), 1.0);
            // Midway between two grains one period apart, their windows add up to 1 + cos(pi·G),
            // the lowest weight expected with no grain absent. A period of 1.5 half-widths gives G
            // = 0.75 and about 0.29. Dividing H by it makes K drop only when grains are lacking,
            // and the output then fades to dry: K = 0.5 gives weight 0.5.
            const double J = std::clamp (1.0 + std::cos (pi * G), 0.05, 1.0);
            const double K = std::clamp (H / J, 0.0, 1.0);
            const double weight = K >= 0.85 ? 1.0 : K * K * (3.0 - 2.0 * K);
            const float dry = input[(std::size_t) (t & mask)];
            const double N = H > 0.00001 ? S / H : 0.0;
            y = (float) (dry + weight * envelope * (N - dry));
        }
        samples[i] = y;
        ++counter;
    }

    // An exponential decay does not end at zero by itself and would drift into very slow subnormal
    // numbers.
    if (std::abs (envelope) < 1.0e-15f)
        envelope = 0.0f;
}

void TuneCore::publish (int note, bool isLocked) noexcept
{
    publishedNote.exchange (note);
    publishedLocked.exchange (isLocked);
}

} // namespace zarvik::dsp
