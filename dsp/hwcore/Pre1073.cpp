#include "dsp/hwcore/Pre1073.h"

#include "dsp/hwcore/ImpulseDelay.h"
#include "dsp/DspMath.h"
#include "dsp/CpuFeatures.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace zarvik::dsp::hwcore
{
namespace
{
constexpr double hpfHz[] { 2.0, 50.0, 80.0, 160.0, 300.0 };
// The low band's corners are not the front-panel labels (35, 60, 110, 220 Hz).
constexpr double lowCornerHz[] { 100.0, 100.0, 150.0, 250.0, 400.0 };
constexpr double midCentreHz[] { 360.0, 360.0, 700.0, 1600.0, 3200.0, 4800.0, 7200.0 };

constexpr double driveScale = 9.9;
constexpr double asymmetry = 0.01256;
constexpr double highShelfHz = 8431.2;

// Polyphase half-band all-pass coefficients of the 2x up- and down-sampler.
constexpr double chainA[4] { 0.057517185398527224, 0.39220443470006888, 0.71391142835471411, 0.90427015367452224 };
constexpr double chainB[4] { 0.20593303150517961, 0.56933878325241982, 0.82295835650361238, 0.96945815393599677 };

template <typename Chain>
double runChain (Chain& s, const double (&coeffs)[4], double x) noexcept
{
    for (int k = 0; k < 4; ++k)
    {
        const double y = coeffs[k] * (x - s.y1[k]) + s.x1[k];
        s.x1[k] = x;
        s.y1[k] = y;
        x = y;
    }
    return x;
}

template <typename Chain>
void flushChain (Chain& s) noexcept
{
    for (int k = 0; k < 4; ++k)
    {
        if (std::abs (s.x1[k]) < 1.0e-30) s.x1[k] = 0.0;
        if (std::abs (s.y1[k]) < 1.0e-30) s.y1[k] = 0.0;
    }
}

//==============================================================================
// The stereo path runs both channels side by side in the two lanes of one vector: every lane
// does exactly the arithmetic of the one-channel path, so the output is the same to the bit.
using Lanes = ChannelLanes;

Lanes sqrtLanes (Lanes v) noexcept
{
#if defined(__SSE2__)
    return (Lanes) _mm_sqrt_pd ((__m128d) v);
#else
    return Lanes { std::sqrt (v[0]), std::sqrt (v[1]) };
#endif
}

bool anyAbove (Lanes v, double limit) noexcept
{
#if defined(__SSE2__)
    return _mm_movemask_pd (_mm_cmpgt_pd ((__m128d) v, _mm_set1_pd (limit))) != 0;
#else
    return v[0] > limit || v[1] > limit;
#endif
}

/** The saturator's curve for levels already less their bias. */
Lanes saturatorCurve (Lanes u) noexcept
{
    const Lanes u2 = u * u;
    Lanes y = u / sqrtLanes (sqrtLanes (1.0 + u2 * u2));
    y -= asymmetry * y * y;
    return y * driveScale;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
/** The same curve four levels at a time. There is no fused multiply-add here, so each lane
    gives the bits of the two-lane form. */
__attribute__ ((target ("avx2"))) void saturateQuads (Lanes* v, int pairs) noexcept
{
    using Quad = double __attribute__ ((vector_size (32)));
    int i = 0;
    for (; i + 2 <= pairs; i += 2)
    {
        Quad u;
        std::memcpy (&u, v + i, sizeof (u));
        const Quad u2 = u * u;
        Quad y = u / (Quad) _mm256_sqrt_pd (_mm256_sqrt_pd ((__m256d) (1.0 + u2 * u2)));
        y -= asymmetry * y * y;
        y *= driveScale;
        std::memcpy (v + i, &y, sizeof (y));
    }
    for (; i < pairs; ++i)
        v[i] = saturatorCurve (v[i]);
}

const bool saturatorHasAvx2 = cpuHasAvx2 (false);
#endif

/** The saturator's curve over `pairs` two-lane levels in place. */
void saturateRun (Lanes* v, int pairs) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (saturatorHasAvx2)
    {
        saturateQuads (v, pairs);
        return;
    }
#endif
    for (int i = 0; i < pairs; ++i)
        v[i] = saturatorCurve (v[i]);
}

template <typename Chain>
struct ChainLanes
{
    Lanes x1[4], y1[4];

    explicit ChainLanes (const Chain (&pair)[2]) noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            x1[k] = Lanes { pair[0].x1[k], pair[1].x1[k] };
            y1[k] = Lanes { pair[0].y1[k], pair[1].y1[k] };
        }
    }

    Lanes process (const double (&coeffs)[4], Lanes x) noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            const Lanes y = coeffs[k] * (x - y1[k]) + x1[k];
            x1[k] = x;
            y1[k] = y;
            x = y;
        }
        return x;
    }

    void storeTo (Chain (&pair)[2]) const noexcept
    {
        for (int k = 0; k < 4; ++k)
            for (int ch = 0; ch < 2; ++ch)
            {
                pair[ch].x1[k] = x1[k][ch];
                pair[ch].y1[k] = y1[k][ch];
            }
    }
};

} // namespace

Pre1073::Pre1073()
    : logHpf (std::log (hpfHz[0])), logLow (std::log (lowCornerHz[1])), logMid (std::log (midCentreHz[1]))
{
}

double Pre1073::inputGainTarget() const noexcept
{
    if (gain <= 0)
        return 0.0;
    // Line positions 1..7 span -10..+20 dB; microphone positions 8..20 span +20..+80 dB
    // less the -30 dB microphone level.
    const double stepDb = gain <= 7 ? 5.0 * gain - 15.0 : 5.0 * gain - 20.0 - 30.0;
    return dbToGain (inputDb + stepDb - (pad ? 20.0 : 0.0));
}

Pre1073::Targets Pre1073::targets() const noexcept
{
    Targets t {};
    t.inGain = inputGainTarget();
    t.outGain = dbToGain (outputDb);
    t.faderGain = fader <= -59.9f ? 0.0 : dbToGain (fader);
    t.polarity = phase ? -1.0 : 1.0;
    t.eqAmount = eql ? 1.0 : 0.0;
    t.logHpf = std::log (hpfHz[std::clamp (hpf, 0, 4)]);
    t.logLow = lowFreq > 0 ? std::log (lowCornerHz[std::clamp (lowFreq, 0, 4)]) : logLow;
    t.lowDb = lowFreq > 0 ? lowGain * 14.0 : 0.0;
    t.logMid = midFreq > 0 ? std::log (midCentreHz[std::clamp (midFreq, 0, 6)]) : logMid;
    t.midDb = midFreq > 0 ? midGain * 18.5 : 0.0;
    t.highDb = hf >= 0.0f ? hf * 19.418 : hf * 25.31;
    t.micDb = micZLo && gain > 7 ? 1.2 : 0.0;
    return t;
}

//==============================================================================
void Pre1073::prepare (double newSampleRate) noexcept
{
    designFixedSections (newSampleRate);
    latencySamples = measureLatency (sampleRate);
    reset();
}

double Pre1073::measureLatency (double rate) noexcept
{
    // A fresh unit at its neutral settings: the equaliser and the switches do not count, and a
    // quiet impulse keeps the saturator linear.
    Pre1073 probe;
    probe.designFixedSections (rate);
    probe.reset();
    std::array<float, 256> response {};
    response[0] = 0.01f;
    probe.process (response.data(), nullptr, (int) response.size());
    return impulseDelay (response.data(), (int) response.size());
}

void Pre1073::designFixedSections (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const double fs = sampleRate;

    inShelf.c = bilinearLowShelf (twoPi * 60.0, 0.6, 0.6, fs);
    const double wp = twoPi * 4161.0;
    presence.c = matchAnalogBiquad (analogBell (wp, 0.4062, 0.5), wp, fs);
    outLowPass.c = matchAnalogBiquad (analogLowPass (twoPi * 28888.0, 0.5), twoPi * 16000.0, fs);
    dcBlock.c = bilinearHighPass1 (twoPi * 4.0, fs);

    biasAttack = 1.0 - std::exp (-1.0 / (0.007 * 2.0 * fs));
    biasLeak = 1.0 - std::exp (-1.0 / (0.050 * 2.0 * fs));
    glideCoeff = 1.0 - std::exp (-16.0 / (0.020 * fs));
    smoothCoeff = 1.0 - std::exp (-1.0 / (0.010 * fs));
    outputTrim = dbToGain (0.3273);
}

void Pre1073::reset() noexcept
{
    for (auto* s : { &micShelf, &inShelf, &presence, &dcBlock, &hp1, &hp2, &lowShelf, &midBell, &highShelf, &outLowPass })
        s->clear();
    for (int ch = 0; ch < 2; ++ch)
    {
        upA[ch] = upB[ch] = downA[ch] = downB[ch] = {};
        bias[ch] = 0.0;
    }

    const auto t = targets();
    inGain = t.inGain;
    outGain = t.outGain;
    faderGain = t.faderGain;
    polarity = t.polarity;
    eqAmount = t.eqAmount;
    logHpf = t.logHpf;
    logLow = t.logLow;
    lowDb = t.lowDb;
    logMid = t.logMid;
    midDb = t.midDb;
    highDb = t.highDb;
    micDb = t.micDb;

    designHighPass();
    designLowShelf();
    designMidBell();
    designHighShelf();
    designMicShelf();
}

//==============================================================================
void Pre1073::designHighPass() noexcept
{
    const double w = twoPi * std::exp (logHpf);
    const double K = w / std::tan (w / (2.0 * sampleRate));
    const double l = 0.117605 * w, h = 1.37117 * w;
    hp1.c = { (l + K) / (h + K), (l - K) / (h + K), 0.0, (h - K) / (h + K), 0.0 };
    hp2.c = bilinearHighPass2 (1.09533 * w, 1.34426, sampleRate);
}

void Pre1073::designLowShelf() noexcept
{
    lowShelf.c = matchFirstOrderLowShelf (dbToGain (lowDb), twoPi * std::exp (logLow), sampleRate);
}

void Pre1073::designMidBell() noexcept
{
    const double w = twoPi * std::exp (logMid);
    midBell.c = matchAnalogBiquad (analogBell (w, midDb, 0.5222), w, sampleRate);
}

void Pre1073::designHighShelf() noexcept
{
    const double w = twoPi * highShelfHz;
    highShelf.c = matchAnalogBiquad (analogHighShelf (w, highDb, 0.7071), 0.55 * w, sampleRate);
}

void Pre1073::designMicShelf() noexcept
{
    micShelf.c = matchFirstOrderLowShelf (std::max (1.0, dbToGain (micDb)), twoPi * 150.0, sampleRate);
}

void Pre1073::glideStep (const Targets& t) noexcept
{
    const double c = glideCoeff;
    if (dsp::glideToward (logHpf, t.logHpf, c))
        designHighPass();

    bool low = false;
    if (lowFreq > 0)
        low = dsp::glideToward (logLow, t.logLow, c);
    low = dsp::glideToward (lowDb, t.lowDb, c) || low;
    if (low)
        designLowShelf();

    bool mid = false;
    if (midFreq > 0)
        mid = dsp::glideToward (logMid, t.logMid, c);
    mid = dsp::glideToward (midDb, t.midDb, c) || mid;
    if (mid)
        designMidBell();

    if (dsp::glideToward (highDb, t.highDb, c))
        designHighShelf();
    if (dsp::glideToward (micDb, t.micDb, c))
        designMicShelf();
}

double Pre1073::saturate (double sample, double& b) const noexcept
{
    const double u = sample - b;
    if (u > 1.0)
        b += (u - 1.0) * biasAttack;
    b *= 1.0 - biasLeak;
    const double u2 = u * u;
    double y = u / std::sqrt (std::sqrt (1.0 + u2 * u2));
    y -= asymmetry * y * y;
    return y * driveScale;
}

//==============================================================================
void Pre1073::process (float* left, float* right, int numSamples) noexcept
{
    const auto t = targets();
    if (right != nullptr)
    {
        processStereo (t, left, right, numSamples);
        return;
    }
    float* channels[2] { left, right };
    const int numChannels = 1;

    for (int start = 0; start < numSamples; start += 16)
    {
        glideStep (t);
        const int end = std::min (numSamples, start + 16);
        for (int i = start; i < end; ++i)
        {
            const double m = smoothGains (t);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                double x = channels[ch][i];
                x = presence.process (inShelf.process (micShelf.process (x, ch), ch), ch);
                x = x * inGain / driveScale;

                const double first = saturate (runChain (upA[ch], chainA, x), bias[ch]);
                const double second = saturate (runChain (upB[ch], chainB, x), bias[ch]);
                x = 0.5 * (runChain (downA[ch], chainA, second) + runChain (downB[ch], chainB, first));

                const double p = hp2.process (hp1.process (dcBlock.process (x, ch), ch), ch);
                const double q = highShelf.process (midBell.process (lowShelf.process (p, ch), ch), ch);
                const double e = p + (q - p) * eqAmount;
                channels[ch][i] = (float) (outLowPass.process (e, ch) * m);
            }
        }
    }

    flushState();
}

void Pre1073::processStereo (const Targets& t, float* left, float* right, int numSamples) noexcept
{
    // Each run of up to 16 samples goes through the path a stage at a time rather than a sample
    // at a time: one sample's trip through the whole path is a long chain of dependent steps,
    // while each stage only waits on its own previous sample, so the processor can overlap the
    // samples of a run within a stage. Every value is worked out exactly as before.
    constexpr int run = 16;
    const double keep = 1.0 - biasLeak;

    for (int start = 0; start < numSamples; start += run)
    {
        glideStep (t);
        const int count = std::min (numSamples - start, run);
        float* const l = left + start;
        float* const r = right + start;

        double outGains[run], inGains[run], eqAmounts[run];
        for (int i = 0; i < count; ++i)
        {
            outGains[i] = smoothGains (t);
            inGains[i] = inGain;
            eqAmounts[i] = eqAmount;
        }

        // The input colouring, scaled into the saturator.
        Lanes x[run];
        if (micDb == 0.0)
        {
            // The microphone shelf settled flat (a unity shelf) is left out, its state cleared.
            BiquadSectionLanes in (inShelf), pres (presence);
            for (int i = 0; i < count; ++i)
            {
                const Lanes v = pres.process (in.process (Lanes { (double) l[i], (double) r[i] }));
                x[i] = v * inGains[i] / driveScale;
            }
            in.storeTo (inShelf);
            pres.storeTo (presence);
            micShelf.clear();
        }
        else
        {
            BiquadSectionLanes mic (micShelf), in (inShelf), pres (presence);
            for (int i = 0; i < count; ++i)
            {
                const Lanes v = pres.process (in.process (mic.process (Lanes { (double) l[i], (double) r[i] })));
                x[i] = v * inGains[i] / driveScale;
            }
            mic.storeTo (micShelf);
            in.storeTo (inShelf);
            pres.storeTo (presence);
        }

        // Up to twice the rate: the two polyphase branches, then the peak-following bias of
        // the saturator, which the second branch sees after the first has moved it.
        Lanes ups[run][2];
        {
            ChainLanes<AllpassChain> ua (upA), ub (upB);
            for (int i = 0; i < count; ++i)
            {
                ups[i][0] = ua.process (chainA, x[i]);
                ups[i][1] = ub.process (chainB, x[i]);
            }
            ua.storeTo (upA);
            ub.storeTo (upB);
        }
        {
            Lanes b { bias[0], bias[1] };
            for (int i = 0; i < count; ++i)
                for (auto& u : ups[i])
                {
                    u -= b;
                    // The bias only climbs while the drive is over the top, which most samples
                    // are not: the test lets the usual case skip the climb.
                    if (anyAbove (u, 1.0))
                        b = u > 1.0 ? b + (u - 1.0) * biasAttack : b;
                    b *= keep;
                }
            bias[0] = b[0];
            bias[1] = b[1];
        }
        saturateRun (&ups[0][0], 2 * count);

        // Back down, then the high-pass, the equaliser and the output stage.
        {
            ChainLanes<AllpassChain> da (downA), db (downB);
            for (int i = 0; i < count; ++i)
                x[i] = 0.5 * (da.process (chainA, ups[i][1]) + db.process (chainB, ups[i][0]));
            da.storeTo (downA);
            db.storeTo (downB);
        }
        {
            BiquadSectionLanes dc (dcBlock), h1 (hp1), h2 (hp2);
            for (int i = 0; i < count; ++i)
                x[i] = h2.process (h1.process (dc.process (x[i])));
            dc.storeTo (dcBlock);
            h1.storeTo (hp1);
            h2.storeTo (hp2);
        }
        if (lowDb == 0.0 && midDb == 0.0 && highDb == 0.0)
        {
            // All three bands settled flat: their sections pass the signal as it is (to the
            // rounding) and are left out; their states, which a flat section leaves at rounding
            // noise, start from zero when a band moves again.
            BiquadSectionLanes out (outLowPass);
            for (int i = 0; i < count; ++i)
            {
                const Lanes p = x[i];
                const Lanes e = p + (p - p) * eqAmounts[i];
                const Lanes y = out.process (e) * outGains[i];
                l[i] = (float) y[0];
                r[i] = (float) y[1];
            }
            out.storeTo (outLowPass);
            for (auto* s : { &lowShelf, &midBell, &highShelf })
                s->clear();
        }
        else
        {
            BiquadSectionLanes low (lowShelf), mid (midBell), high (highShelf), out (outLowPass);
            for (int i = 0; i < count; ++i)
            {
                const Lanes p = x[i];
                const Lanes q = high.process (mid.process (low.process (p)));
                const Lanes e = p + (q - p) * eqAmounts[i];
                const Lanes y = out.process (e) * outGains[i];
                l[i] = (float) y[0];
                r[i] = (float) y[1];
            }
            low.storeTo (lowShelf);
            mid.storeTo (midBell);
            high.storeTo (highShelf);
            out.storeTo (outLowPass);
        }
    }

    flushState();
}

void Pre1073::flushState() noexcept
{
    for (auto* s : { &micShelf, &inShelf, &presence, &dcBlock, &hp1, &hp2, &lowShelf, &midBell, &highShelf, &outLowPass })
        s->flushTiny();
    for (int ch = 0; ch < 2; ++ch)
    {
        flushChain (upA[ch]);
        flushChain (upB[ch]);
        flushChain (downA[ch]);
        flushChain (downB[ch]);
        if (std::abs (bias[ch]) < 1.0e-30)
            bias[ch] = 0.0;
    }
}

} // namespace zarvik::dsp::hwcore
