/*
 * Re-colours a voice with another spectral envelope. Window and ring give autocorrelation lags,
 * the Levinson-Durbin recursion turns lags into reflection coefficients, and a warp can rescale
 * the envelope's frequencies in between. Retargeting runs this analysis and sets the end points of
 * a glide, while per-sample processing moves along it, whitens, re-synthesises and applies gain.
 * The analysis window must be filled before any retarget. After a reset, coefficients of 0 and a
 * gain of 1 pass ordinary input through, as pre-emphasis and de-emphasis cancel.
 */
#include "dsp/pitch/FormantCorrector.h"
#include "dsp/DspMath.h"

namespace zarvik::dsp
{
namespace
{
constexpr int warpBins = 256;
} // namespace

void makeFormantWindow (FormantWindow& window) noexcept
{
    for (int k = 0; k < formantFrame; ++k)
        window[(size_t) k] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * (k + 0.5) / formantFrame));
}

void formantAutocorrelation (const DemonRing& ring, const FormantWindow& window, double sampleRate, FormantLags& out) noexcept
{
    std::array<double, formantFrame> e;
    // The frame ends at index writeCount. The sample just before it seeds the pre-emphasis, so
    // 1025 ring positions are read.
    const std::int64_t first = ring.writeCount - formantFrame + 1;
    float previous = ring.at (first - 1);
    for (int k = 0; k < formantFrame; ++k)
    {
        const float x = ring.at (first + k);
        e[(size_t) k] = (double) ((x - 0.9f * previous) * window[(size_t) k]);
        previous = x;
    }

    for (int j = 0; j <= formantOrder; ++j)
    {
        double sum = 0.0;
        for (int k = 0; k + j < formantFrame; ++k)
            sum += e[(size_t) k] * e[(size_t) (k + j)];
        out[(size_t) j] = sum;
    }

    // The added floor leaves a silent frame at 1.0e-9, above the energy threshold in
    // levinsonDurbin, so it yields zero reflections and a gain ratio of 1.
    out[0] = 1.0001 * out[0] + 1.0e-9;
    for (int j = 1; j <= formantOrder; ++j)
    {
        // At 48 kHz, lag 36 gives a spread of about 0.283 and a factor of about 0.961.
        const double spread = 2.0 * pi * 60.0 * j / sampleRate;
        out[(size_t) j] *= std::exp (-0.5 * spread * spread);
    }
}

double levinsonDurbin (const FormantLags& r, ReflectionSet& reflections, FormantLags* predictor) noexcept
{
    FormantLags a {}, previous {};
    a[0] = 1.0;
    reflections.fill (0.0f);

    if (r[0] <= 1.0e-12)
    {
        if (predictor != nullptr)
            *predictor = a;
        return 0.0;
    }

    double error = r[0];
    for (int i = 1; i <= formantOrder; ++i)
    {
        double acc = r[(size_t) i];
        for (int j = 1; j < i; ++j)
            acc += a[(size_t) j] * r[(size_t) (i - j)];
        // The clamp keeps 1 - k * k at 0.009975 or more, so the error stays positive and the next
        // division is defined.
        const double k = std::clamp (-acc / error, -0.995, 0.995);

        // Entries j and i - j each need the other's old value, so the update reads from a copy.
        previous = a;
        for (int j = 1; j < i; ++j)
            a[(size_t) j] = previous[(size_t) j] + k * previous[(size_t) (i - j)];
        a[(size_t) i] = k;
        error *= 1.0 - k * k;
        reflections[(size_t) (i - 1)] = (float) k;
    }

    if (predictor != nullptr)
        *predictor = a;
    return error;
}

FormantLags warpEnvelope (const FormantLags& r, double factor) noexcept
{
    ReflectionSet unused;
    FormantLags a;
    const double error = levinsonDurbin (r, unused, &a);

    FormantLags out {};
    for (int b = 0; b < warpBins; ++b)
    {
        // Output bin b reads the source at its own frequency divided by factor. With factor 0.5,
        // bins from 128 up would pass pi and are held at the envelope's value there.
        const double w = std::min (pi, pi * (b + 0.5) / (warpBins * factor));
        // A (e^-iw) = sum a_n e^-inw, with e^-inw advanced by one rotation per term.
        const double stepRe = std::cos (w), stepIm = -std::sin (w);
        double re = 0.0, im = 0.0, zRe = 1.0, zIm = 0.0;
        for (int n = 0; n <= formantOrder; ++n)
        {
            re += a[(size_t) n] * zRe;
            im += a[(size_t) n] * zIm;
            const double nextRe = zRe * stepRe - zIm * stepIm;
            zIm = zRe * stepIm + zIm * stepRe;
            zRe = nextRe;
        }
        const double power = error / std::max (re * re + im * im, 1.0e-12);

        // cos (j theta) by the Chebyshev recurrence, theta = pi (b + 0.5) / 256.
        const double c1 = std::cos (pi * (b + 0.5) / warpBins);
        double cPrev = 1.0, c = c1;
        out[0] += power;
        for (int j = 1; j <= formantOrder; ++j)
        {
            out[(size_t) j] += power * c;
            const double cNext = 2.0 * c1 * c - cPrev;
            cPrev = c;
            c = cNext;
        }
    }

    for (auto& value : out)
        value /= warpBins;
    // Without energy the sum is 0, leaving 1.0e-12, which levinsonDurbin still treats as empty.
    out[0] = 1.0001 * out[0] + 1.0e-12;
    return out;
}

//==============================================================================
void FormantCorrector::reset() noexcept
{
    whitening.fill (0.0f);
    whiteningFrom.fill (0.0f);
    whiteningTo.fill (0.0f);
    synthesis.fill (0.0f);
    synthesisFrom.fill (0.0f);
    synthesisTo.fill (0.0f);
    interpolationCounter = interpolationLength;
    clearLattices();
    previousInput = previousOutput = 0.0f;
    gain.setLength (interpolationLength);
    gain.snapTo (1.0f);
}

void FormantCorrector::clearLattices() noexcept
{
    whiteningState.fill (0.0f);
    synthesisState.fill (0.0f);
}

void FormantCorrector::retarget (const FormantLags& inputEnvelope, double factor, const DemonRing& voiceRing, const FormantWindow& window, double sampleRate) noexcept
{
    const FormantLags target = factor != 1.0 ? warpEnvelope (inputEnvelope, factor) : inputEnvelope;
    ReflectionSet synthesisTarget, whiteningTarget;
    const double targetError = levinsonDurbin (target, synthesisTarget);

    FormantLags own;
    formantAutocorrelation (voiceRing, window, sampleRate, own);
    const double ownError = levinsonDurbin (own, whiteningTarget);

    // Lag 0 over the prediction error is the envelope's power gain. With 16 for the voice and 4
    // for the target, the level factor is sqrt (16 / 4) = 2, restoring the power lost between
    // whitening and synthesis.
    const double ownGain = ownError != 0.0 ? own[0] / ownError : 1.0;
    const double targetGain = targetError != 0.0 ? target[0] / targetError : 1.0;
    const auto newGain = (float) std::clamp (std::sqrt (ownGain / std::max (targetGain, 1.0e-9)), 0.25, 4.0);

    // Starting from the coefficients in use avoids a jump when a retarget arrives in mid-glide.
    whiteningFrom = whitening;
    synthesisFrom = synthesis;
    whiteningTo = whiteningTarget;
    synthesisTo = synthesisTarget;
    interpolationCounter = 0;
    gain.setTarget (newGain);
}

float FormantCorrector::process (float x) noexcept
{
    if (interpolationCounter < interpolationLength)
    {
        ++interpolationCounter;
        // Counting first makes t run from 1/256 to 1, so the last step reaches the target. Values
        // between two clamped sets stay within the clamp.
        const float t = (float) interpolationCounter / (float) interpolationLength;
        for (int i = 0; i < formantOrder; ++i)
        {
            whitening[(size_t) i] = whiteningFrom[(size_t) i] + (whiteningTo[(size_t) i] - whiteningFrom[(size_t) i]) * t;
            synthesis[(size_t) i] = synthesisFrom[(size_t) i] + (synthesisTo[(size_t) i] - synthesisFrom[(size_t) i]) * t;
        }
    }

    const float d = x - 0.9f * previousInput;
    previousInput = x;

    float forward = d, backward = d;
    for (int i = 0; i < formantOrder; ++i)
    {
        const float k = whitening[(size_t) i];
        // The state holds this stage's backward input from the previous sample, so it is read
        // before being overwritten.
        const float s = whiteningState[(size_t) i];
        const float nextForward = forward + k * s;
        const float nextBackward = k * forward + s;
        whiteningState[(size_t) i] = backward;
        forward = nextForward;
        backward = nextBackward;
    }

    float g = forward;
    // Stages are undone from the top down, so each reads its old state before the stage below
    // replaces it.
    for (int i = formantOrder - 1; i >= 0; --i)
    {
        const float c = synthesis[(size_t) i];
        g -= c * synthesisState[(size_t) i];
        synthesisState[(size_t) i + 1] = c * g + synthesisState[(size_t) i];
    }
    synthesisState[0] = g;

    // A runaway all-pole filter is silenced for this sample and restarts from rest.
    if (! std::isfinite (g) || std::abs (g) > 50.0f)
    {
        // Coefficients and the de-emphasis memory are kept, so the output decays by 0.9 for this
        // sample instead of dropping to 0.
        clearLattices();
        g = 0.0f;
    }

    const float level = gain.next();
    previousOutput = 0.9f * previousOutput + g * level;
    return previousOutput;
}

} // namespace zarvik::dsp
