/*
 * Feeds delay and reverb parameter lists, written as name and text pairs, to the settings readers
 * and compares the results with expected numbers. The first two tests cover the small readers for
 * note values, bounded numbers and fractions; the other two cover whole plug-in readings. What a
 * source asks for and the settings can't hold comes back as sentences in a notes string, which is
 * compared as well. The tests share no state, so their order doesn't matter.
 */
#include "presets/TimeEffectSettings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace zarvik;

SourceParams sourceOf (std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    SourceParams params;
    for (const auto& [name, value] : pairs)
        params.emplace_back (name, value);
    return params;
}

TEST (TimeEffectRead, NoteValuesAndTheNearestDivision)
{
    // Beats are quarter notes: 1/8 is 4 / 8 = 0.5, a dot or D makes that 0.75, and T takes two
    // thirds. Refused text gives 1 beat with the flag false. The last denominator is above zero,
    // yet 4 / 1e-320 overflows to infinity, so a test against zero alone wouldn't catch it.
    const struct { const char* text; float beats; bool note; } cases[] = {
        { "1/4", 1.0f, true },        { "1/8D", 0.75f, true }, { "1/8.", 0.75f, true }, { "1/4T", 2.0f / 3.0f, true }, { "1/16", 0.25f, true },
        { "1/1", 4.0f, true },        { "1/8 ", 0.5f, true },  { "3/16", 1.0f, false }, { "1-4", 1.0f, false },        { "", 1.0f, false },
        { "1/0", 1.0f, false },       { "1/-4", 1.0f, false }, { "1/x", 1.0f, false },  { "1/1e-320", 1.0f, false },
    };
    for (const auto& c : cases)
    {
        // Starts as the opposite of the expected flag, so a call that leaves it unwritten fails.
        bool note = ! c.note;
        EXPECT_FLOAT_EQ (noteValueBeats (c.text, note), c.beats) << c.text;
        EXPECT_EQ (note, c.note) << c.text;
    }
    // The third row lies midway between 2/3 and 3/4 of a beat and must settle on the index of
    // 0.75. Values that aren't finite take 5, the index of one beat.
    const struct { float beats; int index; } nearest[] = {
        { 0.125f, 0 }, { 0.75f, 3 }, { (2.0f / 3.0f + 0.75f) / 2.0f, 3 }, { 1.0f, 5 }, { 9.0f, 7 }, { 0.3f, 1 }, { NAN, 5 }, { INFINITY, 5 },
    };
    for (const auto& c : nearest)
        EXPECT_EQ (nearestDelayDivision (c.beats), c.index) << c.beats;
}

TEST (TimeEffectRead, BoundedAndFractionReaders)
{
    // Names are stored in upper case while the first lookup uses "a", so matching must ignore
    // case.
    const auto p = sourceOf ({ { "A", "120" }, { "B", "Off" }, { "C", "norm:0.4" }, { "D", "40 %" }, { "E", "junk" }, { "F", "1e300" }, { "G", "norm:7" } });
    EXPECT_EQ (readBoundedParam (p, "a", 5.0f, 0.0f, 100.0f), 100.0f);
    // An absent parameter takes the default, unlike the unreadable one below, which is raised from
    // 0 to the lower limit.
    EXPECT_EQ (readBoundedParam (p, "missing", 5.0f, 0.0f, 100.0f), 5.0f);
    EXPECT_EQ (readBoundedParam (p, "E", 5.0f, 1.0f, 100.0f), 1.0f); // unreadable counts as 0
    EXPECT_EQ (readBoundedParam (p, "F", 5.0f, 1.0f, 100.0f), 100.0f); // huge but finite: held at the top
    EXPECT_EQ (readBoundedParamUnlessOff (p, "B", 20.0f, 20.0f, 1000.0f), 20.0f);
    EXPECT_FLOAT_EQ (readParamFraction (p, "C", 0.9f), 0.4f);
    EXPECT_FLOAT_EQ (readParamFraction (p, "D", 0.9f), 0.4f);
    EXPECT_FLOAT_EQ (readParamFraction (p, "E", 0.9f), 0.9f);
    EXPECT_FLOAT_EQ (readParamFraction (p, "G", 0.9f), 1.0f);
}

TEST (TimeEffectRead, DelayReadings)
{
    struct Case
    {
        // The fields after params are expected results. The rows fill them by position, so a field
        // added or moved here must be matched there.
        const char* name;
        SourceParams params;
        bool valid, sync;
        float timeMs, feedback, beats;
        int index;
        bool pingPong;
        float highPass, lowPass, outputDb;
        const char* notes;
    };
    // Chorus is refused, yet its settings still hold the defaults, the same ones an empty
    // ValhallaDelay gets. Limits differ by plug-in: 99999 ms becomes 6000 for KIV Delay, while
    // 2000 becomes 1500 for H-Delay. Feedback 120 is read as percent and held at 0.95. In the Host
    // row the delay time is passed over, so 320 ms stays, and 1/32 gives 0.125 beats.
    const Case cases[] {
        { "Chorus", {}, false, true, 320.0f, 0.35f, 1.0f, 5, false, 20.0f, 16000.0f, 0.0f, "" },
        { "ValhallaDelay", {}, true, true, 320.0f, 0.35f, 1.0f, 5, false, 20.0f, 16000.0f, 0.0f, "" },
        { "KIV Delay", sourceOf ({ { "time", "450" } }), true, false, 450.0f, 0.35f, 1.0f, 5, false, 20.0f, 16000.0f, 0.0f, "" },
        { "KIV Delay", sourceOf ({ { "time", "99999" }, { "sync", "1" }, { "division", "1/8d" }, { "feedback", "120" }, { "ping_pong", "1" } }), true, true,
          6000.0f, 0.95f, 0.75f, 3, true, 20.0f, 16000.0f, 0.0f, "" },
        { "H-Delay Hybrid Delay", sourceOf ({ { "Sync", "Host" }, { "Delay Sec", "2000" }, { "Delay BPM", "1/32" } }), true, true, 320.0f, 0.35f, 0.125f, 0, false,
          20.0f, 16000.0f, 0.0f, "Inline delay uses the nearest of 8 divisions; the bus uses the exact note. " },
        { "H-Delay", sourceOf ({ { "Sync", "Off" }, { "Delay Sec", "2000" }, { "Feedback", "35 %" }, { "HiPass", "Off" }, { "LoPass", "500" } }), true, false,
          1500.0f, 0.35f, 1.0f, 5, false, 20.0f, 1000.0f, 0.0f, "" },
        { "EchoBoy", sourceOf ({ { "Delay BPM", "Free" }, { "PingPong", "Mono" }, { "Depth", "0.8" }, { "Output", "-3" }, { "Sync", "banana" }, { "Delay Sec", "5" } }),
          true, false, 20.0f, 0.35f, 1.0f, 5, false, 20.0f, 16000.0f, -3.0f,
          "Delay BPM was not a note value. H-Delay mono has no KIV switch; stereo was used. H-Delay modulation has no KIV knob; depth was left off. " },
        { "H-Delay", sourceOf ({ { "PingPong", "Ping-Pong" }, { "Feedback", "-4" }, { "HiPass", "5000" } }), true, true, 320.0f, 0.0f, 1.0f, 5, true, 1000.0f,
          16000.0f, 0.0f, "" },
    };
    for (const auto& c : cases)
    {
        const auto s = readDelaySettings (c.name, c.params);
        EXPECT_EQ (s.valid, c.valid) << c.name;
        EXPECT_EQ (s.sync, c.sync) << c.name;
        EXPECT_FLOAT_EQ (s.timeMs, c.timeMs) << c.name;
        EXPECT_FLOAT_EQ (s.feedback, c.feedback) << c.name;
        EXPECT_FLOAT_EQ (s.beats, c.beats) << c.name;
        EXPECT_EQ (s.divisionIndex, c.index) << c.name;
        EXPECT_EQ (s.pingPong, c.pingPong) << c.name;
        EXPECT_FLOAT_EQ (s.highPassHz, c.highPass) << c.name;
        EXPECT_FLOAT_EQ (s.lowPassHz, c.lowPass) << c.name;
        EXPECT_FLOAT_EQ (s.outputDb, c.outputDb) << c.name;
        // An exact match, including the space that ends each note, so rewording or reordering
        // notes in the reader breaks these rows.
        EXPECT_EQ (s.notes, c.notes) << c.name;
    }
}

TEST (TimeEffectRead, ReverbReadingsPerFamily)
{
    const auto valhalla = readReverbSettings ("ValhallaVintageVerb", {}, false);
    EXPECT_TRUE (valhalla.valid);
    // With no parameters the default knob position 0.4 goes through an exponential curve from 0.1
    // to 100 s, giving about 1.585 s. Damping and low cut below have the same form.
    EXPECT_NEAR (valhalla.decaySeconds, 0.1 * std::pow (1000.0, 0.4), 1e-3);
    EXPECT_EQ (valhalla.preDelayMs, 0.0f);
    EXPECT_FLOAT_EQ (valhalla.size, 1.4f);
    EXPECT_NEAR (valhalla.highDampHz, 1000.0 * std::pow (2.0, 2.4), 0.5);
    EXPECT_NEAR (valhalla.lowCutHz, 20.0 * std::pow (25.0, 0.3), 0.05);
    EXPECT_FLOAT_EQ (valhalla.modDepth, 0.3f);
    EXPECT_FLOAT_EQ (valhalla.earlyLate, 0.5f);
    EXPECT_EQ (valhalla.color, 1);
    EXPECT_EQ (valhalla.character, 2);
    EXPECT_FLOAT_EQ (valhalla.mix, 0.2f);
    EXPECT_EQ (valhalla.notes, "Early/Late follows the plugin's two diffusion knobs. Reverb mode uses KIV's 22 characters. "
                               "Bass multiply, attack and mod rate have no KIV knob. ");

    // A bare 75 counts as 75 percent: 0.1 * 1000^0.75 = 17.78 s. Above 10 s a note is added, but
    // the decay isn't cut.
    const struct { const char* decay; double seconds; bool note; } decays[] = { { "norm:0.5", 3.162, false }, { "norm:0.8", 25.12, true }, { "75", 17.78, true } };
    for (const auto& c : decays)
    {
        const auto s = readReverbSettings ("Valhalla Vintage Verb", { { "Decay", c.decay } }, true);
        EXPECT_NEAR (s.decaySeconds, c.seconds, 0.01) << c.decay;
        EXPECT_EQ (s.notes.contains ("Decay above 10 s"), c.note) << c.decay;
        // Passing true as the last argument makes the mix fully wet; with false it was 0.2 above.
        EXPECT_FLOAT_EQ (s.mix, 1.0f);
    }
    const auto preDelay = readReverbSettings ("ValhallaRoom verb", { { "PreDelay", "norm:0.5" } }, false);
    EXPECT_FLOAT_EQ (preDelay.preDelayMs, 200.0f);
    EXPECT_TRUE (preDelay.notes.startsWith ("Pre-delay above 200 ms was clamped. "));

    // Units count, so 2500 ms equals 2.5 s, and times are held between 0.1 and 70 s. Size maps to
    // 0.6 up to 1.4, with 50 half way at 1.0; 1.2 is taken as a fraction above 1, not as 1.2
    // percent.
    const struct { const char* time; const char* size; float seconds, roomSize; } rverbs[] = {
        { "2500 ms", "50", 2.5f, 1.0f }, { "2.5 s", "100", 2.5f, 1.4f }, { "0.05 s", "1.2", 0.1f, 1.4f }, { "900 s", "-7", 70.0f, 0.6f },
    };
    for (const auto& c : rverbs)
    {
        const auto s = readReverbSettings ("RVerb", { { "Time", c.time }, { "Size", c.size }, { "Wet-Dry", "abc" } }, false);
        EXPECT_FLOAT_EQ (s.decaySeconds, c.seconds) << c.time;
        EXPECT_FLOAT_EQ (s.size, c.roomSize) << c.size;
        EXPECT_EQ (s.mix, 0.0f);
        EXPECT_EQ (s.notes, "RVerb damping ratios have no separate KIV control. ");
    }
    const auto rverbBus = readReverbSettings ("Renaissance Reverb", { { "Wet-Dry", "30" }, { "Diffusion", "80" }, { "Dmp Hi-F Freq", "50000" } }, true);
    EXPECT_FLOAT_EQ (rverbBus.mix, 1.0f);
    EXPECT_FLOAT_EQ (rverbBus.earlyLate, 0.8f);
    EXPECT_FLOAT_EQ (rverbBus.highDampHz, 16000.0f);
    EXPECT_EQ (rverbBus.notes, "RVerb diffusion stands in for early/late. RVerb damping ratios have no separate KIV control. ");

    const auto own = readReverbSettings ("KIV Valhalla Verb", { { "decay", "3.5" }, { "character", "20.5" }, { "color", "9" }, { "mix", "35" }, { "mod_depth", "50" } }, false);
    EXPECT_FLOAT_EQ (own.decaySeconds, 3.5f);
    EXPECT_EQ (own.character, 21);
    EXPECT_EQ (own.color, 2);
    EXPECT_FLOAT_EQ (own.mix, 0.35f);
    EXPECT_FLOAT_EQ (own.modDepth, 0.5f);
    EXPECT_FLOAT_EQ (own.earlyLate, 0.62f);
    EXPECT_FLOAT_EQ (own.highDampHz, 9500.0f);
    EXPECT_TRUE (own.notes.isEmpty());

    // A reverb without a matching reader is still valid and says so in its notes; a plug-in that
    // isn't a reverb is refused.
    const auto other = readReverbSettings ("H-Reverb", {}, false);
    EXPECT_TRUE (other.valid);
    EXPECT_FLOAT_EQ (other.decaySeconds, 1.8f);
    EXPECT_FLOAT_EQ (other.mix, 0.2f);
    EXPECT_EQ (other.notes, "H-Reverb has no matching reverb settings; KIV verb defaults were used. ");
    EXPECT_FALSE (readReverbSettings ("Doubler", {}, false).valid);
}

} // namespace
