#include "speech/SpeechAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace speech_audio_test
{

using namespace zarvik::speech;

namespace
{
constexpr double pi = 3.14159265358979323846;

/** Speech-like level: a tone whose loudness follows a slow syllable rhythm, with two periods in
    every 64-sample group so that the group means follow the rhythm alone. */
float syllable (int i, double rate, float level)
{
    const double env = 0.55 + 0.45 * std::sin (2.0 * pi * 3.1 * i / rate) * std::sin (2.0 * pi * 0.7 * i / rate);
    return (float) (level * env * std::sin (2.0 * pi * 1500.0 * i / rate));
}

/** Plays `seconds` of speech to the output side and lets the microphone hear `heard(i, played)`. */
template <typename Heard>
bool runDetector (EnvelopeTracker& d, double rate, double seconds, Heard heard)
{
    const int n = (int) (rate * seconds);
    for (int i = 0; i < n; ++i)
    {
        const float played = syllable (i, rate, 0.5f);
        d.feedOutput (&played, 1);
        const float h = heard (i, played);
        d.feedInput (&h, 1);
    }
    return d.hearsSelf();
}
} // namespace

TEST (Resample, DoublesTenSamplesEndingOnTheLastSource)
{
    std::vector<float> src { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, dst;
    resampleLinear (src, dst, 24000.0, 48000.0);
    ASSERT_EQ (dst.size(), 20u);
    EXPECT_FLOAT_EQ (dst[1], 0.5f);
    EXPECT_FLOAT_EQ (dst[18], 9.0f);
    EXPECT_FLOAT_EQ (dst[19], 9.0f);
}

TEST (Resample, TakesEveryThirdSampleDownToSixteenKilohertz)
{
    std::vector<float> src (4800), dst;
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = (float) i;
    resampleLinear (src, dst, 48000.0, 16000.0);
    ASSERT_EQ (dst.size(), 1600u);
    EXPECT_FLOAT_EQ (dst[100], 300.0f);
}

TEST (Resample, UnusableRatesOrNoInputGiveNothingAndEqualRatesCopy)
{
    const std::vector<float> src { 1, 2, 3 };
    struct Case
    {
        std::vector<float> in;
        double from, to;
        size_t expected;
    };
    for (const auto& c : { Case { src, 0.0, 48000.0, 0 }, Case { src, 48000.0, -1.0, 0 }, Case { src, NAN, 48000.0, 0 },
                           Case { {}, 24000.0, 48000.0, 0 }, Case { src, 48000.0, 48000.0, 3 } })
    {
        std::vector<float> dst { 7.0f };
        resampleLinear (c.in, dst, c.from, c.to);
        EXPECT_EQ (dst.size(), c.expected) << c.from << " -> " << c.to;
    }
}

TEST (AudioRing, HoldsOneLessThanItsPowerOfTwoAndKeepsOrder)
{
    AudioRing ring;
    ring.allocate (1000.0, 0.1); // 100 samples ask for 128
    ASSERT_EQ (ring.capacity(), 128);
    std::vector<float> in (200);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) i;
    EXPECT_EQ (ring.push (in.data(), 200), 127);
    EXPECT_EQ (ring.space(), 0);
    std::vector<float> out (50);
    EXPECT_EQ (ring.pop (out.data(), 50), 50);
    EXPECT_EQ (out[49], 49.0f);
    EXPECT_EQ (ring.push (in.data() + 127, 73), 50);
    EXPECT_EQ (ring.size(), 127);
    ring.empty();
    EXPECT_EQ (ring.size(), 0);
    EXPECT_EQ (ring.pop (out.data(), 50), 0);
}

TEST (AudioRing, WithoutStorageAcceptsNothing)
{
    AudioRing ring;
    const float x = 1.0f;
    EXPECT_EQ (ring.push (&x, 1), 0);
    EXPECT_EQ (ring.space(), 0);
    EXPECT_EQ (ring.size(), 0);
}

TEST (CaptureRing, KeepsTheNewestCapacityInTimeOrderAndClearsByMark)
{
    CaptureRing ring;
    ring.allocate (100.0, 0.5); // 50 samples ask for 64
    ASSERT_EQ (ring.capacity(), 64);
    for (int i = 0; i < 100; ++i)
        ring.write ((float) i);
    ring.publish();
    std::vector<float> out;
    ring.snapshot (out);
    ASSERT_EQ (out.size(), 64u);
    EXPECT_EQ (out.front(), 36.0f);
    EXPECT_EQ (out.back(), 99.0f);

    ring.clear();
    EXPECT_EQ (ring.count(), 0);
    ring.write (5.0f);
    ring.publish();
    ring.snapshot (out);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0], 5.0f);
}

TEST (EnvelopeTracker, HistoryFollowsTheRateWithinItsBounds)
{
    EnvelopeTracker d;
    for (auto [rate, groups] : std::vector<std::pair<double, int>> { { 48000.0, 263 }, { 44100.0, 241 }, { 1000.0, 16 }, { 768000.0, 512 } })
    {
        d.prepare (rate);
        EXPECT_EQ (d.historyLength(), groups) << rate;
    }
}

TEST (EnvelopeTracker, ALoudEchoOfOurSpeechSetsTheFlagAndAQuietOneDoesNot)
{
    struct Case
    {
        float gain;
        bool hears;
    };
    for (const auto& c : { Case { 0.2f, true } /* -14 dB */, Case { 0.05f, false } /* -26 dB */ })
    {
        EnvelopeTracker d;
        d.prepare (48000.0);
        EXPECT_EQ (runDetector (d, 48000.0, 2.0, [&] (int, float played) { return played * c.gain; }), c.hears) << c.gain;
    }
}

TEST (EnvelopeTracker, AQuietOrUnrelatedMicrophoneNeverSetsTheFlag)
{
    EnvelopeTracker d;
    d.prepare (48000.0);
    // Loud talking of someone else: its own rhythm, not ours.
    EXPECT_FALSE (runDetector (d, 48000.0, 3.0, [] (int i, float) { return syllable (i + 7919, 48000.0, 0.4f) * (float) std::cos (2.0 * pi * 1.3 * i / 48000.0); }));
    d.clear();
    EXPECT_FALSE (runDetector (d, 48000.0, 2.0, [] (int i, float) { return (i % 2 == 0 ? 1.0f : -1.0f) * 1.0e-6f; }));
}

TEST (EnvelopeTracker, TheFlagHoldsTwoHundredFiftySixGroupsWhateverTheMicrophoneHears)
{
    // Until the flag comes up, the microphone hears our speech at -14 dB, one block late.
    EnvelopeTracker d;
    d.prepare (48000.0);
    std::vector<float> played;
    int i = 0;
    for (; i < 96000 && ! d.hearsSelf(); ++i)
    {
        played.push_back (syllable (i, 48000.0, 0.5f));
        d.feedOutput (&played.back(), 1);
        const float h = i >= 512 ? 0.2f * played[(size_t) (i - 512)] : 0.0f;
        d.feedInput (&h, 1);
    }
    ASSERT_TRUE (d.hearsSelf());

    // Then it falls silent at once: the flag outlasts the hold and clears once the silence has
    // filled the history.
    int groups = 0;
    for (; d.hearsSelf() && groups < 1000; ++i)
    {
        const float p = syllable (i, 48000.0, 0.5f);
        d.feedOutput (&p, 1);
        const float silence = 0.0f;
        d.feedInput (&silence, 1);
        if (i % EnvelopeTracker::groupSize == EnvelopeTracker::groupSize - 1)
            ++groups;
    }
    EXPECT_GE (groups, EnvelopeTracker::holdGroups);
    EXPECT_LE (groups, d.historyLength() + 1);
}

TEST (EnvelopeTracker, ComparesWhatWasPlayedAndHeardAtTheSameTimeWhenTheInputOfABlockComesFirst)
{
    // The processor hands the detector a block's input before it renders that block's speech, so
    // the input side is up to a block ahead when its groups close. Pairing the newest input with
    // the output of a whole history earlier heard a singer coming back in, about a third of a
    // second after a reply, as the reply itself.
    constexpr int block = 512;
    constexpr double rate = 48000.0;
    const int speechEnds = 96000, end = 160000;
    std::vector<float> played ((size_t) end, 0.0f);
    for (int i = 0; i < speechEnds; ++i)
        played[(size_t) i] = syllable (i, rate, 0.5f);

    // -1: the microphone hears our reply one block late at -14 dB. Otherwise the input is muted
    // while the reply plays and a loud sung note comes in this many samples after its end.
    std::vector<int> comesBackAfter { -1, 0, 9600 };
    for (int k = 14400; k < 18000; k += 32)
        comesBackAfter.push_back (k);

    for (const int after : comesBackAfter)
    {
        std::vector<float> heard ((size_t) end, 0.0f);
        for (int i = 0; i < end; ++i)
        {
            if (after < 0)
                heard[(size_t) i] = i >= block ? 0.2f * played[(size_t) (i - block)] : 0.0f;
            else if (i >= speechEnds + after)
                heard[(size_t) i] = 0.6f * (float) std::sin (2.0 * pi * 220.0 * i / rate);
        }

        EnvelopeTracker d;
        d.prepare (rate);
        bool everHeard = false;
        for (int start = 0; start < end; start += block)
        {
            d.feedInput (heard.data() + start, block);
            everHeard = everHeard || d.hearsSelf();
            if (start < speechEnds)
                d.feedOutput (played.data() + start, block);
            else
                d.feedOutputSilence (block);
            everHeard = everHeard || d.hearsSelf();
        }
        EXPECT_EQ (everHeard, after < 0) << "a singer back in " << after << " samples after the reply";
    }
}

} // namespace speech_audio_test
