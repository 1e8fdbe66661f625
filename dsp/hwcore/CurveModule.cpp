/*
 * Runs a stereo signal through a series of equaliser bands, each a cascade of second-order
 * sections whose gain can follow the level around the band's own frequency. Setters only store
 * values and mark a band dirty; the next processing call redesigns dirty bands before it touches
 * audio. Each block is copied to a ring before and after the bands, filtered in short chunks,
 * scaled by a smoothed output gain and then metered. Rings, meters and displayed gains are
 * atomics, so another thread can read them while audio runs.
 */
#include "dsp/hwcore/CurveModule.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp
{
namespace
{
using Section = CurveCascade::Section;

// Sections run in series, each feeding the next, so `state` must belong to one signal only. An
// empty cascade returns the input unchanged.
inline double runCascade (const CurveCascade& c, std::array<CurveBand::State, CurveCascade::maxSections>& state, double x) noexcept
{
    for (int i = 0; i < c.count; ++i)
        x = c.sections[(size_t) i].process (x, state[(size_t) i]);
    return x;
}
} // namespace

//==============================================================================
void CurveBand::clearState() noexcept
{
    for (auto* states : { &stateA, &stateB })
        for (auto& z : *states)
            z.clear();
    for (auto& z : detectorState)
        z.clear();
    envelope = { 0.0, 0.0 };
    dynamicGain = { 0.0, 0.0 };
}

// Decaying filters and envelopes approach zero without reaching it and would end in denormal
// numbers, which are slow on many processors. 1e-30 is about -600 dB, far below anything audible.
void CurveBand::flushTinyState() noexcept
{
    constexpr double tiny = 1.0e-30;
    for (auto* states : { &stateA, &stateB })
        for (auto& z : *states)
            z.flush (tiny);
    for (auto& z : detectorState)
        z.flush (tiny);
    const auto flush = [] (double& v) { if (std::abs (v) < tiny) v = 0.0; };
    flush (envelope[0]);
    flush (envelope[1]);
}

//==============================================================================
CurveModule::CurveModule()
{
    for (auto& v : preRing)
        v.store (0.0f, std::memory_order_relaxed);
    for (auto& v : postRing)
        v.store (0.0f, std::memory_order_relaxed);
    for (auto& g : displayGains)
        g.store (0.0f, std::memory_order_relaxed);
    for (int ch = 0; ch < 2; ++ch)
    {
        rmsDb[(size_t) ch].store (-90.0f, std::memory_order_relaxed);
        peakDb[(size_t) ch].store (-90.0f, std::memory_order_relaxed);
    }
    // The mono path copies up to `maxBlockSize` samples into this buffer, so the two sizes have to
    // agree from construction onwards.
    scratch.resize ((size_t) maxBlockSize, 0.0f);
    // Until the first parameter push says otherwise.
    bypassed = true;
}

void CurveModule::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    moduleSampleRate = newSpec.sampleRate > 0.0 ? newSpec.sampleRate : 48000.0;
    coreSampleRate = moduleSampleRate;
    // At least 1, because the mono loop in `process` advances by this amount and would never end
    // with 0.
    maxBlockSize = juce::jmax (1, (int) newSpec.maximumBlockSize);

    for (auto& band : bands)
    {
        band.clearState();
        // The coefficients depend on the sample rate, so each band must be redesigned even when
        // its settings stay the same.
        band.dirty = true;
    }
    scratch.resize ((size_t) maxBlockSize, 0.0f);
}

void CurveModule::reset()
{
    for (auto& band : bands)
    {
        band.clearState();
        // Clearing the state also zeroes the dynamic gain, while the cascades may still be
        // designed for the old one. Marking the band dirty brings them back in step.
        band.dirty = true;
    }
    smoothedMeanSquare = { 0.0f, 0.0f };
}

//==============================================================================
bool CurveModule::setBand (int band, const CurveBandSettings& newSettings) noexcept
{
    if (band < 0 || band >= numBands)
        return false;

    // A value that is not a number would poison the filter states for good; it falls back to the default.
    const CurveBandSettings defaults;
    auto checked = newSettings;
    for (auto field : { &CurveBandSettings::frequency, &CurveBandSettings::gain, &CurveBandSettings::q, &CurveBandSettings::dynamicRange,
                        &CurveBandSettings::threshold, &CurveBandSettings::attack, &CurveBandSettings::release })
        if (! std::isfinite (checked.*field))
            checked.*field = defaults.*field;

    auto& b = bands[(size_t) band];
    // Unchanged settings leave the band clean, so repeated pushes cost no redesign. This works
    // after the check above because a NaN would never compare equal to itself.
    if (b.settings == checked)
        return false;

    b.settings = checked;
    b.dirty = true;
    return true;
}

void CurveModule::setOutputDb (float db) noexcept
{
    // 0.0316227766 is -30 dB as an amplitude, so lower settings stop at that level instead of
    // muting. Only the target is set; `runBands` glides towards it.
    outputGainTarget = db < -30.0f ? 0.0316227766 : dbToGain ((double) juce::jmin (db, 30.0f));
}

//==============================================================================
double CurveModule::cornerHz (float frequency, double sampleRate) noexcept
{
    // The upper bound stays just under half the sample rate, where the tangent used by the
    // first-order design grows without limit. At 48000 Hz it is 23520 Hz.
    return frequency < 10.0f ? 10.0 : juce::jmin ((double) frequency, 0.49 * sampleRate);
}

double CurveModule::bandQ (float q) noexcept
{
    // Maps the knob geometrically: 0 gives 0.025, 0.5 gives 0.025 * 40 = 1, and 1 gives 40.
    return 0.025 * std::pow (1600.0, (double) juce::jlimit (0.0f, 1.0f, q));
}

bool CurveModule::isDynamicShape (std::int32_t shape) noexcept
{
    // These are the shapes whose design uses the gain. For the others a moving gain would change
    // nothing, so `runBands` skips their detector.
    switch ((CurveShape) shape)
    {
        case CurveShape::bell:
        case CurveShape::lowShelf:
        case CurveShape::highShelf:
        case CurveShape::tiltShelf:
        case CurveShape::flatTilt:
            return true;
        default:
            return false;
    }
}

void CurveModule::designButterworth (int order, bool highPass, double f0, double sampleRate, double q, CurveCascade& out) noexcept
{
    out = CurveCascade {};
    if (order <= 0)
        return;

    const int pairs = order / 2;
    // Each pair of poles becomes one section with its own Q. For order 4 the Butterworth values
    // are 1.307 for k = 0 and 0.541 for k = 1; a band Q of 1 leaves them as they are.
    for (int k = 0; k < pairs; ++k)
    {
        // Only the first section follows the band's Q, which shapes the knee; the rest stay Butterworth.
        const double qk = 1.0 / (2.0 * std::sin ((2.0 * k + 1.0) * pi / (2.0 * order))) * (k == 0 ? q : 1.0);
        auto& section = out.sections[(size_t) out.count++];
        if (highPass)
            section.setHighPass (f0, qk, sampleRate);
        else
            section.setLowPass (f0, qk, sampleRate);
    }

    // An odd order leaves one real pole, built as a first-order section with its second-order
    // terms at 0. Order 1 has no pairs, so the band's Q has no effect on it.
    if (order % 2 == 1)
    {
        // The tangent prewarps the corner, so that the bilinear transform puts it exactly at `f0`.
        const double K = std::tan (pi * f0 / sampleRate);
        Section first;
        first.b0 = highPass ? 1.0 / (1.0 + K) : K / (1.0 + K);
        first.b1 = highPass ? -1.0 / (1.0 + K) : K / (1.0 + K);
        first.b2 = 0.0;
        first.a1 = (K - 1.0) / (1.0 + K);
        first.a2 = 0.0;
        out.sections[(size_t) out.count++] = first;
    }
}

void CurveModule::designBand (const CurveBandSettings& band, double fs, double extraGainDb, CurveCascade& out) noexcept
{
    // Starting from an empty cascade means that an inactive band or an unknown shape ends with a
    // count of 0, which `runBands` skips.
    out = CurveCascade {};
    if (! band.active)
        return;

    const double f0 = cornerHz (band.frequency, fs);
    const double Q = bandQ (band.q);
    // The limit applies to the sum of fixed and dynamic gain: 20 dB plus 15 dB gives 30 dB, not
    // 35.
    const double G = juce::jlimit (-30.0, 30.0, (double) band.gain + extraGainDb);
    // Shelves take a narrower range of Q than bells: a band Q of 1 gives 0.7071, and the extremes
    // are about 0.21 and 1.41.
    const double shelfQ = 0.7071 * juce::jlimit (0.3, 2.0, Q);
    // The shapes the cookbook sections do not cover are designed here from these.
    struct Trig
    {
        double c, s, alpha;
    };
    // A lambda, so that only the shapes that need these values pay for the sine and cosine.
    const auto trig = [&] {
        const double w0 = 2.0 * pi * f0 / fs;
        const double s = std::sin (w0);
        return Trig { std::cos (w0), s, s / (2.0 * Q) };
    };

    switch (band.shape)
    {
        case (int) CurveShape::bell:
            out.sections[0].setPeak (f0, Q, G, fs);
            out.count = 1;
            break;
        case (int) CurveShape::lowShelf:
            out.sections[0].setLowShelf (f0, shelfQ, G, fs);
            out.count = 1;
            break;
        case (int) CurveShape::highShelf:
            out.sections[0].setHighShelf (f0, shelfQ, G, fs);
            out.count = 1;
            break;
        // A low cut is a high-pass and a high cut a low-pass. The slope is clamped because it
        // indexes the table of orders.
        case (int) CurveShape::lowCut:
        case (int) CurveShape::highCut:
            designButterworth (curveSlopeOrders[(size_t) juce::jlimit (0, 10, (int) band.slope)],
                               band.shape == (int) CurveShape::lowCut, f0, fs, Q, out);
            break;
        case (int) CurveShape::notch:
        {
            // The numerator has its zeros on the unit circle at `f0`, which removes that frequency
            // completely; alpha sets the width.
            const auto t = trig();
            out.sections[0].set (1.0, -2.0 * t.c, 1.0, 1.0 + t.alpha, -2.0 * t.c, 1.0 - t.alpha);
            out.count = 1;
            break;
        }
        case (int) CurveShape::bandPass:
        {
            const auto t = trig();
            // The factor 0.71 lowers the effective Q and so widens the band. Using the same `a`
            // above and below keeps the peak at 0 dB.
            const double a = t.s / (2.0 * 0.71 * Q);
            out.sections[0].set (a, 0.0, -a, 1.0 + a, -2.0 * t.c, 1.0 - a);
            out.count = 1;
            break;
        }
        case (int) CurveShape::tiltShelf:
            // Two opposite shelves share one corner. With G = 6 the highs rise by 6 dB, the lows
            // fall by 6 dB, and at `f0` the two halves cancel.
            out.sections[0].setHighShelf (f0, 0.7071, G, fs);
            out.sections[1].setLowShelf (f0, 0.7071, -G, fs);
            out.count = 2;
            break;
        case (int) CurveShape::flatTilt:
            // The lower Q spreads the transition over a wider range, and each shelf gets 84 % of
            // the gain: 8.4 dB for G = 10.
            out.sections[0].setHighShelf (f0, 0.35, 0.84 * G, fs);
            out.sections[1].setLowShelf (f0, 0.35, -(0.84 * G), fs);
            out.count = 2;
            break;
        case (int) CurveShape::allPass:
        {
            const auto t = trig();
            // The numerator is the denominator in reverse order, so the magnitude is 1 at every
            // frequency and only the phase changes.
            out.sections[0].set (1.0 - t.alpha, -2.0 * t.c, 1.0 + t.alpha, 1.0 + t.alpha, -2.0 * t.c, 1.0 - t.alpha);
            out.count = 1;
            break;
        }
        default:
            break;
    }
}

//==============================================================================
void CurveModule::refreshBand (CurveBand& band) noexcept
{
    band.dirty = false;
    // With no range `updateDynamics` no longer runs, so a gain left from before would stay in the
    // design for good. It must be cleared before the cascades are designed.
    if (band.settings.dynamicRange == 0.0f)
    {
        band.envelope = { 0.0, 0.0 };
        band.dynamicGain = { 0.0, 0.0 };
    }

    designBand (band.settings, coreSampleRate, band.dynamicGain[0], band.cascadeA);
    band.designedGain[0] = band.dynamicGain[0];
    designBand (band.settings, coreSampleRate, band.dynamicGain[1], band.cascadeB);
    band.designedGain[1] = band.dynamicGain[1];

    // Band-pass with 0 dB peak; never so narrow that the detector rings.
    const double f0 = cornerHz (band.settings.frequency, coreSampleRate);
    const double qd = juce::jmax (bandQ (band.settings.q), 0.3);
    const double w = 2.0 * pi * f0 / coreSampleRate;
    const double alpha = std::sin (w) / (2.0 * qd);
    band.detector.set (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * std::cos (w), 1.0 - alpha);
}

void CurveModule::updateDynamics (CurveBand& band, const float* left, const float* right, int n) noexcept
{
    const auto& s = band.settings;
    // Attack runs geometrically from 0.1 to 100 ms and release from 10 ms to 10 s. An attack of 30
    // is about 0.8 ms, a release of 40 about 158 ms.
    const double attackMs = 0.1 * std::pow (1000.0, (double) juce::jlimit (0.0f, 100.0f, s.attack) / 100.0);
    const double releaseMs = 10.0 * std::pow (1000.0, (double) juce::jlimit (0.0f, 100.0f, s.release) / 100.0);
    const double wa = std::exp (-1.0 / (attackMs * 0.001 * coreSampleRate));
    const double wr = std::exp (-1.0 / (releaseMs * 0.001 * coreSampleRate));

    // An out-of-range mode counts as stereo, matching the default case in `filterBand`, so that
    // detection and filtering agree.
    const bool stereo = s.mode == (int) CurveMode::stereo || s.mode < 0 || s.mode > (int) CurveMode::side;
    const int detectors = stereo ? 2 : 1;

    for (int i = 0; i < n; ++i)
    {
        const double l = left[i], r = right[i];
        double in[2] = { l, r };
        // The detector listens to the same signal that `filterBand` will filter, as the earlier
        // bands left it.
        switch ((CurveMode) s.mode)
        {
            case CurveMode::right: in[0] = r; break;
            case CurveMode::mid: in[0] = 0.5 * (l + r); break;
            case CurveMode::side: in[0] = 0.5 * (l - r); break;
            case CurveMode::left:
            case CurveMode::stereo:
            default: break;
        }

        for (int d = 0; d < detectors; ++d)
        {
            const double y = std::abs (band.detector.process (in[d], band.detectorState[(size_t) d]));
            auto& e = band.envelope[(size_t) d];
            // A rising level uses the attack coefficient and a falling one the release.
            const double w = y > e ? wa : wr;
            e = e * w + (1.0 - w) * y;
        }
    }

    // A single detector drives both gains, so cascade B and the displayed gain follow it too.
    if (! stereo)
        band.envelope[1] = band.envelope[0];

    const double thresholdDb = (double) juce::jlimit (0.0f, 1.0f, s.threshold) * 60.0 - 60.0;
    for (size_t j = 0; j < 2; ++j)
    {
        // The floor keeps the logarithm finite in silence, which reads as -180 dB.
        const double level = 20.0 * std::log10 (juce::jmax (1.0e-9, 1.4142 * band.envelope[j]));
        const double over = juce::jmax (0.0, level - thresholdDb);
        // The gain approaches the range smoothly and cannot exceed it. At 12 dB over the threshold
        // tanh(1) is 0.76, so a range of -10 dB gives about -7.6 dB.
        band.dynamicGain[j] = (double) s.dynamicRange * std::tanh (over / 12.0);
    }

    // Redesigning costs a few transcendentals, so small movements keep the current cascade.
    if (std::abs (band.dynamicGain[0] - band.designedGain[0]) > 0.05)
    {
        designBand (s, coreSampleRate, band.dynamicGain[0], band.cascadeA);
        // Storing the gain used for the design lets slow drifts add up against it until they pass
        // 0.05 dB.
        band.designedGain[0] = band.dynamicGain[0];
    }
    if (std::abs (band.dynamicGain[1] - band.designedGain[1]) > 0.05)
    {
        designBand (s, coreSampleRate, band.dynamicGain[1], band.cascadeB);
        band.designedGain[1] = band.dynamicGain[1];
    }
}

// Single-signal modes use cascade A with state A and leave the other signal as it was. Only stereo
// needs the second cascade and state.
void CurveModule::filterBand (CurveBand& band, float* left, float* right, int n) noexcept
{
    switch ((CurveMode) band.settings.mode)
    {
        case CurveMode::left:
            for (int i = 0; i < n; ++i)
                left[i] = (float) runCascade (band.cascadeA, band.stateA, left[i]);
            break;
        case CurveMode::right:
            for (int i = 0; i < n; ++i)
                right[i] = (float) runCascade (band.cascadeA, band.stateA, right[i]);
            break;
        case CurveMode::mid:
            for (int i = 0; i < n; ++i)
            {
                const double m = runCascade (band.cascadeA, band.stateA, 0.5 * ((double) left[i] + right[i]));
                // The side must be taken before `left` and `right` are overwritten. With 1 and
                // 0.5, mid is 0.75 and side 0.25, and their sum and difference restore the inputs
                // if the filter is flat.
                const double sd = 0.5 * ((double) left[i] - right[i]);
                left[i] = (float) (m + sd);
                right[i] = (float) (m - sd);
            }
            break;
        case CurveMode::side:
            for (int i = 0; i < n; ++i)
            {
                const double sd = runCascade (band.cascadeA, band.stateA, 0.5 * ((double) left[i] - right[i]));
                const double m = 0.5 * ((double) left[i] + right[i]);
                left[i] = (float) (m + sd);
                right[i] = (float) (m - sd);
            }
            break;
        case CurveMode::stereo:
        default:
            for (int i = 0; i < n; ++i)
            {
                left[i] = (float) runCascade (band.cascadeA, band.stateA, left[i]);
                right[i] = (float) runCascade (band.cascadeB, band.stateB, right[i]);
            }
            break;
    }
}

void CurveModule::runBands (float* left, float* right, int n) noexcept
{
    for (auto& band : bands)
        if (band.dirty)
            refreshBand (band);

    // Dynamic gains are updated once per chunk, just before that chunk is filtered. Within a chunk
    // the bands run in order, so each one hears the result of those before it.
    for (int start = 0; start < n; start += chunkSize)
    {
        const int len = juce::jmin (chunkSize, n - start);
        for (auto& band : bands)
        {
            if (! band.settings.active || band.cascadeA.count < 1)
                continue;
            if (band.settings.dynamicRange != 0.0f && isDynamicShape (band.settings.shape))
                updateDynamics (band, left + start, right + start, len);
            filterBand (band, left + start, right + start, len);
        }
    }

    for (int i = 0; i < n; ++i)
    {
        // A one-pole glide per sample with a time constant of about 500 samples, roughly 10 ms at
        // 48000 Hz, avoids clicks when the output gain changes.
        smoothedOutputGain += (outputGainTarget - smoothedOutputGain) * 0.002;
        left[i] = (float) (left[i] * smoothedOutputGain);
        right[i] = (float) (right[i] * smoothedOutputGain);
    }

    for (auto& band : bands)
        band.flushTinyState();

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const auto& g = bands[b].dynamicGain;
        // Shows whichever channel's gain is further from 0, with its sign kept: -6 and 2 give -6.
        displayGains[b].store ((float) (std::abs (g[1]) < std::abs (g[0]) ? g[0] : g[1]), std::memory_order_relaxed);
    }
}

//==============================================================================
void CurveModule::writeRing (std::array<std::atomic<float>, ringSize>& ring, std::atomic<std::int32_t>& index,
                             const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const int channels = buffer.getNumChannels();
    if (channels < 1)
        return;

    // Wrapping by mask only works while `ringSize` is a power of two.
    int w = index.load (std::memory_order_relaxed) & (ringSize - 1);
    const float scale = 1.0f / (float) channels;
    if (channels == 2)
    {
        // The usual pair with its pointers held: the same sums, in the same order.
        const float* const l = buffer.getReadPointer (0);
        const float* const r = buffer.getReadPointer (1);
        for (int i = 0; i < n; ++i)
        {
            ring[(size_t) w].store (((0.0f + l[i]) + r[i]) * scale, std::memory_order_relaxed);
            w = (w + 1) & (ringSize - 1);
        }
        // The release store pairs with the acquire load in `readRing`, so a reader that sees this
        // index also sees the samples written before it.
        index.store (w, std::memory_order_release);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            sum += buffer.getReadPointer (ch)[i];
        ring[(size_t) w].store (sum * scale, std::memory_order_relaxed);
        w = (w + 1) & (ringSize - 1);
    }
    index.store (w, std::memory_order_release);
}

void CurveModule::readRing (bool postEqualiser, float* dest) const noexcept
{
    const auto& ring = postEqualiser ? postRing : preRing;
    // The index points at the next slot to be written, which holds the oldest sample, so the copy
    // runs from oldest to newest. `dest` must have room for `ringSize` values.
    const int w = (postEqualiser ? postIndex : preIndex).load (std::memory_order_acquire) & (ringSize - 1);
    for (int i = 0; i < ringSize; ++i)
        dest[i] = ring[(size_t) ((w + i) & (ringSize - 1))].load (std::memory_order_relaxed);
}

void CurveModule::updateMeters (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (buffer.getNumChannels() < 1)
        return;

    // Deriving the decay from the block length keeps the 50 ms time constant the same for any
    // block size: 480 samples at 48000 Hz give exp(-0.2), about 0.82.
    const float g = (float) std::exp (-n / (0.05 * moduleSampleRate));
    for (int side = 0; side < 2; ++side)
    {
        // With one channel both sides read channel 0.
        const int ch = juce::jmin (side, buffer.getNumChannels() - 1);
        const float* x = buffer.getReadPointer (ch);
        // Eight partial sums and peaks, so that the loop runs in vector registers.
        float sums[8] {}, peaks[8] {};
        int i = 0;
        for (; i + 8 <= n; i += 8)
            for (int lane = 0; lane < 8; ++lane)
            {
                sums[lane] += x[i + lane] * x[i + lane];
                peaks[lane] = std::max (peaks[lane], std::abs (x[i + lane]));
            }
        // Samples left over after the groups of eight go into lane 0.
        for (; i < n; ++i)
        {
            sums[0] += x[i] * x[i];
            peaks[0] = std::max (peaks[0], std::abs (x[i]));
        }
        const float sum = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
        float pk = 0.0f;
        for (const float p : peaks)
            pk = juce::jmax (pk, p);
        auto& ms = smoothedMeanSquare[(size_t) side];
        ms += (sum / (float) n - ms) * (1.0f - g);
        // The value is already a square, hence 10 rather than 20 times the logarithm.
        rmsDb[(size_t) side].store (ms > 1.0e-9f ? 10.0f * std::log10 (ms) : -90.0f, std::memory_order_relaxed);
        peakDb[(size_t) side].store (pk > 1.0e-5f ? 20.0f * std::log10 (pk) : -90.0f, std::memory_order_relaxed);
    }
}

void CurveModule::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    // Empty blocks must stop here, because `updateMeters` divides by the sample count.
    if (n < 1 || buffer.getNumChannels() < 1)
        return;

    writeRing (preRing, preIndex, buffer, n);

    if (buffer.getNumChannels() > 1)
    {
        runBands (buffer.getWritePointer (0), buffer.getWritePointer (1), n);
    }
    else
    {
        // A mono buffer runs as a pair of identical channels; the copy's result is dropped.
        float* mono = buffer.getWritePointer (0);
        // A block longer than announced in `prepare` is split so that each slice fits the scratch
        // buffer; filter states carry on between slices.
        for (int start = 0; start < n; start += maxBlockSize)
        {
            const int len = juce::jmin (maxBlockSize, n - start);
            std::copy (mono + start, mono + start + len, scratch.begin());
            runBands (mono + start, scratch.data(), len);
        }
    }

    writeRing (postRing, postIndex, buffer, n);
    updateMeters (buffer, n);
}

} // namespace zarvik::dsp
