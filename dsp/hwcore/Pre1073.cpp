#include "dsp/hwcore/Pre1073.h"

#include "dsp/hwcore/ImpulseDelay.h"
#include "dsp/DspMath.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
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

template <typename Lanes>
Lanes Pre1073::saturateLanes (Lanes sample, Lanes& b) const noexcept
{
    const Lanes u = sample - b;
    b = u > 1.0 ? b + (u - 1.0) * biasAttack : b;
    b *= 1.0 - biasLeak;
    const Lanes u2 = u * u;
    Lanes y = u / sqrtLanes (sqrtLanes (1.0 + u2 * u2));
    y -= asymmetry * y * y;
    return y * driveScale;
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
    for (int start = 0; start < numSamples; start += 16)
    {
        glideStep (t);
        const int end = std::min (numSamples, start + 16);

        BiquadSectionLanes mic (micShelf), in (inShelf), pres (presence), dc (dcBlock), h1 (hp1), h2 (hp2);
        BiquadSectionLanes low (lowShelf), mid (midBell), high (highShelf), out (outLowPass);
        ChainLanes<AllpassChain> ua (upA), ub (upB), da (downA), db (downB);
        Lanes b { bias[0], bias[1] };

        for (int i = start; i < end; ++i)
        {
            const double m = smoothGains (t);

            Lanes x { (double) left[i], (double) right[i] };
            x = pres.process (in.process (mic.process (x)));
            x = x * inGain / driveScale;

            const Lanes first = saturateLanes (ua.process (chainA, x), b);
            const Lanes second = saturateLanes (ub.process (chainB, x), b);
            x = 0.5 * (da.process (chainA, second) + db.process (chainB, first));

            const Lanes p = h2.process (h1.process (dc.process (x)));
            const Lanes q = high.process (mid.process (low.process (p)));
            const Lanes e = p + (q - p) * eqAmount;
            const Lanes y = out.process (e) * m;
            left[i] = (float) y[0];
            right[i] = (float) y[1];
        }

        mic.storeTo (micShelf);
        in.storeTo (inShelf);
        pres.storeTo (presence);
        dc.storeTo (dcBlock);
        h1.storeTo (hp1);
        h2.storeTo (hp2);
        low.storeTo (lowShelf);
        mid.storeTo (midBell);
        high.storeTo (highShelf);
        out.storeTo (outLowPass);
        ua.storeTo (upA);
        ub.storeTo (upB);
        da.storeTo (downA);
        db.storeTo (downB);
        bias[0] = b[0];
        bias[1] = b[1];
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
