/*
 * Tests a stereo delay by its computed target times and by the audio it returns for impulses,
 * noise bursts, sines and vocal-like signals. Settings are public fields, which are filled in
 * before prepare() or followed by another prepare() or reset() where a test needs a settled start.
 * The glide test instead changes the tempo after prepare() to catch the move itself. runCore
 * processes a buffer in place, so tests that compare with the input keep a copy. At the fixed rate
 * of 48 kHz a millisecond is 48 samples, which is the factor behind the expected positions.
 */
#include "dsp/hwcore/SpoolDelay.h"
#include "support/RealtimeGuard.h"
#include "support/CoreRender.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace spool_delay_test
{

using zarvik::dsp::hwcore::SpoolDelay;
using namespace zarvik::test;

namespace
{
constexpr double rate = 48000.0;

/** A delay with plain settings: no feedback, fully wet, unit output, wide-open filters. */
SpoolDelay makeDelay (float timeMs = 375.0f, float feedback = 0.0f)
{
    SpoolDelay d;
    d.time = timeMs;
    d.timeR = timeMs;
    d.feedback = feedback;
    d.mix = 1.0f;
    d.output = 1.0f;
    // Comes last so that the delay is prepared with the settings above already in place.
    d.prepare (rate);
    return d;
}
} // namespace

TEST (SpoolDelay, SyncedTimesFollowTheDivisionTable)
{
    SpoolDelay d = makeDelay();
    d.sync = 2;
    d.hostTempo = 120.0;
    for (int division = 0; division < 18; ++division)
    {
        d.division = division;
        // At 120 BPM a beat lasts 500 ms. The two-bar division would need 8 * 500 = 4000 ms and is
        // held at the 3500 ms limit.
        const double expectedMs = juce::jmin (500.0 * SpoolDelay::divisionBeats[(size_t) division], 3500.0);
        const auto t = d.delayTargets();
        EXPECT_NEAR (t[0], expectedMs * 48.0, 1.0e-6) << "division " << division;
        EXPECT_NEAR (t[1], expectedMs * 48.0, 1.0e-6) << "division " << division;
    }
    // The loop above reads its expectations from the same table it tests, so a wrong entry would
    // pass there. These fixed values anchor both ends and the quarter note.
    EXPECT_DOUBLE_EQ (SpoolDelay::divisionBeats[11], 1.0);       // "1/4"
    EXPECT_DOUBLE_EQ (SpoolDelay::divisionBeats[0], 1.0 / 24.0); // "1/64T"
    EXPECT_DOUBLE_EQ (SpoolDelay::divisionBeats[17], 8.0);       // "2 Bar"
}

TEST (SpoolDelay, DelayTargetsForFreeOwnAndHostTempo)
{
    struct Case
    {
        // 0 uses the free times, 1 the delay's own bpm and 2 the host tempo.
        int sync, division;
        float bpm;
        double host;
        bool dual;
        float timeL, timeR;
        double msL, msR;
    };
    // When synced with dual on, the division sets the left time and the right one keeps the ratio
    // timeR / time: 500 * 250 / 375 = 333.3 ms. In the last row a beat is 150 ms, so the left gets
    // 150 / 24 = 6.25 ms, while the right would need 21875 ms and hits the limit.
    const Case cases[] {
        { 0, 8, 120, 120, false, 375, 250, 375, 375 },
        { 0, 8, 120, 120, true, 375, 250, 375, 250 },
        { 2, 11, 90, 120, false, 375, 250, 500, 500 },
        { 2, 11, 90, 120, true, 375, 250, 500, 500.0 * 250.0 / 375.0 },
        { 1, 9, 90, 120, false, 375, 250, 500, 500 },      // "1/8D" at 90 BPM
        { 1, 17, 30, 120, false, 375, 250, 3500, 3500 },   // "2 Bar" at 30 BPM is 16 s, limited
        { 2, 4, 120, 100, false, 375, 250, 100, 100 },     // "1/16T" at the host's 100 BPM
        { 2, 0, 120, 400, true, 1, 3500, 6.25, 3500 },     // right limited to 3.5 s
    };
    for (const auto& c : cases)
    {
        SpoolDelay d;
        d.sync = c.sync;
        d.division = c.division;
        d.bpm = c.bpm;
        d.hostTempo = c.host;
        d.dual = c.dual;
        d.time = c.timeL;
        d.timeR = c.timeR;
        d.prepare (rate);
        const auto t = d.delayTargets();
        EXPECT_NEAR (t[0], c.msL * 48.0, 1.0e-6) << "sync " << c.sync << " division " << c.division;
        EXPECT_NEAR (t[1], c.msR * 48.0, 1.0e-6) << "sync " << c.sync << " division " << c.division;
    }
}

TEST (SpoolDelay, EchoArrivesAtTheDelayTimeInSamples)
{
    struct Case
    {
        int sync;
        double host;
        bool dual;
        int expectedL, expectedR;
    };
    // Free 250/125 ms dual; host 120 BPM "1/4" (500 ms) with dual 375/250 ms (333.3 ms on the right).
    const Case cases[] { { 0, 120.0, true, 12000, 6000 }, { 2, 120.0, false, 24000, 24000 }, { 2, 120.0, true, 24000, 16000 } };
    for (const auto& c : cases)
    {
        SpoolDelay d;
        d.sync = c.sync;
        d.hostTempo = c.host;
        d.division = 11;
        d.dual = c.dual;
        d.time = c.sync == 0 ? 250.0f : 375.0f;
        d.timeR = c.sync == 0 ? 125.0f : 250.0f;
        d.feedback = 0.0f;
        d.mix = 1.0f;
        d.prepare (rate);

        // 30000 samples leave room for the longest expected echo, at 24000.
        auto b = makeImpulse (30000, 0);
        b.applyGain (0.5f);
        runCore (d, b);
        EXPECT_NEAR (impulseLatency (b, 0), c.expectedL, 1) << "sync " << c.sync;
        EXPECT_NEAR (impulseLatency (b, 1), c.expectedR, 1) << "sync " << c.sync;
        // The echo has to be clearly present, so that the latencies above do not come from some
        // small residue.
        EXPECT_GT (peak (b, 0), 0.3f);
    }
}

TEST (SpoolDelay, HostTempoChangeGlidesToTheNewTime)
{
    SpoolDelay d = makeDelay();
    d.sync = 2;
    d.division = 11;
    d.hostTempo = 120.0;
    d.prepare (rate);
    // Set after prepare(), so the delay starts at 24000 samples and has to move to 12000 while
    // audio runs.
    d.hostTempo = 240.0; // 250 ms

    auto b = makeImpulse (48000, 24000);
    b.applyGain (0.5f);
    runCore (d, b);
    // 0.5 s after the change the glide has settled: the impulse comes back 12000 samples later.
    EXPECT_NEAR (peakIndexIn (b, 0, 24001, 24000), 36000, 1);
}

TEST (SpoolDelay, FeedbackOf200PercentStaysBounded)
{
    SpoolDelay d = makeDelay (50.0f, 2.0f);
    for (int analog = 0; analog < 5; ++analog)
    {
        d.analog = analog;
        // Ping-pong is on for the odd modes 1 and 3, so the bound is tested with both kinds of
        // routing.
        d.pingpong = analog % 2 == 1;
        d.reset();
        // Half a second of full-level noise followed by 3.5 s of silence, during which only the
        // feedback keeps the line going.
        auto b = makeNoise (48000 * 4, 2, 1.0f, 5);
        for (int ch = 0; ch < 2; ++ch)
            b.clear (ch, 24000, b.getNumSamples() - 24000);
        float lineMax = 0.0f;
        runCore (d, b, 512, [&] (int start) {
            if (start % 8192 == 0)
                lineMax = std::max (lineMax, d.linePeak());
        });
        // The callback reads the line every 8192 samples, for the last time at 188416 of 192000.
        // This extra read covers the end of the run.
        lineMax = std::max (lineMax, d.linePeak());
        ASSERT_TRUE (allFinite (b));
        // The limiter and the soft clipper keep every written sample inside the ceiling of 1.0.
        EXPECT_LT (lineMax, 1.0f) << "analog " << analog;
        // The lower bound shows that the loop really is driven up to the ceiling; a line that
        // stayed quiet would pass the upper bound for the wrong reason.
        EXPECT_GT (lineMax, 0.8f) << "analog " << analog;
        // The loop gain stays above 1, so the echo keeps ringing long after the input stopped,
        // and what is heard stays within the line's ceiling too.
        EXPECT_GT (rms (b, 0, 48000 * 3, 48000), 0.05f) << "analog " << analog;
        EXPECT_LE (peak (b, 0), 1.0f) << "analog " << analog;
        EXPECT_LE (peak (b, 1), 1.0f) << "analog " << analog;
    }
}

TEST (SpoolDelay, PingPongStartsLeftAndAlternates)
{
    SpoolDelay d = makeDelay (100.0f, 0.5f);
    d.pingpong = true;
    d.ppWidth = 1.0f;
    d.prepare (rate);

    auto b = makeImpulse (4800 * 4, 0);
    b.applyGain (0.5f);
    runCore (d, b);

    // Echoes are due at multiples of 4800 samples. Each window of 20 starts 10 early, so this one
    // spans 4790 to 4809.
    const float first = peak (b, 0, 4790, 20);
    const float second = peak (b, 1, 9590, 20);
    EXPECT_GT (first, 0.2f);
    EXPECT_GT (second, 0.05f);
    // A factor of 1.0e-3 puts the opposite channel at least 60 dB below the echo.
    EXPECT_LT (peak (b, 1, 4790, 20), first * 1.0e-3f);
    EXPECT_LT (peak (b, 0, 9590, 20), second * 1.0e-3f);
    EXPECT_GT (peak (b, 0, 14390, 20), 0.01f);
}

TEST (SpoolDelay, MixZeroPassesTheInputAndOutputScalesIt)
{
    const auto input = makeVocalLike (rate, 24000);
    // The second gain is -18 dB. Feedback is high and the time short, so any echo leaking through
    // at zero mix would break the exact comparison below.
    for (float gain : { 1.0f, 0.12589255f })
    {
        SpoolDelay d = makeDelay (20.0f, 0.8f);
        d.mix = 0.0f;
        d.output = gain;
        d.prepare (rate);
        auto b = input;
        runCore (d, b);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                ASSERT_EQ (b.getSample (ch, i), input.getSample (ch, i) * gain) << "sample " << i;
    }
}

TEST (SpoolDelay, DelaysUnderTwoSamplesNeverReadTheOldestAudio)
{
    // 1.5 samples: the cubic read must not reach back round the 3.5 s line to what it held then.
    SpoolDelay d = makeDelay (1.5f / 48.0f, 0.0f);
    // Four seconds is longer than the 3.5 s line, so the write position passes the burst once more
    // and a stray read of old audio would be heard.
    auto b = makeNoise (48000 * 4, 2, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        b.clear (ch, 4800, b.getNumSamples() - 4800);
    runCore (d, b);
    EXPECT_GT (rms (b, 0, 0, 4800), 0.1f);
    // Past the DC blocker's tail, silence: the burst must not come back 3.52 s after it was written.
    EXPECT_LT (peak (b, 0, 48000, 48000 * 3), 1.0e-6f);
    EXPECT_LT (peak (b, 1, 48000, 48000 * 3), 1.0e-6f);
}

TEST (SpoolDelay, FullMixIsOnlyTheEchoes)
{
    // On a send the binder forces the mix to 1: nothing of the input comes through before the echo.
    SpoolDelay d = makeDelay (100.0f, 0.5f);
    auto b = makeVocalLike (rate, 9600);
    runCore (d, b);
    // 100 ms is 4800 samples, and up to there the output must be exactly zero, not just quiet.
    EXPECT_EQ (peak (b, 0, 0, 4800), 0.0f);
    EXPECT_EQ (peak (b, 1, 0, 4800), 0.0f);
    EXPECT_GT (rms (b, 0, 4800, 4800), 1.0e-3f);
}

TEST (SpoolDelay, WetOutputCarriesNoDcFromTheSaturation)
{
    SpoolDelay d = makeDelay (10.0f, 0.5f);
    auto b = makeSine (rate, 220.0, 48000 * 2, 2, 0.7f);
    runCore (d, b);
    // The mean is taken over exactly one second, which holds 220 whole cycles. The sine and its
    // harmonics sum to nearly zero, so what remains is the DC offset.
    double sum = 0.0;
    for (int i = 48000; i < 96000; ++i)
        sum += b.getSample (0, i);
    EXPECT_LT (std::abs (sum / 48000.0), 1.0e-3);
    EXPECT_GT (rms (b, 0, 48000, 48000), 0.2f);
}

TEST (SpoolDelay, LowPassInTheLoopDarkensTheRepeats)
{
    SpoolDelay d = makeDelay (10.0f, 0.0f);
    d.lp = 1000.0f;
    d.prepare (rate);
    const auto in = makeSine (rate, 6000.0, 24000, 2, 0.1f);
    auto b = in;
    runCore (d, b);
    // A one-pole low-pass at 1 kHz would take off only about 16 dB at 6 kHz, so this limit needs a
    // steeper slope. Measuring from sample 4800 skips the 480-sample delay and the filter's start.
    EXPECT_LT (gainDbAt (in, b, 0, rate, 6000.0, 4800, 19200), -25.0f);

    SpoolDelay open = makeDelay (10.0f, 0.0f);
    auto o = in;
    runCore (open, o);
    // The same tone through wide-open filters stays level, which ties the loss above to the lp
    // setting and not to the delay path.
    EXPECT_NEAR (gainDbAt (in, o, 0, rate, 6000.0, 4800, 19200), 0.0f, 0.5f);
}

TEST (SpoolDelay, MonoRunsLikeAStereoCopyThroughTheFrameAndWithoutARightChannel)
{
    EXPECT_EQ (zarvik::dsp::HwModule<SpoolDelay> ("spool").getLatencySamples(), 0);
    const auto in = makeVocalLike (rate, 9600, 1);
    const auto configure = [] (SpoolDelay& d)
    {
        d.time = 30.0f;
        d.feedback = 0.4f;
        d.mix = 0.5f;
    };
    const auto [mono, stereo] = monoFrameAndStereoCore<SpoolDelay> (in, configure, rate);
    EXPECT_EQ (maxAbsDifference (mono, stereo), 0.0f);
    // Guards against a trivial match: two paths that both left the input untouched would also be
    // equal.
    EXPECT_GT (maxAbsDifference (mono, in), 0.01f);

    // The bare core is given one channel and no frame around it, and still has to match the stereo
    // run sample for sample.
    SpoolDelay d;
    configure (d);
    d.prepare (rate);
    auto alone = in;
    runCore (d, alone, 256);
    EXPECT_EQ (maxAbsDifference (alone, stereo), 0.0f);
}
TEST (SpoolDelay, ProcessDoesNotAllocate)
{
    SpoolDelay d = makeDelay (120.0f, 1.2f);
    d.depth = 0.5f;
    d.lofi = true;
    d.hp = 200.0f;
    auto b = makeNoise (4096);
    // Counting starts once the delay is prepared and the noise exists, so only the processing
    // itself falls under the guard.
    RealtimeGuard counter;
    runCore (d, b);
    EXPECT_TRUE (counter.clean());
}

} // namespace spool_delay_test
