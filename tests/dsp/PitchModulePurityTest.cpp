// Held vowels through the whole pitch module on the tracker's path: the module adds its formant
// stage (preservation forced on) to the tracker's correction, and a note that needs little or no
// shift must come out as clean as it went in.
#include "HarmonicPurity.h"
#include "SungVoice.h"
#include "TrackerTestSupport.h"
#include "dsp/PitchCorrectorModule.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace zarvik::dsp;
using namespace zarvik::test;

namespace
{

struct PurityCase
{
    int vowel;
    double hz;
};

struct Purity
{
    double in = 0.0, out = 0.0;
};

/** Runs a held note through a pitch module on the tracker's path and measures the purity of the
    last 0.3 s of the output against the input it was made from. */
Purity throughModule (const sung::Note& note, double fs, bool live, float retuneMs, double hz)
{
    constexpr int block = 512;
    PitchCorrectorModule m;
    m.latencyMode = live ? 1 : 0;
    m.offline = true;
    EXPECT_TRUE (loadEmbeddedTrackerModel (m.tracker));
    m.retuneMs = retuneMs;
    m.prepareModule ({ fs, (juce::uint32) block, 1 });
    EXPECT_EQ (m.currentEngine(), PitchCorrectorModule::Engine::tracker);

    const int n = (int) note.x.size();
    juce::AudioBuffer<float> buffer (1, n);
    buffer.copyFrom (0, 0, note.x.data(), n);
    for (int at = 0; at < n; at += block)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 1, at, std::min (block, n - at));
        m.process (view);
    }
    EXPECT_TRUE (allFinite (buffer));

    const int len = (int) (0.3 * fs), at = n - len, latency = m.getLatencySamples();
    EXPECT_GE (at - latency, 0);
    // Every note is allowed, so the voice lands on its nearest semitone.
    const double outHz = 440.0 * std::pow (2.0, std::round (12.0 * std::log2 (hz / 440.0)) / 12.0);
    return { harmonicPurityDb (note.x.data() + at - latency, len, fs, hz), harmonicPurityDb (buffer.getReadPointer (0) + at, len, fs, outHz) };
}

} // namespace

// The second or third harmonic of these notes sits on the first formant, where a formant stage
// that follows the harmonics rather than the envelope, or that steps its filters from frame to
// frame, roughens the note. Both processing modes, immediate and 20 ms retune.
TEST (PitchModulePurity, HeldVowelsComeOutAsCleanAsTheyWentIn)
{
    constexpr double fs = 48000.0;
    int run = 0;
    for (const auto& [vowel, hz, note] : heldVowelsOnTheFirstFormant (fs))
    {
        const bool live = (run % 2) == 1;
        const float retune = (run / 2) % 2 == 0 ? 0.0f : 20.0f;
        ++run;

        const auto p = throughModule (note, fs, live, retune, hz);
        std::printf ("[ info     ] vowel %d at %.0f Hz (%s, retune %.0f ms): purity in %.1f dB, out %.1f dB\n", vowel, hz,
                     live ? "live" : "mixing", retune, p.in, p.out);
        // The tracker's splices leave a trace near -45 dB, which only the cleanest inputs show.
        EXPECT_GT (p.out, std::min (p.in - 3.0, 40.0)) << "vowel " << vowel << " at " << hz << " Hz, " << (live ? "live" : "mixing")
                                                       << ", retune " << retune;
    }
}
