/*
 * Checks how each binder turns raw parameter values into core settings: clamping, rounding, unit
 * conversion, defaults for absent parameters and the effect of send routing. UnitRig holds a
 * parameter store, a chain with the factory's units and one binder of each kind. A test writes
 * parameters, calls push() and then reads the cores. The cores keep their state from one push to
 * the next, so several tests depend on the order of their steps, above all those for the dirty
 * flags and the host tempo.
 */
#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/HwUnits.h"
#include "params/ParamSpec.h"
#include "support/BinderHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <tuple>

using namespace zarvik;
using dsp::HwKind;

namespace
{
// Amplitude gain for a level in decibels: 0 gives 1, 6 about 1.995 and -18 about 0.126. Results
// that go through pow are compared with EXPECT_FLOAT_EQ, which allows small rounding differences.
float decibelsAsGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

/** Every unit the factory builds, four instances each, in a chain stand-in, with one record of
    each binder kind bound to a test parameter store for the instance under test. */
struct UnitRig
{
    // The default instance 2 has ids and keys ending in "x3", so a binder that ignored its
    // instance number would fail in most tests.
    explicit UnitRig (int instanceUnderTest = 2) : instance (instanceUnderTest)
    {
        // Builds all instances, not just the one under test, so that tests can also look at the
        // neighbours. A kind for which the factory returns null is skipped.
        for (int kind = 0; kind < 17; ++kind)
            for (int k = 0; k < 4; ++k)
                if (auto unit = dsp::makeHwUnit (juce::String (hardwareKinds()[(size_t) kind]) + (k == 0 ? juce::String() : "x" + juce::String (k + 1))))
                {
                    chain.modules[(size_t) dsp::effectIndexOf ((HwKind) kind, k)] = unit.get();
                    units.push_back (std::move (unit));
                }
    }

    /** Sets a parameter given by its instance-0 id for the instance under test. */
    void set (const char* id, float value) { params.set (dsp::instanceParamId (id, instance), value); }
    // An absent parameter is not the same as one set to 0: the binder then writes its own default,
    // for example 6500 for the de-esser's frequency.
    void remove (const char* id) { params.remove (dsp::instanceParamId (id, instance)); }
    // Takes effect at the next push. Bus 0 means no send; 1 and above are send buses.
    void route (HwKind kind, int bus) { chain.routes[(size_t) dsp::effectIndexOf (kind, instance)] = bus; }

    /** Binds and pushes every binder of the instance under test, as the render step would. */
    void push (double hostBpm = 0.0)
    {
        // Bound afresh at each push, so parameters added, removed or replaced since the last one
        // are seen.
        auto lookup = params.lookup();
        hw.bind (lookup, instance);
        tape.bind (lookup, instance);
        spool.bind (lookup, instance);
        lumen.bind (lookup, instance);
        voices.bind (lookup, instance);
        clip.bind (lookup, instance);
        tlim.bind (lookup, instance);
        hw.push (chain);
        tape.push (chain);
        // The only binder that also takes a value from outside the parameter store. The default of
        // 0 means that the host gives no tempo.
        spool.push (chain, hostBpm);
        lumen.push (chain);
        voices.push (chain);
        clip.push (chain);
        tlim.push (chain);
    }

    template <typename Module>
    Module& unit (HwKind kind, int k = -1)
    {
        // A negative k stands for the instance under test. The cast confirms that the slot holds
        // the module type the caller asked for.
        auto* m = dynamic_cast<Module*> (chain.moduleAt (dsp::effectIndexOf (kind, k < 0 ? instance : k)));
        EXPECT_NE (m, nullptr);
        return *m;
    }

    // The accessors return references to the live cores, so one taken before a push shows the new
    // values after it.
    auto& ce1() { return unit<dsp::ChorusCE1Module> (HwKind::ce1).core; }
    auto& echo() { return unit<dsp::TapeEcho201Module> (HwKind::echo201).core; }
    auto& deEsser() { return unit<dsp::DeEsserDSModule> (HwKind::tdeess).core; }
    auto& tapeCore() { return unit<dsp::TapeMachineModule> (HwKind::tape).core; }
    auto& spoolCore() { return unit<dsp::SpoolDelayModule> (HwKind::spool).core; }
    auto& lumenCore() { return unit<dsp::LumenVerbModule> (HwKind::lumen).core; }
    auto& voicesCore() { return unit<dsp::VoicesDoublerModule> (HwKind::voices).core; }
    auto& strip() { return unit<dsp::Console4000EModule> (HwKind::e4000).core; }
    auto& clipCore() { return unit<dsp::ClipperTCModule> (HwKind::clip).core; }
    auto& tlimCore() { return unit<dsp::KivLimiterModule> (HwKind::tlim).core; }

    const int instance;
    test::TestParams params;
    test::TestChain chain;
    // Owns the modules; the chain above holds only raw pointers to them.
    std::vector<std::unique_ptr<dsp::DspModule>> units;

    dsp::HwChainBinding hw;
    dsp::DeEsserAirTapeBinding tape;
    dsp::SpoolDelayBinding spool;
    dsp::LumenVerbBinding lumen;
    dsp::VoicesDoublerBinding voices;
    dsp::ClipperBinding clip;
    dsp::KivLimiterBinding tlim;
};

/** One parameter value, the setting it must produce and how to read that setting. */
struct Case
{
    // Written as for instance 0, such as "clip_drive"; set() turns it into the id of the instance
    // under test.
    const char* id;
    float value;
    // Whole-number settings are cast to float in the getter, so one type serves every case.
    float expected;
    // Called only after the push, so it must capture the core by reference and read it at that
    // moment.
    std::function<float()> setting;
};

/** Sets every case's parameter, pushes, and compares each setting with its expected value. */
void expectCases (UnitRig& rig, std::initializer_list<Case> cases)
{
    // All values are stored first and a single push applies them, so an id may appear only once
    // per call. Values from earlier calls stay in the store and are pushed again.
    for (const auto& c : cases)
        rig.set (c.id, c.value);
    rig.push();
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (c.setting(), c.expected) << c.id << " = " << c.value;
}
} // namespace

//==============================================================================
TEST (UnitBindingSettings, ChorusClampsRoundsAndTrimsItsInput)
{
    UnitRig rig;
    auto& c = rig.ce1();
    rig.set ("ce1_on", 0.5f);
    // Knobs are limited to 0..1 and pass through unchanged inside that range: 1.7 becomes 1, -0.2
    // becomes 0, 0.25 stays. The switch set above to 0.5 already counts as on.
    expectCases (rig, {
        { "ce1_intensity", 1.7f, 1.0f, [&] { return c.intensity; } },
        { "ce1_vib_depth", -0.2f, 0.0f, [&] { return c.vibDepth; } },
        { "ce1_vib_rate", 0.25f, 0.25f, [&] { return c.vibRate; } },
        { "ce1_level", 0.8f, 0.8f, [&] { return c.level; } },
        { "ce1_mix", 0.4f, 0.4f, [&] { return c.mix; } },
    });
    EXPECT_FALSE (rig.unit<dsp::ChorusCE1Module> (HwKind::ce1).bypassed);

    // Any value that does not round to 0 selects vibrato.
    for (auto [value, mode] : { std::pair { 0.49f, 0 }, { 0.5f, 1 }, { -0.6f, 1 }, { 3.0f, 1 }, { -0.4f, 0 } })
    {
        // The value is rounded and then compared with 0, so -0.6 becomes -1 and selects vibrato,
        // while -0.4 becomes 0 and does not.
        rig.set ("ce1_mode", value);
        rig.push();
        EXPECT_EQ (rig.ce1().mode, mode) << value;
    }

    // The input sits 10 dB down unless the high-level input is on.
    const auto position = (size_t) dsp::effectIndexOf (HwKind::ce1, rig.instance);
    // The trim is not part of the core: the binder writes it into the chain's input gain for this
    // position. 10 dB down is 10^(-10/20), about 0.3162.
    rig.set ("ce1_input_high", 1.0f);
    rig.push();
    EXPECT_EQ (rig.chain.inputGains[position], 1.0f);
    rig.remove ("ce1_input_high");
    rig.push();
    EXPECT_NEAR (rig.chain.inputGains[position], std::pow (10.0, -0.5), 1.0e-7);
}

TEST (UnitBindingSettings, EchoMapsToneKnobsAndChoosesTheMode)
{
    UnitRig rig;
    auto& e = rig.echo();
    // The tone knobs run from -1 to 1 and are scaled by 12: treble 0.5 gives 6, and bass -3 is
    // first held at -1 and gives -12. Mode 2.5 rounds up to 3.
    expectCases (rig, {
        { "echo201_rate", 2.0f, 1.0f, [&] { return e.rate; } },
        { "echo201_intensity", 0.6f, 0.6f, [&] { return e.intensity; } },
        { "echo201_echo_vol", -1.0f, 0.0f, [&] { return e.echoVol; } },
        { "echo201_reverb_vol", 0.3f, 0.3f, [&] { return e.reverbVol; } },
        { "echo201_bass", -3.0f, -12.0f, [&] { return e.bass; } },
        { "echo201_treble", 0.5f, 6.0f, [&] { return e.treble; } },
        { "echo201_input", 0.9f, 0.9f, [&] { return e.input; } },
        { "echo201_mix", 0.7f, 0.7f, [&] { return e.mix; } },
        { "echo201_mode", 2.5f, 3.0f, [&] { return (float) e.mode; } },
    });
    // The upper ends: mode 14 stops at 11, and treble 4 is held at 1 before scaling and gives 12.
    rig.set ("echo201_mode", 14.0f);
    rig.set ("echo201_treble", 4.0f);
    rig.push();
    EXPECT_EQ (e.mode, 11);
    EXPECT_EQ (e.treble, 12.0f);
}

TEST (UnitBindingSettings, TapeMachineRoundsItsChoices)
{
    UnitRig rig;
    auto& t = rig.tapeCore();
    // Choices are rounded and held in range, so 1.5 gives 2, 0.4 gives 0 and cal 7 gives 3. Input
    // and output stay in decibels, limited to 24 either way.
    expectCases (rig, {
        { "tape_type", 1.5f, 2.0f, [&] { return (float) t.type; } },
        { "tape_cal", 7.0f, 3.0f, [&] { return (float) t.cal; } },
        { "tape_ips", 0.4f, 0.0f, [&] { return (float) t.ips; } },
        { "tape_mode", 1.5f, 2.0f, [&] { return (float) t.mode; } },
        { "tape_input", 30.0f, 24.0f, [&] { return t.input; } },
        { "tape_output", -30.0f, -24.0f, [&] { return t.output; } },
        { "tape_mix", 0.5f, 0.5f, [&] { return t.mix; } },
    });
    EXPECT_FALSE (rig.unit<dsp::TapeMachineModule> (HwKind::tape).bypassed); // a missing tape_on leaves it on
    // Just under the switching point of 0.5, so the unit goes off.
    rig.set ("tape_on", 0.49f);
    rig.push();
    EXPECT_TRUE (rig.unit<dsp::TapeMachineModule> (HwKind::tape).bypassed);
}

TEST (UnitBindingSettings, SpoolScalesPercentsAndMarksItsFilters)
{
    UnitRig rig;
    auto& s = rig.spoolCore();
    // Percent values are divided by 100: a depth of 30 gives 0.3, and a feedback of 250 is limited
    // to 2.0, which is 200 percent. The output is limited in decibels before it becomes a gain, so
    // -30 ends as the gain of -18 dB.
    expectCases (rig, {
        { "spool_time", 0.0f, 1.0f, [&] { return s.time; } },
        { "spool_time_r", 5000.0f, 3500.0f, [&] { return s.timeR; } },
        { "spool_division", 2.5f, 3.0f, [&] { return (float) s.division; } },
        { "spool_sync", 9.0f, 2.0f, [&] { return (float) s.sync; } },
        { "spool_bpm", 10.0f, 30.0f, [&] { return s.bpm; } },
        { "spool_feedback", 250.0f, 2.0f, [&] { return s.feedback; } },
        { "spool_pp_width", 50.0f, 0.5f, [&] { return s.ppWidth; } },
        { "spool_hp", 200.0f, 200.0f, [&] { return s.hp; } },
        { "spool_lp", 30000.0f, 20138.0f, [&] { return s.lp; } },
        { "spool_rate", 0.0f, 0.1f, [&] { return s.rate; } },
        { "spool_depth", 30.0f, 0.3f, [&] { return s.depth; } },
        { "spool_analog", 3.6f, 4.0f, [&] { return (float) s.analog; } },
        { "spool_mix", 40.0f, 0.4f, [&] { return s.mix; } },
        { "spool_output", -30.0f, decibelsAsGain (-18.0f), [&] { return s.output; } },
    });
    EXPECT_TRUE (s.filtersDirty);

    // Only a change of the filter frequencies asks for a redesign.
    s.updateFilters();
    // The flag stays set until the filters are redesigned, so it must be cleared here before the
    // next pushes can show which change raises it.
    ASSERT_FALSE (s.filtersDirty);
    rig.set ("spool_mix", 60.0f);
    rig.push();
    EXPECT_FALSE (s.filtersDirty);
    rig.set ("spool_lp", 8000.0f);
    rig.push();
    EXPECT_TRUE (s.filtersDirty);
}

TEST (UnitBindingSettings, SpoolTakesTheHostTempoOnlyWhenThereIsOne)
{
    UnitRig rig;
    auto& s = rig.spoolCore();
    struct Step { double host, expected; };
    // The steps share one core and build on each other. 0, 0.5 and 1.0 count as no tempo and leave
    // the last one standing: first the initial 120, then 128, later 400. Real tempos are limited
    // to 20..400, so 1000 gives 400 and 12 gives 20.
    const Step steps[] { { 0.0, 120.0 }, { 128.0, 128.0 }, { 0.5, 128.0 }, { 1.0, 128.0 }, { 1000.0, 400.0 }, { 0.0, 400.0 }, { 12.0, 20.0 } };
    for (const auto& step : steps)
    {
        rig.push (step.host);
        EXPECT_EQ (s.hostTempo, step.expected) << step.host;
    }
}

TEST (UnitBindingSettings, LumenRecomputesOnlyWhenASettingOtherThanMixChanges)
{
    UnitRig rig;
    auto& l = rig.lumenCore();
    // Besides the limits at both ends, this shows that the high shelf can only cut, since 5
    // becomes 0, and that color 1.5 rounds to 2.
    expectCases (rig, {
        { "lumen_predelay", 2.0f, 1.0f, [&] { return l.predelay; } },
        { "lumen_bass_mult", 3.0f, 2.0f, [&] { return l.bassMult; } },
        { "lumen_bass_xover", 10.0f, 50.0f, [&] { return l.bassXover; } },
        { "lumen_hi_shelf", 5.0f, 0.0f, [&] { return l.hiShelf; } },
        { "lumen_hi_freq", 500.0f, 1000.0f, [&] { return l.hiFreq; } },
        { "lumen_mod_rate", 0.0f, 0.1f, [&] { return l.modRate; } },
        { "lumen_hi_cut", 25000.0f, 20000.0f, [&] { return l.hiCut; } },
        { "lumen_lo_cut", 5.0f, 10.0f, [&] { return l.loCut; } },
        { "lumen_color", 1.5f, 2.0f, [&] { return (float) l.color; } },
        { "lumen_mode", 12.0f, 11.0f, [&] { return (float) l.mode; } },
        { "lumen_mix", 0.6f, 0.6f, [&] { return l.mix; } },
    });
    EXPECT_TRUE (l.dirty);

    l.prepare (48000.0); // recomputes
    ASSERT_FALSE (l.dirty);
    // Pushing unchanged values must not raise the flag; otherwise each push would bring a needless
    // recompute.
    rig.push();
    EXPECT_FALSE (l.dirty); // the same values again
    // The mix reaches the core at once but needs no derived values, so the flag stays down. The
    // decay below does need them and raises it.
    rig.set ("lumen_mix", 0.1f);
    rig.push();
    EXPECT_FALSE (l.dirty);
    EXPECT_FLOAT_EQ (l.mix, 0.1f);
    rig.set ("lumen_decay", 0.9f);
    rig.push();
    EXPECT_TRUE (l.dirty);
    EXPECT_FLOAT_EQ (l.decay, 0.9f);
}

TEST (UnitBindingSettings, VoicesScaleThePerUnitAndPerVoiceSettings)
{
    UnitRig rig;
    auto& v = rig.voicesCore();
    // Both switches are set against their defaults, which are on for voice 3 and off for voice 4,
    // so a binder that ignored them would fail.
    rig.set ("voices_v3_on", 0.0f);
    rig.set ("voices_v4_on", 1.0f);
    // Voice numbers in the ids start at 1 and array indices at 0, so v2 is voices[1]. Mix, width
    // and depth are percentages limited to 100, hence width 120 gives 1.0. Delay stops at 100 and
    // detune at 100 either way.
    expectCases (rig, {
        { "voices_mix", 50.0f, 0.5f, [&] { return v.mix; } },
        { "voices_width", 120.0f, 1.0f, [&] { return v.width; } },
        { "voices_mod_shape", 1.5f, 2.0f, [&] { return (float) v.modShape; } },
        { "voices_mod_rate", 0.01f, 0.1f, [&] { return v.modRate; } },
        { "voices_mod_depth", 25.0f, 0.25f, [&] { return v.modDepth; } },
        { "voices_output", 6.0f, decibelsAsGain (6.0f), [&] { return v.output; } },
        { "voices_v2_gain", -60.0f, -24.0f, [&] { return v.voices[1].gain; } },
        { "voices_v3_pan", 2.0f, 1.0f, [&] { return v.voices[2].pan; } },
        { "voices_v4_delay", 150.0f, 100.0f, [&] { return v.voices[3].delay; } },
        { "voices_v1_detune", -150.0f, -100.0f, [&] { return v.voices[0].detune; } },
    });
    EXPECT_FALSE (v.voices[2].on);
    EXPECT_TRUE (v.voices[3].on);
    EXPECT_TRUE (v.direct); // missing: on
}

TEST (UnitBindingSettings, StripClampsPositionsAndReadsNanAsZero)
{
    UnitRig rig;
    auto& e = rig.strip();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    rig.set ("e4000_line", 1.5f);
    // NaN fails every ordered comparison, so an ordinary clamp may let it through into the audio.
    // The strip reads it as 0 for knobs and as off for switches, and a NaN e4000_on therefore
    // bypasses the unit.
    rig.set ("e4000_drive", nan);
    rig.set ("e4000_hf_gain", 20.0f);
    rig.set ("e4000_lmf_gain", nan);
    rig.set ("e4000_lmf_q", -1.0f);
    rig.set ("e4000_filt_pre", 0.0f);
    rig.set ("e4000_eq_type", 0.5f);
    rig.set ("e4000_gate_mode", 2.5f);
    rig.set ("e4000_comp_in", nan);
    rig.set ("e4000_fader", -80.0f);
    rig.set ("e4000_trim", -25.0f);
    rig.set ("e4000_on", nan);
    rig.push();
    EXPECT_EQ (e.line, 1.0f);
    EXPECT_EQ (e.drive, 0.0f);
    EXPECT_EQ (e.hfGain, 15.0f);
    EXPECT_EQ (e.lmfGain, 0.0f);
    EXPECT_EQ (e.lmfQ, 0.0f);
    EXPECT_FALSE (e.filtPre);
    EXPECT_EQ (e.eqType, 1);
    EXPECT_EQ (e.gateMode, 2);
    EXPECT_FALSE (e.compIn);     // a NaN switch is off
    EXPECT_EQ (e.fader, -80.0f); // no lower stop
    EXPECT_EQ (e.trim, -20.0f);
    EXPECT_TRUE (rig.unit<dsp::Console4000EModule> (HwKind::e4000).bypassed);

    // The fader is the exception to NaN as zero. 0 dB would be full level, so NaN gives -60
    // instead; an absent fader parameter, in contrast, gives 0 dB.
    rig.set ("e4000_fader", nan);
    rig.set ("e4000_eq_type", 0.4f);
    rig.set ("e4000_on", 1.0f);
    rig.push();
    EXPECT_EQ (e.fader, -60.0f);
    EXPECT_EQ (e.eqType, 0);
    EXPECT_FALSE (rig.unit<dsp::Console4000EModule> (HwKind::e4000).bypassed);
}

TEST (UnitBindingSettings, ClipperMapsDecibelsToGains)
{
    UnitRig rig;
    auto& c = rig.clipCore();
    // Levels are limited in decibels and then converted: drive -30 stops at -24 dB, a gain of
    // about 0.0631. Amount cannot go below 0 dB and ceiling cannot go above it, so both end at
    // exactly 1.
    expectCases (rig, {
        { "clip_drive", -30.0f, 0.0630957261f, [&] { return c.drive; } },
        { "clip_amount", -3.0f, 1.0f, [&] { return c.amount; } },
        { "clip_softness", 1.4f, 1.0f, [&] { return c.softness; } },
        { "clip_ceiling", 3.0f, 1.0f, [&] { return c.ceiling; } },
        { "clip_mix", 45.0f, 0.45f, [&] { return c.mix; } },
    });
    // Now the opposite ends: drive stops at 24 dB and ceiling at -24 dB. An amount of 6 dB passes
    // unchanged.
    expectCases (rig, {
        { "clip_drive", 30.0f, decibelsAsGain (24.0f), [&] { return c.drive; } },
        { "clip_amount", 6.0f, decibelsAsGain (6.0f), [&] { return c.amount; } },
        { "clip_ceiling", -30.0f, 0.0630957261f, [&] { return c.ceiling; } },
    });

    for (auto [value, hard] : { std::pair { 0.0f, false }, { 0.49f, false }, { 0.5f, true }, { 1.0f, true } })
    {
        rig.set ("clip_mode", value);
        rig.push();
        EXPECT_EQ (c.mode, hard) << value;
    }
}

TEST (UnitBindingSettings, LimiterRecomputesItsDerivedValuesAtEveryPush)
{
    UnitRig rig;
    auto& t = rig.tlimCore();
    // Comes before the push because the release and meter coefficients depend on the sample rate.
    t.prepare (96000.0);
    expectCases (rig, {
        { "tlim_threshold", -40.0f, -30.0f, [&] { return t.threshold; } },
        { "tlim_ceiling", -1.0f, -1.0f, [&] { return t.ceiling; } },
        { "tlim_release", 2000.0f, 1000.0f, [&] { return t.release; } },
        { "tlim_quantize", 2.5f, 3.0f, [&] { return (float) t.quantize; } },
        { "tlim_shaping", -1.0f, 0.0f, [&] { return (float) t.shaping; } },
    });
    EXPECT_FLOAT_EQ (t.ceilingGain, decibelsAsGain (-1.0f));
    // The drive is the ceiling minus the limited threshold: -1 - (-30) = 29 dB, a gain of about
    // 28.2.
    EXPECT_FLOAT_EQ (t.driveGain, decibelsAsGain (29.0f));
    // The limited release of 1000 ms is 96000 samples at this rate, so the coefficient is
    // exp(-1/96000).
    EXPECT_DOUBLE_EQ (t.releaseCoeff, std::exp (-1.0 / (1000.0 * 96000.0 * 0.001)));
    // A one-pole smoothing step with a time constant of 0.5 s, here 48000 samples, which gives
    // about 0.0000208 per sample.
    EXPECT_DOUBLE_EQ (t.meterCoeffs[0], 1.0 - std::exp (-1.0 / (0.5 * 96000.0)));

    // Switched at 0.5 and not by rounding to non-zero: -2 is off here, whereas ce1_mode takes a
    // negative value such as -0.6 as on.
    for (auto [value, dither] : { std::pair { 0.4f, false }, { 0.5f, true }, { -2.0f, false } })
    {
        rig.set ("tlim_dither", value);
        rig.push();
        EXPECT_EQ (t.dither, dither) << value;
    }

    // The ceiling is still -1 from the cases above, so the difference is 0 dB. A gain of exactly 1
    // leaves the samples unscaled.
    rig.set ("tlim_threshold", -1.0f);
    rig.push();
    EXPECT_EQ (t.driveGain, 1.0f); // exactly 1 when threshold and ceiling agree
}

//==============================================================================
TEST (UnitBindingSettings, MissingParametersGiveEachSettingItsDefault)
{
    // Values first, then every parameter gone: the push writes the defaults, not the last values.
    UnitRig rig;
    auto setAll = [&] (auto& list, float value) {
        for (const char* id : list)
            rig.set (id, value);
    };
    // The value 0.77 moves settings away from their defaults and, being above 0.5, turns the
    // switches on. What is read below must therefore come from the second push.
    setAll (dsp::hwChainBindingIds, 0.77f);
    setAll (dsp::deEsserAirTapeBindingIds, 0.77f);
    setAll (dsp::spoolDelayBindingIds, 0.77f);
    setAll (dsp::lumenVerbBindingIds, 0.77f);
    setAll (dsp::voicesDoublerBindingIds, 0.77f);
    setAll (dsp::clipperBindingIds, 0.77f);
    setAll (dsp::kivLimiterBindingIds, 0.77f);
    rig.push (90.0);
    // Empties the whole store. The push that follows binds again, finds no parameter and has to
    // write each default.
    rig.params = {};
    rig.push();

    // The first push had switched these units on, so being bypassed is the work of the second.
    // Without their switch parameter they are off.
    for (HwKind kind : { HwKind::ce1, HwKind::echo201, HwKind::spool, HwKind::lumen, HwKind::voices, HwKind::e4000, HwKind::clip, HwKind::tlim })
        EXPECT_TRUE (rig.chain.moduleAt (dsp::effectIndexOf (kind, rig.instance))->bypassed) << (int) kind;
    // These two default to on. As the factory makes units bypassed, a push must have cleared the
    // flag.
    for (HwKind kind : { HwKind::tdeess, HwKind::tape })
        EXPECT_FALSE (rig.chain.moduleAt (dsp::effectIndexOf (kind, rig.instance))->bypassed) << (int) kind;

    const auto& d = rig.deEsser();
    // The tuples are compared exactly, so a literal must have the type of its field: 0.35 as a
    // double would not equal 0.35f. A changed default in a binder has to be changed here too.
    EXPECT_EQ (std::tuple (d.threshold, d.range, d.freq, d.lookahead, d.wide, d.listen), std::tuple (0.5f, 21.0f, 6500.0f, 10.0f, false, false));

    const auto& c = rig.ce1();
    EXPECT_EQ (std::tuple (c.intensity, c.vibDepth, c.vibRate, c.level, c.mode, c.mix), std::tuple (0.5f, 0.5f, 0.5f, 0.5f, 0, 1.0f));
    // With no ce1_input_high the high-level input is off, so the 10 dB trim applies.
    EXPECT_NEAR (rig.chain.inputGains[(size_t) dsp::effectIndexOf (HwKind::ce1, rig.instance)], 0.316228f, 1.0e-6f);

    const auto& e = rig.echo();
    EXPECT_EQ (std::tuple (e.mode, e.rate, e.intensity, e.echoVol, e.reverbVol, e.bass, e.treble, e.input, e.mix, e.dryOn),
               std::tuple (0, 0.5f, 0.35f, 0.4f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f, true));

    const auto& t = rig.tapeCore();
    EXPECT_EQ (std::tuple (t.type, t.cal, t.ips, t.mode, t.input, t.output, t.mix), std::tuple (1, 1, 2, 3, 0.0f, 0.0f, 1.0f));

    const auto& s = rig.spoolCore();
    EXPECT_EQ (std::tuple (s.time, s.timeR, s.dual, s.division, s.sync, s.bpm, s.feedback, s.pingpong, s.ppWidth),
               std::tuple (375.0f, 375.0f, false, 8, 0, 120.0f, 0.6f, false, 1.0f));
    // The tempo of 90 is not a default. It comes from the first push and survives because the
    // second one passed no host tempo.
    EXPECT_EQ (std::tuple (s.hp, s.lp, s.rate, s.depth, s.lofi, s.analog, s.mix, s.output, s.hostTempo),
               std::tuple (19.0f, 20138.0f, 0.1f, 0.0f, false, 0, 0.25f, 1.0f, 90.0));

    const auto& l = rig.lumenCore();
    EXPECT_EQ (std::tuple (l.mix, l.predelay, l.decay, l.size, l.attack, l.bassMult, l.bassXover, l.hiShelf, l.hiFreq),
               std::tuple (0.3f, 0.25f, 0.35f, 0.333f, 0.3f, 1.5f, 400.0f, -6.0f, 5000.0f));
    EXPECT_EQ (std::tuple (l.earlyDiff, l.lateDiff, l.modRate, l.modDepth, l.hiCut, l.loCut, l.color, l.mode),
               std::tuple (0.85f, 0.6f, 0.8f, 0.3f, 16000.0f, 40.0f, 0, 0));

    const auto& v = rig.voicesCore();
    EXPECT_EQ (std::tuple (v.direct, v.mix, v.width, v.modShape, v.modRate, v.modDepth, v.output), std::tuple (true, 1.0f, 1.0f, 0, 1.0f, 0.0f, 1.0f));
    // Each row holds on, gain, pan, delay and detune. Voices 1 and 3 are on, and the pans lie in
    // mirrored pairs at 0.7 and 0.3.
    const std::tuple<bool, float, float, float, float> voices[] {
        { true, -6.0f, -0.7f, 9.4f, 6.0f }, { false, -6.0f, -0.3f, 16.0f, -5.0f }, { true, -6.0f, 0.3f, 23.7f, -6.0f }, { false, -6.0f, 0.7f, 31.0f, 4.0f }
    };
    for (size_t n = 0; n < 4; ++n)
        EXPECT_EQ (std::tuple (v.voices[n].on, v.voices[n].gain, v.voices[n].pan, v.voices[n].delay, v.voices[n].detune), voices[n]) << n;

    const auto& x = rig.strip();
    EXPECT_EQ (std::tuple (x.line, x.drive, x.phase, x.hpf, x.lpf, x.filtSc, x.filtPre, x.lfGain, x.hfFreq, x.lmfQ, x.hfBell),
               std::tuple (0.5f, 0.0f, false, 0.0f, 0.0f, false, true, 0.0f, 0.5f, 0.5f, false));
    EXPECT_EQ (std::tuple (x.eqType, x.eqIn, x.eqSc, x.eqPre, x.compIn, x.compThresh, x.compRatio, x.compRelease, x.compFast, x.link),
               std::tuple (0, true, false, false, true, 0.3f, 0.5f, 0.4f, false, true));
    EXPECT_EQ (std::tuple (x.gateIn, x.gateThresh, x.gateRange, x.gateRelease, x.gateFast, x.gateMode, x.dynIn, x.listen, x.fader, x.trim),
               std::tuple (false, 0.3f, 0.5f, 0.4f, false, 1, true, false, 0.0f, 0.0f));

    const auto& k = rig.clipCore();
    // Drive, amount and ceiling default to 0, 1.5 and -0.1 dB and are stored as gains. They are
    // kept out of the exact tuple below because conversion may round the last digits.
    EXPECT_FLOAT_EQ (k.drive, 1.0f);
    EXPECT_FLOAT_EQ (k.amount, decibelsAsGain (1.5f));
    EXPECT_FLOAT_EQ (k.ceiling, decibelsAsGain (-0.1f));
    EXPECT_EQ (std::tuple (k.mode, k.softness, k.mix), std::tuple (true, 0.5f, 1.0f));

    const auto& m = rig.tlimCore();
    EXPECT_EQ (std::tuple (m.threshold, m.ceiling, m.release, m.autoRelease, m.quantize, m.dither, m.shaping),
               std::tuple (0.0f, 0.0f, 400.0f, false, 0, true, 1));
    // Threshold and ceiling both default to 0 dB, so the limiter adds no gain of its own.
    EXPECT_EQ (std::tuple (m.ceilingGain, m.driveGain), std::tuple (1.0f, 1.0f));
}

TEST (UnitBindingSettings, SendBusesForceTheWetPathUntilTheUnitReturns)
{
    UnitRig rig;
    rig.set ("ce1_mix", 0.3f);
    rig.set ("echo201_mix", 0.3f);
    // This mix is in percent, so 30 matches the 0.3 of the others.
    rig.set ("spool_mix", 30.0f);
    rig.set ("lumen_mix", 0.3f);
    rig.set ("voices_direct", 1.0f);
    // Bus 0 comes last on purpose of order: the parameters are never rewritten, so the return to
    // 0.3 shows that a send only overrides the mix and does not change the stored value.
    for (int bus : { 1, 4, 0 })
    {
        for (HwKind kind : { HwKind::ce1, HwKind::echo201, HwKind::spool, HwKind::lumen, HwKind::voices })
            rig.route (kind, bus);
        rig.push();
        const bool onSend = bus >= 1;
        const float mix = onSend ? 1.0f : 0.3f;
        EXPECT_FLOAT_EQ (rig.ce1().mix, mix) << bus;
        EXPECT_EQ (rig.ce1().routedToSend, onSend);
        EXPECT_FLOAT_EQ (rig.echo().mix, mix);
        // A send must carry no dry signal, as the main path already has it. Echo therefore drops
        // its dry path as well as going fully wet, and the voices unit, whose own mix is not
        // checked here, loses its direct signal.
        EXPECT_EQ (rig.echo().dryOn, ! onSend);
        EXPECT_FLOAT_EQ (rig.spoolCore().mix, mix);
        EXPECT_FLOAT_EQ (rig.lumenCore().mix, mix);
        EXPECT_EQ (rig.voicesCore().direct, ! onSend);
    }

    // The route of another instance's position changes nothing here.
    rig.chain.routes[(size_t) dsp::effectIndexOf (HwKind::lumen, 0)] = 2;
    rig.push();
    EXPECT_FLOAT_EQ (rig.lumenCore().mix, 0.3f);
}

TEST (UnitBindingSettings, EachInstanceDrivesOnlyItsOwnUnit)
{
    for (int instance = 0; instance < 4; ++instance)
    {
        UnitRig rig (instance);
        // All eight units default to off, so a cleared bypassed flag can only come from a push
        // that found these parameters.
        for (const char* id : { "ce1_on", "echo201_on", "e4000_on", "spool_on", "lumen_on", "voices_on", "clip_on", "tlim_on" })
            rig.set (id, 1.0f);
        rig.set ("clip_softness", 0.125f);
        rig.push();
        // Only the binders of one instance are pushed, so the other three units must still be
        // bypassed as the factory made them.
        for (HwKind kind : { HwKind::ce1, HwKind::echo201, HwKind::e4000, HwKind::spool, HwKind::lumen, HwKind::voices, HwKind::clip, HwKind::tlim })
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ (rig.chain.moduleAt (dsp::effectIndexOf (kind, k))->bypassed, k != instance) << (int) kind << " " << k;
        // The neighbours never received a push, so their 0.5 is the core's own initial softness.
        // It equals the binder's default, while 0.125 differs from both and can be stored exactly
        // in a float.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (rig.unit<dsp::ClipperTCModule> (HwKind::clip, k).core.softness, k == instance ? 0.125f : 0.5f);
    }
}
