#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "dsp/GhostConvEngine.h"
#include "params/ParamSpec.h"
#include "processor/EffectKeys.h"
#include "support/Measure.h"
#include "support/MessageLoop.h"
#include "support/Signals.h"

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace integration_sweep_test
{

using namespace zarvik;

namespace
{
constexpr double rate = 48000.0;
constexpr int hostBlock = 256;
constexpr int length = 7200; // 0.15 s
constexpr float sanePeak = 256.0f; // +48 dB: more than every gain of the chain together allows

/** Parameters that the modules hold or the table lists but that, by design, do not shape the
    sound of the built-in chain: the fixed algorithms of the two compressor positions, the rows
    the render does not read, the optical model's unused FET controls, display switches, and
    the gate section controls the suppression rule ignores. Ids for instance 0; numbered
    instances are matched through their kind. */
const std::set<std::string>& silentByDesign()
{
    static const std::set<std::string> ids {
        "fx_comp_algorithm", "fx_comp2_algorithm", "fx_comp_compress", "comp_makeup_db", "comp_auto_makeup",
        "comp2_all_in", "comp2_cla_output_db", "comp_schpf_on", "fx_comp_la2a_limit", "fx_comp_la2a_hifreq",
        "comp2_threshold_db", "comp2_ratio", "comp2_knee_db", "comp2_attack_ms", "comp2_release_ms",
        "comp2_auto_release", "comp2_schpf_on", "comp2_makeup_db_unused", "comp_knee_db",
        "fx_gate_aggressive", "fx_gate_mix", "fx_gate_output", "fx_gate_input", "ghost_duck",
        "fx_demon_placement", "cl1b_meter", "pre1073_meter", "clip_view",
        "tlim_link", "spool_link", "tdeess_lookahead", // bound, but the units have nothing for them to act on
        // The convolution shapes its impulse on its own thread and swaps it in when ready;
        // whether a new shape has arrived within a short render is a matter of timing, so
        // these are checked by the convolution's own tests, here only for finite, bounded output.
        "ghost_rise_ms", "ghost_space", "ghost_tone", "ghost_width", "ghost_sync_on", "ghost_division", "ghost_character",
        // With its network loaded the pitch corrector tracks with it; its note decisions under
        // these controls need more voice than the short render holds to diverge, so the
        // corrector's and tracker's own tests listen for them.
        "pitch_humanize", "pitch_scale_mask", "pitch_stabilize", "pitch_sustain",
        // The tracker's path forces formant preservation on; the analyser's tests hear the switch.
        "pitch_formant",
    };
    return ids;
}

/** Curve band controls that only a band of another shape hears: band 1 starts as a cut, whose
    level and dynamics do not apply; bands 2 to 8 start as bells, which have no slope. */
bool needsAnotherCurveShape (const std::string& id)
{
    const auto b = id.find ("_b");
    if (id.rfind ("curve", 0) != 0 || b == std::string::npos)
        return false;
    const auto field = id.substr (b + 4);
    if (id[b + 2] == '1')
        return field == "gain" || field == "dyn" || field == "thr" || field == "att" || field == "rel";
    return field == "slope";
}

bool isSilentByDesign (const std::string& id)
{
    if (needsAnotherCurveShape (id))
        return true;

    // "cl1bx4_meter" -> "cl1b_meter"
    std::string base = id;
    const auto underscore = id.find ('_');
    if (underscore != std::string::npos && underscore >= 2 && id[underscore - 2] == 'x' && id[underscore - 1] >= '2' && id[underscore - 1] <= '4')
        base = id.substr (0, underscore - 2) + id.substr (underscore);
    return silentByDesign().count (base) == 1;
}

/** Settings, besides the module's on switch, under which every control of the module is
    audible on the test signal: an equaliser with its bands raised, a limiter driven into its
    ceiling, a gate without the suppressor. Suffixes of the module's own ids. */
std::vector<std::pair<std::string, float>> audibleContext (const std::string& kind)
{
    if (kind == "pre1073")
        return { { "_mid_gain", 0.6f }, { "_low_gain", 0.6f }, { "_hf", 0.5f }, { "_gain", 10.0f } };
    if (kind == "eqp1a")
        return { { "_low_boost", 6.0f }, { "_high_boost", 6.0f }, { "_high_atten", 5.0f } };
    if (kind == "tair")
        return { { "_mid", 0.6f }, { "_high", 0.6f } };
    if (kind == "tdeess")
        return { { "_threshold", 0.1f }, { "_freq", 3000.0f }, { "_wide", 1.0f } };
    if (kind == "tlim")
        return { { "_threshold", -12.0f }, { "_quantize", 3.0f } };
    if (kind == "voices")
        return { { "_mod_depth", 50.0f }, { "_v2_on", 1.0f }, { "_v4_on", 1.0f } };
    if (kind == "e4000")
        return { { "_hf_gain", 6.0f }, { "_hmf_gain", 6.0f }, { "_lmf_gain", 6.0f }, { "_lf_gain", 6.0f }, { "_hpf", 0.5f },
                 { "_lpf", 0.5f }, { "_gate_in", 1.0f }, { "_gate_thresh", 0.6f }, { "_comp_thresh", 0.7f } };
    if (kind == "curve")
    {
        std::vector<std::pair<std::string, float>> bands;
        for (int n = 1; n <= 8; ++n)
        {
            const auto b = "_b" + std::to_string (n);
            bands.insert (bands.end(), { { b + "_on", 1.0f }, { b + "_gain", 6.0f }, { b + "_dyn", -12.0f }, { b + "_thr", 0.1f } });
        }
        return bands;
    }
    return {};
}

/** Settings under which one control is heard when the module's usual context hides it, such as
    the vibrato controls of a chorus that starts in chorus mode. Suffixes of the module's ids. */
std::vector<std::pair<std::string, float>> controlContext (const std::string& kind, const std::string& suffix)
{
    if (kind == "ce1" && (suffix == "_vib_depth" || suffix == "_vib_rate"))
        return { { "_mode", 1.0f } };
    if (kind == "clip" && suffix == "_softness")
        return { { "_mode", 0.0f } };
    if (kind == "spool")
    {
        if (suffix == "_time_r" || suffix == "_link")
            return { { "_dual", 1.0f }, { "_time_r", 100.0f } };
        if (suffix == "_dual")
            return { { "_time_r", 100.0f } };
        if (suffix == "_division" || suffix == "_bpm")
            return { { "_sync", 1.0f } };
        if (suffix == "_rate")
            return { { "_depth", 50.0f } };
        if (suffix == "_pp_width")
            return { { "_pingpong", 1.0f } };
    }
    return {};
}

/** The same for the fixed modules, by full id. */
std::vector<std::pair<std::string, float>> fixedContext (const std::string& module)
{
    if (module == "limiter")
        return { { "lim_drive_db", 12.0f }, { "lim_auto_release", 0.0f } };
    if (module == "gate")
        return { { "gate_on", 1.0f }, { "fx_gate_suppression", 0.0f }, { "gate_threshold_db", -12.0f } };
    if (module == "comp2")
        return { { "fx_comp2_compress", 50.0f } }; // compressing, short of the cell's limit
    if (module == "demon")
        return { { "demon_sub", 0.6f }, { "demon_mode", 2.0f } };
    if (module == "output")
        return { { "pre1073_on", 1.0f }, { "pre1073_mid_gain", 0.8f }, { "send1_level", 0.0f }, { "send2_level", 0.0f },
                 { "send3_level", 0.0f }, { "send4_level", 0.0f } };
    return {};
}

/** Modules swept in full: every base module and a sample of the numbered instances. */
const char* const sweptModules[] = {
    "input", "output", "pitch", "demon", "comp", "comp2", "width", "limiter", "gate", "ghost",
    "pre1073", "eqp1a", "distress", "cl1b", "ce1", "echo201", "verb224", "curve", "tdeess", "tair",
    "tape", "spool", "lumen", "tlim", "clip", "voices", "e4000",
    "pre1073x2", "distressx3", "verb224x4", "curvex3", "tairx2", "cl1bx4", "eqp1ax3",
};

class Sweep
{
public:
    explicit Sweep (const std::string& moduleId) : module (moduleId)
    {
        test::switchAllModulesOff (*p);
        if (const auto* info = findModuleInfo (module); info != nullptr && info->enableParam != nullptr)
            test::setParam (*p, info->enableParam, 1.0f);
        if (module == "limiter")
            test::setParam (*p, "fx_limiter_bypass", 0.0f);

        kind = module;
        if (kind.size() > 2 && kind[kind.size() - 2] == 'x')
            kind = kind.substr (0, kind.size() - 2);
        for (const auto& [suffix, value] : audibleContext (kind))
            context[module + suffix] = value;
        for (const auto& [id, value] : fixedContext (module))
            context[id] = value;
        for (const auto& [id, value] : context)
            test::setParam (*p, id.c_str(), value);

        if (module == "output")
        {
            // One modelled unit on each built-in send bus, so that the send controls are heard.
            const char* const routed[] = { "verb224", "eqp1a", "distress", "cl1b" };
            for (int bus = 0; bus < 4; ++bus)
            {
                test::setParam (*p, (std::string (routed[bus]) + "_on").c_str(), 1.0f);
                p->getChain().sendRoutes[(size_t) effectKeyIndex (routed[bus])] = bus + 1;
            }
        }

        p->setNonRealtime (true); // an offline bounce: deterministic pitch tracking

        p->prepareToPlay (rate, hostBlock);
        // The convolution's swell, the optical cell and the gate's hold act over phrases: listen longer.
        const bool slow = module == "ghost" || module == "comp2" || module == "gate";
        const bool echoes = kind == "echo201" || kind == "spool" || kind == "lumen";
        signal = test::makeVocalLike (rate, echoes ? 8 * length : slow ? 4 * length : length);
        // Left and right differ, so that linked detectors, ping-pong and width controls show.
        signal.applyGain (1, 0, signal.getNumSamples(), 0.6f);
    }

    /** Output for the current parameter values, from a freshly reset processor. */
    juce::AudioBuffer<float> renderNow()
    {
        // One block lets the pull hand the settings over; the convolution's impulse is shaped
        // on its own thread, so wait for it before listening.
        const auto warm = test::makeVocalLike (rate, hostBlock);
        auto* ghost = dynamic_cast<plimghost::GhostConvEngine*> (&p->getChain().effectModule (6));
        for (int i = 0; i < 400; ++i)
        {
            test::render (*p, warm, hostBlock);
            if (ghost == nullptr || ghost->bypassed || ! ghost->isRebuildPending())
                break;
            test::runMessageLoopFor (5); // the service timer wakes the shaping thread
        }
        // A handed-over impulse is crossfaded in over 50 ms.
        if (ghost != nullptr && ! ghost->bypassed)
            for (int i = 0; i < 10; ++i)
            {
                test::runMessageLoopFor (5); // the service timer wakes the shaping thread
                test::render (*p, warm, hostBlock);
            }
        p->reset();
        return test::render (*p, signal, hostBlock);
    }

    /** Puts a parameter back to its context value, or to its default. */
    void restore (const std::string& id)
    {
        const auto held = context.find (id);
        test::setParam (*p, id.c_str(), held != context.end() ? held->second : findParamSpec (id)->defaultValue);
    }

    std::unique_ptr<ZarvikProcessor> p = std::make_unique<ZarvikProcessor>();
    std::string module, kind;
    std::map<std::string, float> context;
    juce::AudioBuffer<float> signal;
};

class ParameterSweep : public ::testing::TestWithParam<const char*>
{
};
} // namespace

TEST (ParameterSweep, EveryParameterBelongsToASweptModuleOrANumberedInstance)
{
    std::set<std::string> swept (std::begin (sweptModules), std::end (sweptModules));
    for (const auto& spec : paramSpecs())
    {
        std::string m (spec.module);
        const auto x = m.find ('x', m.size() > 2 ? m.size() - 2 : 0);
        const bool numbered = x != std::string::npos && x + 1 < m.size() && m[x + 1] >= '2' && m[x + 1] <= '4';
        EXPECT_TRUE (swept.count (m) == 1 || (numbered && swept.count (m.substr (0, x)) == 1)) << spec.id;
    }
}

TEST_P (ParameterSweep, EachValueStaysFiniteAndBoundedAndEveryControlIsHeard)
{
    Sweep sweep (GetParam());
    auto& p = *sweep.p;
    std::vector<std::string> unheard;
    int swept = 0;

    for (const auto& spec : paramSpecs())
    {
        if (sweep.module != spec.module)
            continue;
        ++swept;
        const bool enable = findModuleInfo (sweep.module) != nullptr
                            && juce::String (findModuleInfo (sweep.module)->enableParam) == spec.id;
        std::vector<float> values { spec.minValue, spec.maxValue };
        if (spec.type == paramChoice && spec.maxValue - spec.minValue >= 2.0f)
            values.push_back (std::round (0.5f * (spec.minValue + spec.maxValue)));

        const std::string suffix = std::string (spec.id).substr (sweep.module.size());
        const auto extra = controlContext (sweep.kind, suffix);
        for (const auto& [s, v] : extra)
            test::setParam (p, (sweep.module + s).c_str(), v);

        std::vector<juce::AudioBuffer<float>> outs;
        for (float v : values)
        {
            test::setParam (p, spec.id, v);
            auto out = sweep.renderNow();
            EXPECT_TRUE (test::allFinite (out)) << spec.id << " = " << v;
            EXPECT_LT (juce::jmax (test::peak (out, 0), test::peak (out, 1)), sanePeak) << spec.id << " = " << v;
            outs.push_back (std::move (out));
        }
        for (const auto& restore : extra)
            sweep.restore (sweep.module + restore.first);
        sweep.restore (spec.id);
        if (enable)
            test::setParam (p, spec.id, 1.0f);

        float change = 0.0f;
        for (size_t k = 1; k < outs.size(); ++k)
            change = juce::jmax (change, test::maxAbsDifference (outs[0], outs[k]));
        if (change < 1.0e-5f && ! isSilentByDesign (spec.id))
            unheard.push_back (spec.id);
    }

    EXPECT_GT (swept, 0);
    std::string list;
    for (auto& id : unheard)
        list += id + " ";
    EXPECT_TRUE (unheard.empty()) << "controls that change nothing: " << list;
}

INSTANTIATE_TEST_SUITE_P (Modules, ParameterSweep, ::testing::ValuesIn (sweptModules),
                          [] (const ::testing::TestParamInfo<const char*>& info) { return std::string (info.param); });

} // namespace integration_sweep_test
