/*
 * Measures a reverb from its output and from the values it reports: line lengths, pre-delay, dry
 * and wet ends, decay per band and behaviour on bad samples or a program change. A test gets a
 * prepared instance from makeReverb, writes its public control fields, calls reset() and then
 * sends a buffer through run, which overwrites it in place. Decay is read from impulse responses
 * by backward energy integration, either over the full band or after a band-pass. The program
 * change test is the exception to the order, as it switches the field between two runs without a
 * reset.
 */
#include "dsp/hwcore/Reverb224.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace reverb224_test
{

using zarvik::dsp::hwcore::Reverb224;
using namespace zarvik::test;

namespace
{
constexpr double rate = 48000.0;

// Processes in place in blocks of at most 512. A buffer of 9600 samples gives 18 full blocks and
// one of 384. With a single channel the right pointer is null.
void run (Reverb224& r, juce::AudioBuffer<float>& b)
{
    for (int start = 0; start < b.getNumSamples(); start += 512)
        r.processBlock (b.getWritePointer (0, start), b.getNumChannels() > 1 ? b.getWritePointer (1, start) : nullptr,
                        juce::jmin (512, b.getNumSamples() - start));
}

std::unique_ptr<Reverb224> makeReverb (double sampleRate = rate)
{
    auto r = std::make_unique<Reverb224>();
    r->prepare (sampleRate);
    return r;
}

/** Time for the backward-integrated energy to fall from -5 dB to -25 dB, times three. */
double rt60Of (const juce::AudioBuffer<float>& b, double sampleRate)
{
    // The extra zero element lets the last sample read index i + 1 without a special case.
    std::vector<double> remaining ((size_t) b.getNumSamples() + 1, 0.0);
    for (int i = b.getNumSamples() - 1; i >= 0; --i)
        remaining[(size_t) i] = remaining[(size_t) i + 1] + std::pow (b.getSample (0, i), 2.0) + std::pow (b.getSample (1, i), 2.0);
    int t5 = -1, t25 = -1;
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        // The tiny constant keeps the logarithm finite where no energy remains. In a wholly silent
        // buffer the ratio is 0/0, no mark is ever set and the result is 0.
        const double db = 10.0 * std::log10 (remaining[(size_t) i] / remaining[0] + 1.0e-300);
        if (t5 < 0 && db <= -5.0)
            t5 = i;
        if (t25 < 0 && db <= -25.0)
            t25 = i;
    }
    // The span covers 20 dB, hence the factor of three for 60 dB. Marks at samples 4800 and 24000
    // at 48 kHz give 3 * 19200 / 48000 = 1.2 s.
    return 3.0 * (t25 - t5) / sampleRate;
}
} // namespace

TEST (Reverb224, PrimeLineLengthsPerRate)
{
    // Expected lengths for line groups 0 and 2. Lengths follow the sample rate but remain prime:
    // 1427 scaled by 44.1/48 is about 1311, and the 44.1 kHz line uses 1307.
    const int p0at48[8] { 1427, 1783, 1973, 2099, 2557, 2879, 3251, 3413 };
    const int p2at48[8] { 1847, 2311, 2557, 2729, 3329, 3739, 4229, 4451 };
    const int p0at44[8] { 1307, 1637, 1811, 1931, 2351, 2647, 2999, 3137 };
    auto r48 = makeReverb (48000.0);
    auto r44 = makeReverb (44100.0);
    for (int l = 0; l < 8; ++l)
    {
        EXPECT_EQ (r48->getLineLength (0, l), p0at48[l]) << l;
        EXPECT_EQ (r48->getLineLength (2, l), p2at48[l]) << l;
        EXPECT_EQ (r44->getLineLength (0, l), p0at44[l]) << l;
    }
}

TEST (Reverb224, PredelaySteps)
{
    // The knob picks fixed steps instead of moving continuously: 0 and 0.05 share 470 samples
    // (about 9.8 ms), 0.1 gives 1680 (35 ms), and 0.5 and 1 share 6432 (134 ms).
    EXPECT_EQ (Reverb224::steppedPredelaySamples (0.0f, rate), 470);
    EXPECT_EQ (Reverb224::steppedPredelaySamples (0.05f, rate), 470);
    EXPECT_EQ (Reverb224::steppedPredelaySamples (0.1f, rate), 1680);
    EXPECT_EQ (Reverb224::steppedPredelaySamples (0.5f, rate), 6432);
    EXPECT_EQ (Reverb224::steppedPredelaySamples (1.0f, rate), 6432);

    // Measured: moving from the first to the last step shifts the whole wet signal by the difference.
    const auto wet = [] (float predelay)
    {
        auto r = makeReverb();
        r->mix = 1.0f;
        r->predelay = predelay;
        r->reset();
        auto b = makeImpulse (24000, 0);
        run (*r, b);
        return b;
    };
    // Comparing two wet responses cancels any delay the network itself adds, which leaves 6432 -
    // 470 = 5962 samples.
    EXPECT_EQ (estimateLatency (wet (0.0f), wet (0.5f), 0, 8000), 6432 - 470);
}

TEST (Reverb224, MixEnds)
{
    auto dry = makeReverb();
    dry->mix = 0.0f;
    dry->reset();
    auto in = makeVocalLike (rate, 9600);
    // One NaN and one sample beyond the 1.0e6 limit, placed in different channels, to show that
    // both are replaced even with the mix fully dry.
    in.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    in.setSample (1, 200, 2.0e6f);
    auto out = in;
    run (*dry, out);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const float x = in.getSample (ch, i);
            // A comparison with NaN is false, so this one condition expects 0 both for the NaN and
            // for the oversized sample, and the exact input everywhere else.
            ASSERT_EQ (out.getSample (ch, i), std::abs (x) < 1.0e6f ? x : 0.0f) << ch << " " << i;
        }

    auto wetOnly = makeReverb();
    wetOnly->mix = 1.0f;
    wetOnly->reset();
    auto impulse = makeImpulse (9600, 0);
    run (*wetOnly, impulse);
    EXPECT_EQ (peak (impulse, 0, 0, 400), 0.0f); // nothing before the 9.8 ms pre-delay
    EXPECT_GT (rms (impulse, 0, 600, 4000), 0.0f);
}

TEST (Reverb224, NaNInputDoesNotPoisonTheTail)
{
    auto r = makeReverb();
    r->mix = 0.5f;
    r->reset();
    auto b = makeVocalLike (rate, 48000);
    // The step 977 is odd, so the index alternates between even and odd and the NaNs fall on both
    // channels in turn: 1000 on the left, 1977 on the right.
    for (int i = 1000; i < 48000; i += 977)
        b.setSample (i % 2, i, std::numeric_limits<float>::quiet_NaN());
    run (*r, b);
    EXPECT_TRUE (allFinite (b));
    juce::AudioBuffer<float> tail (2, 24000);
    tail.clear();
    run (*r, tail);
    EXPECT_TRUE (allFinite (tail));
    // Finite output alone could also come from a network that was wiped to silence. The tail must
    // still carry energy after the bad samples.
    EXPECT_GT (rms (tail, 0, 0, 4800), 0.0f);
}

TEST (Reverb224, BassCutAndDepth)
{
    auto r = makeReverb();
    r->bass = 0.5f;
    r->reset();
    // The bass cut state is read after an explicit updateControls(), since no audio is processed
    // here.
    r->updateControls();
    EXPECT_FALSE (r->isBassCutOn());
    r->bass = 0.0f;
    r->reset();
    r->updateControls();
    EXPECT_TRUE (r->isBassCutOn());
    EXPECT_NEAR (r->getBassCutHz(), 600.0f, 0.01f);

    r->depth = 1.0f;
    r->reset();
    // Full depth removes the early reflections, which is why the decay tests set depth to 1: only
    // the late tail is then measured.
    EXPECT_EQ (r->getEarlyLevel(), 0.0f);
    r->depth = 0.0f;
    r->reset();
    EXPECT_NEAR (r->getEarlyLevel(), 1.13f, 1.0e-6f);
}

TEST (Reverb224, MidKnobStretchesTheDecay)
{
    // The mid knob stretches the decay: 0 gives about 0.6 s, 1 about 4.5 s of nominal decay.
    const auto rtAtMid = [] (float mid)
    {
        auto r = makeReverb();
        r->mid = mid;
        r->mix = 1.0f;
        r->depth = 1.0f;
        r->reset();
        juce::AudioBuffer<float> b (2, (int) (rate * 6.0));
        b.clear();
        b.setSample (0, 0, 1.0f);
        b.setSample (1, 0, 1.0f);
        run (*r, b);
        return rt60Of (b, rate);
    };
    // Ratios between knob positions are checked here, not absolute times, so the test holds the
    // direction and rough strength of the control.
    EXPECT_LT (rtAtMid (0.0f), 0.5 * rtAtMid (0.5f));
    EXPECT_GT (rtAtMid (1.0f), 1.5 * rtAtMid (0.5f));
}

TEST (Reverb224, EveryBandOfEveryProgramDecaysInItsTableTime)
{
    // Bass, mid and treble times of the program table, and each program's treble split; with
    // every knob centred the crossover sits at 600 Hz. Each band is measured in its middle:
    // a quarter of the crossover, between crossover and split, and twice the split.
    const double bass[8] { 3.3459, 2.7251, 3.6367, 3.4585, 2.8564, 3.5027, 4.4762, 2.647 };
    const double mid[8] { 2.3185, 1.9862, 2.3022, 1.8479, 1.8452, 2.0659, 2.0823, 1.7885 };
    const double treble[8] { 1.5772, 1.5681, 1.5965, 1.5405, 1.4216, 1.4867, 1.2021, 1.2724 };
    const double split[8] { 3000, 3600, 2800, 3000, 3800, 2900, 2400, 3400 };

    // T30 of one band: the backward-integrated energy of the band-passed response from -5 to
    // -35 dB, times two.
    const auto bandDecay = [] (const juce::AudioBuffer<float>& b, double hz)
    {
        // Coefficients of a band-pass with unity gain at its centre and a Q of 1.41.
        const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate, alpha = std::sin (w) / (2.0 * 1.41), a0 = 1.0 + alpha;
        std::vector<double> energy ((size_t) b.getNumSamples() + 1, 0.0);
        for (int ch = 0; ch < 2; ++ch)
        {
            // Filter memory starts at zero for each channel, so nothing of the left channel rings
            // into the right one.
            double s[2][2] {};
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                double x = b.getSample (ch, i);
                for (auto& st : s) // two band-pass sections
                {
                    const double y = alpha / a0 * x + st[0];
                    // The band-pass has no x[n-1] term, so this state takes only the feedback from
                    // y and the second state.
                    st[0] = 2.0 * std::cos (w) / a0 * y + st[1];
                    st[1] = -alpha / a0 * x - (1.0 - alpha) / a0 * y;
                    x = y;
                }
                energy[(size_t) i] += x * x;
            }
        }
        // Turns the energy per sample into the energy still to come, in place. It must run
        // backwards, because each entry needs the finished sum of the one after it.
        for (int i = b.getNumSamples() - 1; i >= 0; --i)
            energy[(size_t) i] += energy[(size_t) i + 1];
        int t5 = -1, t35 = -1;
        for (int i = 0; i < b.getNumSamples() && t35 < 0; ++i)
        {
            const double db = 10.0 * std::log10 (energy[(size_t) i] / energy[0] + 1.0e-300);
            if (t5 < 0 && db <= -5.0)
                t5 = i;
            if (db <= -35.0)
                t35 = i;
        }
        // 30 dB doubled gives 60 dB. If the band never fell by 35 dB, t35 would stay at -1 and the
        // result would be zero or negative, which cannot match a table time.
        return 2.0 * (t35 - t5) / rate;
    };

    for (int p = 0; p < 8; ++p)
    {
        auto r = makeReverb();
        r->program = p;
        r->mix = 1.0f;
        r->depth = 1.0f; // leave out the early reflections
        r->reset();
        // Six seconds is enough for the longest table time: at 4.4762 s per 60 dB, the -35 dB mark
        // comes after about 2.6 s.
        juce::AudioBuffer<float> b (2, (int) (rate * 6.0));
        b.clear();
        b.setSample (0, 0, 1.0f);
        b.setSample (1, 0, 1.0f);
        run (*r, b);
        ASSERT_TRUE (allFinite (b));
        EXPECT_NEAR (bandDecay (b, 150.0), bass[p], 0.05 * bass[p]) << "program " << p << " bass";
        // The geometric mean lies midway between crossover and split on a logarithmic scale: for
        // program 0, sqrt(600 * 3000) is about 1342 Hz.
        EXPECT_NEAR (bandDecay (b, std::sqrt (600.0 * split[p])), mid[p], 0.05 * mid[p]) << "program " << p << " mid";
        EXPECT_NEAR (bandDecay (b, 2.0 * split[p]), treble[p], 0.05 * treble[p]) << "program " << p << " treble";
    }
}

TEST (Reverb224, ProgramChangeDropsTheOldTail)
{
    const auto tailAfter = [] (bool change)
    {
        auto r = makeReverb();
        r->mix = 1.0f;
        r->reset();
        auto noise = makeNoise (24000, 2, 0.5f, 5);
        run (*r, noise);
        juce::AudioBuffer<float> gap (2, 9600);
        gap.clear();
        run (*r, gap);
        if (change)
            r->program = 3;
        juce::AudioBuffer<float> after (2, 4800);
        after.clear();
        run (*r, after);
        // The window skips the first 1440 samples (30 ms) after the change, leaving time for the
        // switch, and runs to the end of the 4800.
        return rms (after, 0, 1440, 3360);
    };
    const float kept = tailAfter (false), dropped = tailAfter (true);
    EXPECT_GT (kept, 0.0f);
    // Less than a tenth of the unchanged tail means at least 20 dB down.
    EXPECT_LT (dropped, 0.1f * kept);
}

} // namespace reverb224_test
