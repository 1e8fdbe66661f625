/*
 * Runs one or two channels through an equaliser: an input high-pass, two low-frequency shelves, a
 * high bell and a high attenuation shelf, then a mild nonlinearity, two output filters and the
 * output gain. process works in runs of up to 16 samples; before each run the band parameters
 * glide towards their targets, and only bands that moved are redesigned. Two channels then go
 * through processPairs and one through a scalar loop with the same steps, both using the same
 * filter states.
 */
#include "dsp/hwcore/EqP1A.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zarvik::dsp::hwcore
{
namespace
{
constexpr double lowHz[] { 20.0, 30.0, 60.0, 100.0 };
constexpr double highHz[] { 3000.0, 4000.0, 5000.0, 8000.0, 10000.0, 12000.0, 16000.0 };
constexpr double attenHz[] { 5000.0, 10000.0, 20000.0 };

// The boost shelf sits above and the attenuation pole further above the selected frequency,
// so boost and attenuation together shape the low end instead of cancelling.
constexpr double lowBoostFactor = 1.8417;
// With 60 Hz selected, the boost shelf is designed at about 110.5 Hz and the attenuation pole at
// about 163.2 Hz.
constexpr double lowAttenFactor = 2.7192;


} // namespace

EqP1A::Targets EqP1A::targets() const noexcept
{
    Targets t {};
    t.lowBoostDb = 13.111f * std::pow (lowBoost / 10.0f, 1.1f);
    t.lowAttenDb = 17.5f * (lowAtten / 10.0f);
    // Frequencies and Q glide as logarithms, so equal steps are equal ratios: halfway from 60 to
    // 100 Hz is about 77.5 Hz.
    t.logLow = std::log (lowHz[std::clamp (lowFreq, 0, 3)]);
    t.highBoostDb = 16.0f * std::pow (highBoost / 10.0f, 1.1f);
    t.logHigh = std::log (highHz[std::clamp (highFreq, 0, 6)]);
    // Q falls geometrically from 1.1 at bandwidth 0 to 0.3 at 10; a bandwidth of 5 gives about
    // 0.574.
    t.logQ = std::log (1.1) + (bandwidth / 10.0) * (std::log (0.3) - std::log (1.1));
    t.highAttenDb = 16.0f * (highAtten / 10.0f);
    t.logAtten = std::log (attenHz[std::clamp (attenSel, 0, 2)]);
    t.eqAmount = eqIn ? 1.0 : 0.0;
    t.outGain = dbToGain (outputDb);
    return t;
}

void EqP1A::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const double fs = sampleRate;
    inHighPass.c = bilinearHighPass2 (twoPi * 5.0, 0.6, fs);
    outLowPass.c = matchAnalogBiquad (analogLowPass (twoPi * 50000.0, 0.6), twoPi * 12000.0, fs);
    outHighPass.c = bilinearHighPass1 (twoPi * 3.0, fs);
    // Glides step once per run, hence the 16 in the exponent for a 20 ms time constant;
    // smoothCoeff is applied at every sample.
    glideCoeff = 1.0 - std::exp (-16.0 / (0.020 * fs));
    smoothCoeff = 1.0 - std::exp (-1.0 / (0.010 * fs));
    reset();
}

void EqP1A::reset() noexcept
{
    for (auto* s : { &inHighPass, &lowBoostShelf, &lowAttenShelf, &highBell, &highAttenShelf, &outLowPass, &outHighPass })
        s->clear();

    const auto t = targets();
    lowBoostDb = t.lowBoostDb;
    lowAttenDb = t.lowAttenDb;
    logLow = t.logLow;
    highBoostDb = t.highBoostDb;
    logHigh = t.logHigh;
    logQ = t.logQ;
    highAttenDb = t.highAttenDb;
    logAtten = t.logAtten;
    eqAmount = t.eqAmount;
    outGain = t.outGain;

    // process redesigns a band only while it glides, so the snapped values need their designs made
    // here.
    designLow();
    designHighBell();
    designHighAtten();
}

//==============================================================================
void EqP1A::designLow() noexcept
{
    const double fL = std::exp (logLow);
    lowBoostShelf.c = bilinearLowShelf (twoPi * lowBoostFactor * fL, lowBoostDb, 0.8828, sampleRate);
    const double p = twoPi * lowAttenFactor * fL;
    lowAttenShelf.c = matchAnalogFirstOrder (1.0, p / dbToGain (lowAttenDb), p, sampleRate);
}

void EqP1A::designHighBell() noexcept
{
    const double w = twoPi * std::exp (logHigh);
    highBell.c = matchAnalogBiquad (analogBell (w, highBoostDb, std::exp (logQ)), w, sampleRate);
}

void EqP1A::designHighAtten() noexcept
{
    const double rootU = std::sqrt (dbToGain (highAttenDb));
    const double w0 = twoPi * std::exp (logAtten);
    // The two corners lie at equal ratios below and above the selected frequency: 16 dB at 10 kHz
    // puts them at about 3981 and 25119 Hz, 6.31 times apart. At 0 dB they coincide and cancel.
    const double p = w0 / rootU, z = w0 * rootU;
    highAttenShelf.c = matchAnalogFirstOrder (p / z, z, p, sampleRate);
}

// The caller must pass at most 16 samples, since anything past maxRun is left unprocessed, and
// both pointers must be valid.
void EqP1A::processPairs (const Targets& t, float* left, float* right, int start, int end) noexcept
{
    // The run goes through the path a stage at a time, so that the processor can overlap its
    // samples within each stage rather than wait on one sample's whole chain of sections.
    constexpr int maxRun = 16;
    const int count = std::min (end - start, maxRun);
    float* const l = left + start;
    float* const r = right + start;

    const double sc = smoothCoeff;
    double amounts[maxRun], gains[maxRun];
    for (int i = 0; i < count; ++i)
    {
        eqAmount += (t.eqAmount - eqAmount) * sc;
        outGain += (t.outGain - outGain) * sc;
        amounts[i] = eqAmount;
        gains[i] = outGain;
    }

    ChannelLanes q[maxRun];
    if (lowBoostDb == 0.0 && lowAttenDb == 0.0 && highBoostDb == 0.0 && highAttenDb == 0.0)
    {
        // Every band settled flat: each of its sections passes the signal as it is (to the
        // rounding), so only the input high-pass runs. Their states, which a flat section
        // leaves at rounding noise, start from zero when a band moves again.
        BiquadSectionLanes in (inHighPass);
        for (int i = 0; i < count; ++i)
        {
            const ChannelLanes a = in.process (ChannelLanes { (double) l[i], (double) r[i] });
            // For finite samples this is a itself, written like the other branch with e equal to
            // a.
            q[i] = a + (a - a) * amounts[i];
        }
        in.storeTo (inHighPass);
        for (auto* s : { &lowBoostShelf, &lowAttenShelf, &highBell, &highAttenShelf })
            s->clear();
    }
    else
    {
        BiquadSectionLanes in (inHighPass), lowBoost (lowBoostShelf), lowAtten (lowAttenShelf), bell (highBell), atten (highAttenShelf);
        for (int i = 0; i < count; ++i)
        {
            const ChannelLanes a = in.process (ChannelLanes { (double) l[i], (double) r[i] });
            ChannelLanes e = lowBoost.process (a);
            e = lowAtten.process (e);
            e = bell.process (e);
            e = atten.process (e);
            // The bands run even while eqAmount is 0, so their states are current when the
            // equaliser fades in.
            q[i] = a + (e - a) * amounts[i];
        }
        in.storeTo (inHighPass);
        lowBoost.storeTo (lowBoostShelf);
        lowAtten.storeTo (lowAttenShelf);
        bell.storeTo (highBell);
        atten.storeTo (highAttenShelf);
    }

    BiquadSectionLanes outLow (outLowPass), outHigh (outHighPass);
    const ChannelLanes low { -4.0, -4.0 }, high { 4.0, 4.0 };
    for (int i = 0; i < count; ++i)
    {
        // std::clamp lane by lane (a lane that is not a number stays so).
        const ChannelLanes c = q[i] < low ? low : (high < q[i] ? high : q[i]);
        // The square and cube terms bend the two polarities differently: 1 becomes 0.9972 and -1
        // becomes -1.0012. Clamping c bounds only the correction, which stays at 0.0832 from q = 4
        // upwards.
        const ChannelLanes y = q[i] - 0.002 * c * c - 0.0008 * c * c * c;
        // The high-pass comes after the curve, so it can remove the offset that the square term
        // adds.
        const ChannelLanes out = outHigh.process (outLow.process (y)) * gains[i];
        l[i] = (float) out[0];
        r[i] = (float) out[1];
    }
    outLow.storeTo (outLowPass);
    outHigh.storeTo (outHighPass);
}

void EqP1A::process (float* left, float* right, int numSamples) noexcept
{
    const auto t = targets();
    float* channels[2] { left, right };
    const int numChannels = right != nullptr ? 2 : 1;
    const double gc = glideCoeff, sc = smoothCoeff;

    for (int start = 0; start < numSamples; start += 16)
    {
        bool low = dsp::glideToward (lowBoostDb, t.lowBoostDb, gc);
        // The glide call stands left of the ||, so it runs even when low is already true; the
        // other way round, this parameter would wait until the one before it had settled.
        low = dsp::glideToward (lowAttenDb, t.lowAttenDb, gc) || low;
        low = dsp::glideToward (logLow, t.logLow, gc) || low;
        if (low)
            designLow();

        bool bell = dsp::glideToward (highBoostDb, t.highBoostDb, gc);
        bell = dsp::glideToward (logHigh, t.logHigh, gc) || bell;
        bell = dsp::glideToward (logQ, t.logQ, gc) || bell;
        if (bell)
            designHighBell();

        bool atten = dsp::glideToward (highAttenDb, t.highAttenDb, gc);
        atten = dsp::glideToward (logAtten, t.logAtten, gc) || atten;
        if (atten)
            designHighAtten();

        const int end = std::min (numSamples, start + 16);
        if (numChannels == 2)
        {
            processPairs (t, left, right, start, end);
            continue;
        }
        // A change to the signal path has to be made both here and in processPairs, or one and two
        // channels would sound different.
        for (int i = start; i < end; ++i)
        {
            eqAmount += (t.eqAmount - eqAmount) * sc;
            outGain += (t.outGain - outGain) * sc;

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const double a = inHighPass.process (channels[ch][i], ch);
                double e = lowBoostShelf.process (a, ch);
                e = lowAttenShelf.process (e, ch);
                e = highBell.process (e, ch);
                e = highAttenShelf.process (e, ch);
                const double q = a + (e - a) * eqAmount;

                const double c = std::clamp (q, -4.0, 4.0);
                const double y = q - 0.002 * c * c - 0.0008 * c * c * c;
                channels[ch][i] = (float) (outHighPass.process (outLowPass.process (y, ch), ch) * outGain);
            }
        }
    }

    // Clears tiny leftovers once per call, so decaying states do not linger in the slow denormal
    // range.
    for (auto* s : { &inHighPass, &lowBoostShelf, &lowAttenShelf, &highBell, &highAttenShelf, &outLowPass, &outHighPass })
        s->flushTiny();
}

} // namespace zarvik::dsp::hwcore
