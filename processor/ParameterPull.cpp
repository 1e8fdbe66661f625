/*
 * Carries parameter values into the chain's modules and exchanges the modules that depend on the
 * processing mode. Each pull first compares a snapshot (change count, configuration and module
 * epochs, tempo, send routes) with the last one; if nothing differs it publishes just the tuner
 * reading, otherwise it writes the settings and runs the binders, which keep their own watch on
 * the same counter. A mode change runs in two halves: setProcessingMode builds and offers new
 * modules away from the audio thread, and switchModeBetweenBlocks fades the output out before
 * taking them.
 */
#include "processor/ZarvikProcessor.h"
#include <BinaryData.h>

#include "dsp/CompressorModule.h"
#include "dsp/DemonModule.h"
#include "dsp/GainModule.h"
#include "dsp/GateModule.h"
#include "dsp/GhostConvEngine.h"
#include "dsp/LimiterModule.h"
#include "dsp/PitchCorrectorModule.h"
#include "dsp/StereoWidthModule.h"
#include "dsp/hwcore/SuiteNoiseModule.h"

#include <cmath>

namespace zarvik
{
namespace
{
using namespace pulled;

/** Nearest integer with halves to even; 0 for a value that is not a number. */
int nearest (float x) noexcept
{
    // Infinities end here too, so they give 0 and not the limit of the clamp below.
    if (! std::isfinite (x))
        return 0;
    // The clamp comes before the cast because converting a float beyond the range of int is
    // undefined. In the default rounding mode 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2.
    return (int) std::nearbyint (juce::jlimit (-1.0e6f, 1.0e6f, x));
}

// Gives null when the module is of another type; callers then skip the settings of that type and
// leave the module in place.
template <typename Module>
Module* as (dsp::DspModule& m) noexcept
{
    return dynamic_cast<Module*> (&m);
}
} // namespace

//==============================================================================
void ZarvikProcessor::bindParameterBinders()
{
    // Pointers are resolved once: a push never looks a parameter up by name.
    for (int instance = 0; instance < 4; ++instance)
    {
        const auto i = (size_t) instance;
        hwChainBindings[i].bind (state, instance);
        curveBindings[i].bind (state, instance);
        deEsserAirTapeBindings[i].bind (state, instance);
        spoolDelayBindings[i].bind (state, instance);
        lumenVerbBindings[i].bind (state, instance);
        voicesDoublerBindings[i].bind (state, instance);
        clipperBindings[i].bind (state, instance);
        kivLimiterBindings[i].bind (state, instance);
    }
}

void ZarvikProcessor::pushBinders (double hostBpm) noexcept
{
    // About a thousand bound values sit in as many parameter objects; they are read and compared
    // only when some parameter has changed since the last push.
    const bool moved = binderChanges.moved (parameterChanges.current());
    // The watch has now stored this count and would answer false if asked again, so every binder
    // below must share the one answer.
    auto& host = chain.binderHost();
    hwChainBindings[0].push (host, moved);
    curveBindings[0].push (host, moved);
    deEsserAirTapeBindings[0].push (host, moved);
    // A pull can get here with no parameter changed, for instance on a new tempo alone. The delays
    // then receive the tempo while moved is false, which is why the push itself is not skipped.
    for (auto& b : spoolDelayBindings)
        b.push (host, hostBpm, moved);
    for (auto& b : lumenVerbBindings)
        b.push (host, moved);
    for (auto& b : voicesDoublerBindings)
        b.push (host, moved);
    for (auto& b : clipperBindings)
        b.push (host, moved);
    for (auto& b : kivLimiterBindings)
        b.push (host, moved);
    for (size_t i = 1; i < 4; ++i)
    {
        hwChainBindings[i].push (host, moved);
        curveBindings[i].push (host, moved);
        deEsserAirTapeBindings[i].push (host, moved);
    }
}

double ZarvikProcessor::hostTempo() const noexcept
{
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm())
                return *bpm;
    // Zero stands for an unknown tempo: no play head, no position or no BPM in it. pullParameters
    // keeps a zero from the ghost engine, while pushBinders hands it on to the delays as it is.
    return 0.0;
}

void ZarvikProcessor::applyProcessingMode() noexcept
{
    configureModeModules (&chain.effectModule (3), &chain.effectModule (ChainEngine::pitchEffect), isLiveMode());
}

// Either pointer may be null and a module of another type is passed over, so setProcessingMode can
// configure one new module at a time and applyProcessingMode both of those already in the chain.
void ZarvikProcessor::configureModeModules (dsp::DspModule* limiterModule, dsp::DspModule* pitchModule, bool live) const
{
    // Live playing cannot wait for the full lookahead; mixing can.
    if (auto* limiter = limiterModule != nullptr ? as<dsp::LimiterModule> (*limiterModule) : nullptr)
        limiter->shortLookahead = live;
    // The neural tracker's network comes from the embedded weights, parsed once per module on
    // the preparing thread; should they ever fail to parse the module corrects with the tune
    // engine (live) or the pitch analyser (mixing) instead.
    if (auto* pitch = pitchModule != nullptr ? as<dsp::PitchCorrectorModule> (*pitchModule) : nullptr)
    {
        pitch->latencyMode = live ? 1 : 0;
        pitch->offline = isNonRealtime();
        if (! pitch->tracker.hasModel())
            pitch->tracker.loadModel (BinaryData::F0Tracker_crpt, (std::size_t) BinaryData::F0Tracker_crptSize);
    }
}

void ZarvikProcessor::setProcessingMode (bool live)
{
    // The exchange stands first so that the mode is stored even while the processor is unprepared;
    // in that case no modules are built. Asking for the mode already set also ends here, which
    // spares a needless fade.
    if (processingMode.exchange (live) == live || preparedSampleRate <= 0.0 || preparedBlockSize <= 0)
        return;

    // Modules of the last change that the audio thread has let go of, and an offer it has not
    // taken yet (built for the mode just left), are deleted here, away from the audio thread.
    chain.collectReplacedModules().reset();
    chain.offerModules (nullptr).reset();

    // Only the modules whose sound depends on the mode are made again; anything else in their
    // place (a test's stand-in) stays.
    auto swap = std::make_unique<ChainEngine::ModuleSwap>();
    if (as<dsp::LimiterModule> (chain.slotModule (ChainEngine::limiterSlot)) != nullptr)
    {
        auto limiter = std::make_unique<dsp::LimiterModule>();
        // Of the limiter's parameters just the bypass is read here; ceiling, release, drive and
        // the rest are written by pullParameters.
        limiter->bypassed = on (raw (pp_fx_limiter_bypass, 0.0f));
        configureModeModules (limiter.get(), nullptr, live);
        chain.stageModule (*swap, ChainEngine::limiterSlot, std::move (limiter));
    }
    if (as<dsp::PitchCorrectorModule> (chain.slotModule (ChainEngine::pitchSlot)) != nullptr)
    {
        auto pitch = std::make_unique<dsp::PitchCorrectorModule>();
        // The same reading of the parameters as in pullParameters, so the new corrector starts
        // from the current settings and not from its own defaults.
        pitchParameters().writeTo (*pitch);
        configureModeModules (nullptr, pitch.get(), live);
        chain.stageModule (*swap, ChainEngine::pitchSlot, std::move (pitch));
    }
    // The swap is offered even when neither slot held its expected type and nothing was staged.
    chain.offerModules (std::move (swap)).reset();
}

void ZarvikProcessor::switchModeBetweenBlocks (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! chain.canTakeOfferedModules())
        return;

    // The old modules fade out over 5 ms; the swap happens once the output is silent, and the
    // state-load guard's fade brings the new ones in over its 32 ms.
    const double rate = preparedSampleRate > 0.0 ? preparedSampleRate : 48000.0;
    // The step is one over the number of samples in 5 ms. At 48000 Hz that is 1/240: a block of
    // 128 samples ends at a gain of about 0.47, and the next block reaches zero after 112 more.
    const float step = (float) (1000.0 / (5.0 * rate));
    const int n = buffer.getNumSamples();
    auto* const* data = buffer.getArrayOfWritePointers();
    float g = modeFadeGain;
    for (int i = 0; i < n; ++i)
    {
        // One gain value serves all channels of a frame, which keeps the stereo image still during
        // the fade. Stopping at exactly 0 silences the rest of the block and lets the test below
        // detect the end.
        g = juce::jmax (0.0f, g - step);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            if (data[ch] != nullptr)
                data[ch][i] *= g;
    }
    modeFadeGain = g;
    // The gain has been stored, so an unfinished fade goes on from here in the next block. The
    // modules are exchanged only after a block that ended in silence.
    if (g > 0.0f || n <= 0)
        return;

    if (chain.takeOfferedModules())
    {
        hostedRack.stateLoadGuard.setFadeGain (0.0f);
        // The limiter's lookahead depends on the mode, so the latency may have changed with the
        // modules; the audio thread just raises a flag for it.
        mixerLatencyDirty.store (true);
    }
    // Full gain again for the next mode change, also when takeOfferedModules returned false and no
    // exchange took place.
    modeFadeGain = 1.0f;
}

dsp::PitchCorrectorParameters ZarvikProcessor::pitchParameters() const noexcept
{
    // Each member starts at its parameter's default, which a missing parameter keeps; the rest
    // are held to the parameter table's ranges, as every other pulled value is.
    dsp::PitchCorrectorParameters v;
    v.on = ranged (pp_pitch_on, v.on);
    v.root = ranged (pp_pitch_root, v.root);
    v.scale = ranged (pp_pitch_scale, v.scale);
    v.scaleMask = ranged (pp_pitch_scale_mask, v.scaleMask);
    v.retuneMs = ranged (pp_pitch_retune_ms, v.retuneMs);
    v.humanize = ranged (pp_pitch_humanize, v.humanize);
    // A law at its default looks the same as a missing law parameter, so its presence is passed
    // along separately.
    v.hasLaw = hasRaw (pp_pitch_law);
    v.law = ranged (pp_pitch_law, v.law);
    v.stabilize = ranged (pp_pitch_stabilize, v.stabilize);
    v.sustain = ranged (pp_pitch_sustain, v.sustain);
    v.doublerMix = ranged (pp_pitch_doubler_mix, v.doublerMix);
    v.doublerWidth = ranged (pp_pitch_doubler_width, v.doublerWidth);
    v.amount = ranged (pp_pitch_amount, v.amount);
    v.referenceHz = ranged (pp_pitch_ref_hz, v.referenceHz);
    v.rangeLow = ranged (pp_pitch_range_low, v.rangeLow);
    v.rangeHigh = ranged (pp_pitch_range_high, v.rangeHigh);
    v.formant = ranged (pp_pitch_formant, v.formant);
    v.formantShift = ranged (pp_pitch_formant_shift, v.formantShift);
    v.mix = ranged (pp_pitch_mix, v.mix);
    return v;
}

//==============================================================================
void ZarvikProcessor::publishTunerReading() noexcept
{
    // Without a corrector from the last full pull the published values stay as they were.
    if (tunerSource == nullptr)
        return;
    const auto tuner = tunerSource->getTunerReading();
    tunerHz.store (tuner.inputHz, std::memory_order_relaxed);
    tunerMidi.store (tuner.targetMidi, std::memory_order_relaxed);
    tunerCents.store (tuner.cents, std::memory_order_relaxed);
    tunerTracking.store (tuner.tracking, std::memory_order_relaxed);
}

void ZarvikProcessor::pullParameters() noexcept
{
    // Read once, so the comparison, the binders and the ghost engine all work with the same tempo
    // within a block.
    const double tempo = hostTempo();

    // Everything the pull reads apart from the modules it writes to. The change count is read
    // before any value: a change stored while the pull runs moves it again for the next block.
    const auto parameterCount = parameterChanges.current();
    const auto chainConfiguration = chain.configurationEpoch();
    const auto moduleEpochs = chain.moduleSettingsEpochs();
    // The first pull is never taken as unchanged, because valid starts the comparison. Tempo is
    // compared exactly, so even a tiny drift leads to a full pull.
    bool unchanged = lastPull.valid && parameterCount == lastPull.parameterCount && chainConfiguration == lastPull.chainConfiguration
                     && moduleEpochs == lastPull.moduleEpochs && tempo == lastPull.tempo;
    // The loop does not stop at the first difference: every route has to be stored, or a stale one
    // would cause another full pull in the next block.
    for (int e = 0; e < numEffects; ++e)
    {
        const int route = chain.sendRoutes[(size_t) e].load (std::memory_order_relaxed);
        unchanged = unchanged && route == lastPull.routes[(size_t) e];
        lastPull.routes[(size_t) e] = route;
    }
    // The snapshot keeps the count read at the start, not one read after the writes. If it was 7
    // and a change during the pull makes it 8, the next block finds 8 against 7 and pulls again.
    lastPull.valid = true;
    lastPull.parameterCount = parameterCount;
    lastPull.chainConfiguration = chainConfiguration;
    lastPull.moduleEpochs = moduleEpochs;
    lastPull.tempo = tempo;
    if (unchanged)
    {
        // The reading follows the audio and not the parameters, so it is published even when there
        // is nothing to pull.
        publishTunerReading();
        return;
    }

    if (auto* input = as<dsp::GainModule> (chain.slotModule (ChainEngine::inputGainSlot)))
        input->gainDb = ranged (pp_in_gain_db, 0.0f);

    chain.pitchOn = on (raw (pp_pitch_on, 0.0f));
    // A plain pointer that is renewed only in a full pull, yet also used by the early return
    // above. Replacing the corrector must therefore show in the snapshot, or the pointer would
    // outlive its module.
    tunerSource = as<dsp::PitchCorrectorModule> (chain.effectModule (ChainEngine::pitchEffect));
    if (tunerSource != nullptr)
        pitchParameters().writeTo (*tunerSource);
    publishTunerReading();

    auto& demonModule = chain.effectModule (4);
    // The bypass belongs to the base class and is set before the cast, so a module of another type
    // in this place still follows the switch.
    demonModule.bypassed = ! on (raw (pp_demon_on, 0.0f));
    if (auto* demon = as<dsp::DemonModule> (demonModule))
    {
        demon->lowerSemitones = ranged (pp_demon_lower_semis, -12.0f);
        demon->upperSemitones = ranged (pp_demon_upper_semis, 12.0f);
        demon->formantShift = ranged (pp_demon_formant_shift, -6.0f);
        demon->lowerMix = ranged (pp_demon_lower_mix, 0.8f);
        demon->upperMix = ranged (pp_demon_upper_mix, 0.8f);
        demon->dryMix = ranged (pp_demon_dry_mix, 0.0f);
        demon->growl = ranged (pp_demon_growl, 0.0f);
        demon->sub = ranged (pp_demon_sub, 0.0f);
        demon->width = ranged (pp_demon_width, 0.25f);
        demon->chorus = ranged (pp_demon_chorus, 0.0f);
        // Choice 0 puts the sub 12 semitones down; every other choice, including the fallback of
        // 1, puts it 24 down.
        demon->subOctave = nearest (raw (pp_demon_sub_oct, 1.0f)) == 0 ? -12 : -24;
        demon->tone = ranged (pp_demon_tone, 0.0f);
        demon->trimDb = ranged (pp_demon_trim_db, 0.0f);
        // Choices arrive as floats: they are held to their range first and then rounded, so 1.9
        // selects 2 where a plain cast would select 1.
        demon->mode = nearest (ranged (pp_demon_mode, 0.0f));
        demon->placement = nearest (raw (pp_fx_demon_placement, 1.0f));
    }

    auto& compModule = chain.effectModule (ChainEngine::compEffect);
    compModule.bypassed = ! on (raw (pp_comp_on, 0.0f));
    // Kept in a variable because two more settings are written through it after the binders have
    // run.
    auto* comp = as<dsp::CompressorModule> (compModule);
    if (comp != nullptr)
    {
        // The knob positions go to the model unchanged: it maps them through its own knob laws.
        comp->model = 1;
        comp->mix = ranged (pp_comp_mix, 1.0f);
        comp->fetInputDb = raw (pp_comp_threshold_db, -18.0f);
        comp->fetOutputDb = raw (pp_comp_cla_output_db, -18.0f);
        comp->attackMs = ranged (pp_comp_attack_ms, 5.0f);
        comp->releaseMs = ranged (pp_comp_release_ms, 120.0f);
        comp->ratio = ranged (pp_comp_ratio, 3.0f);
        comp->allButtons = on (raw (pp_comp_all_in, 0.0f));
        comp->inputTrimDb = ranged (pp_comp_input_db, 0.0f);
        comp->outputTrimDb = ranged (pp_comp_output_db, 0.0f);
    }

    // Each width setting falls back to its default when the tree lacks its parameter.
    auto& widthModule = chain.effectModule (5);
    widthModule.bypassed = ! on (raw (pp_width_on, 0.0f));
    if (auto* width = as<dsp::StereoWidthModule> (widthModule))
    {
        width->doublerMix = ranged (pp_width_doubler_mix, 0.5f);
        width->delayMs = ranged (pp_width_delay_ms, 22.0f);
        width->detuneCents = ranged (pp_width_detune_cents, 12.0f);
        width->amount = ranged (pp_width_amount, 1.0f);
        width->mode = nearest (ranged (pp_width_mode, 0.0f));
        width->monoSafe = on (raw (pp_width_mono_safe, 0.0f));
    }

    auto& limiterModule = chain.effectModule (3);
    // This parameter is a bypass and not an on switch, so it is not negated as those of the other
    // effects are. When it is missing, the fallback of 0 leaves the limiter working.
    const bool limiterOff = on (raw (pp_fx_limiter_bypass, 0.0f));
    limiterModule.bypassed = limiterOff;
    if (auto* limiter = as<dsp::LimiterModule> (limiterModule))
    {
        limiter->ceilingDb = ranged (pp_lim_ceiling_db, -0.3f);
        limiter->releaseMs = ranged (pp_lim_release_ms, 150.0f);
        limiter->autoRelease = on (raw (pp_lim_auto_release, 1.0f));
        limiter->driveDb = ranged (pp_lim_drive_db, 0.0f);
        limiter->truePeak = on (raw (pp_lim_true_peak, 0.0f));
        limiter->mode = nearest (ranged (pp_lim_mode, 1.0f));
    }

    const auto stageGain = [] (juce::dsp::Gain<float>& stage, float linear) { stage.setGainLinear (linear); };
    stageGain (chain.outputStage (ChainEngine::pitchSlot), gainOf (raw (pp_fx_pitch_output, 0.0f)));
    // The slot stays fully wet; the corrector gets its mix as one of its own parameters.
    chain.setSlotWetProportion (ChainEngine::pitchSlot, 1.0f);

    // No output parameter is read for this slot, so its output stage is held at a linear gain of
    // 1, which changes nothing.
    stageGain (chain.outputStage (ChainEngine::harmoniserSlot), 1.0f);
    chain.setSlotWetProportion (ChainEngine::harmoniserSlot, pct (raw (pp_fx_demon_mix, 100.0f)));
    stageGain (chain.inputStage (ChainEngine::harmoniserSlot), gainOf (raw (pp_fx_demon_input, 0.0f)));

    stageGain (chain.outputStage (ChainEngine::widthSlot), gainOf (raw (pp_fx_width_output, 0.0f)));
    chain.setSlotWetProportion (ChainEngine::widthSlot, pct (raw (pp_fx_width_mix, 100.0f)));
    stageGain (chain.inputStage (ChainEngine::widthSlot), gainOf (raw (pp_fx_width_input, 0.0f)));

    stageGain (chain.outputStage (ChainEngine::limiterSlot), gainOf (raw (pp_fx_limiter_output, 0.0f)));
    // Switching the limiter off also sets the slot's wet share to 0, whatever the mix parameter
    // says.
    chain.setSlotWetProportion (ChainEngine::limiterSlot, limiterOff ? 0.0f : pct (raw (pp_fx_limiter_mix, 100.0f)));
    stageGain (chain.inputStage (ChainEngine::limiterSlot), gainOf (raw (pp_fx_limiter_input, 0.0f)));

    // A missing parameter means off here, unlike the second compressor below, which is on when its
    // parameter is missing.
    const bool gateOff = ! hasRaw (pp_gate_on) || ! on (raw (pp_gate_on, 0.0f));
    const float suppression = raw (pp_fx_gate_suppression, 0.0f);
    // Above 0.01 the suppressor works in place of the gate. With the gate switched on and a
    // suppression of 0.5, the gate is bypassed and the suppressor runs; with 0 the gate runs, and
    // the suppressor is still not bypassed but is given 0.
    chain.gate().bypassed = gateOff || suppression > 0.01f;
    if (auto* gate = as<dsp::GateModule> (chain.gate()))
    {
        gate->thresholdDb = ranged (pp_gate_threshold_db, 0.0f);
        gate->ratio = ranged (pp_gate_ratio, 0.0f);
        gate->attackMs = ranged (pp_gate_attack_ms, 0.0f);
        gate->releaseMs = ranged (pp_gate_release_ms, 0.0f);
        gate->holdMs = ranged (pp_gate_hold_ms, 0.0f);
        gate->rangeDb = ranged (pp_gate_range_db, 0.0f);
        gate->hysteresis = on (raw (pp_gate_hysteresis, 0.0f));
    }
    chain.noiseSuppressor().bypassed = gateOff;
    dsp::writeNoiseSuppressorSettings (chain.noiseSuppressor(), suppression, raw (pp_fx_gate_aggressive, 0.0f),
                                       raw (pp_fx_gate_listen, 0.0f));

    auto& ghostModule = chain.effectModule (6);
    const bool ghostOff = ! on (raw (pp_ghost_on, 0.0f));
    ghostModule.bypassed = ghostOff;
    if (auto* ghost = as<plimghost::GhostConvEngine> (ghostModule))
    {
        // The engine has a switch of its own besides the module's flag; both get the same value so
        // that they cannot disagree.
        ghost->setBypassed (ghostOff);
        ghost->setRiseMs (raw (pp_ghost_rise_ms, 0.0f));
        ghost->setSpace (pct (raw (pp_ghost_space, 0.0f)));
        ghost->setMix (pct (raw (pp_ghost_mix, 0.0f)));
        ghost->setPredelayMs (raw (pp_ghost_predelay_ms, 0.0f));
        ghost->setTone (pct (raw (pp_ghost_tone, 0.0f)));
        ghost->setWidth (pct (raw (pp_ghost_width, 0.0f)));
        ghost->setSyncOn (on (raw (pp_ghost_sync_on, 0.0f)));
        ghost->setDivision (nearest (ranged (pp_ghost_division, 0.0f)));
        ghost->setCharacter (nearest (ranged (pp_ghost_character, 0.0f)));
        ghost->setOutputDb (raw (pp_ghost_output, 0.0f));
    }
    stageGain (chain.inputStage (ChainEngine::convolutionSlot), gainOf (raw (pp_fx_ghost_input, 0.0f)));
    // While the tempo is unknown the engine is not told anything, so the last tempo it was given
    // stands.
    if (tempo > 0.0)
        if (auto* ghost = as<plimghost::GhostConvEngine> (ghostModule))
            ghost->setHostBpm ((float) tempo);

    pushBinders (tempo);

    auto& comp2Module = chain.secondCompressor();
    comp2Module.bypassed = hasRaw (pp_comp2_on) && ! on (raw (pp_comp2_on, 1.0f));
    if (auto* comp2 = as<dsp::CompressorModule> (comp2Module))
    {
        // The second compressor is fixed to model 2 and gets the peak reduction and opto settings,
        // where the first is fixed to model 1 and gets the fet ones.
        comp2->model = 2;
        comp2->mix = ranged (pp_comp2_mix, 1.0f);
        comp2->peakReduction = ranged (pp_fx_comp2_compress, 40.0f);
        comp2->optoGainDb = ranged (pp_comp2_makeup_db, 0.0f);
        comp2->limitMode = on (raw (pp_fx_comp2_la2a_limit, 0.0f));
        comp2->hfEmphasis = ranged (pp_fx_comp2_la2a_hifreq, 100.0f);
        comp2->inputTrimDb = ranged (pp_comp2_input_db, 0.0f);
        comp2->outputTrimDb = ranged (pp_comp2_output_db, 0.0f);
    }

    if (comp != nullptr)
    {
        comp->limitMode = on (raw (pp_fx_comp_la2a_limit, 0.0f));
        comp->hfEmphasis = ranged (pp_fx_comp_la2a_hifreq, 100.0f);
    }

    // The audible output gain is the processor's own, after the dry/wet mix.
    if (auto* output = as<dsp::GainModule> (chain.slotModule (ChainEngine::outputGainSlot)))
        output->gainDb = 0.0f;

    for (int g = 0; g < ChainEngine::numBuses; ++g)
    {
        const auto b = (size_t) g;
        // Adding the bus index to the first send's enumerator needs the levels of all sends to
        // follow one another in the enum, and likewise the mutes, bypasses and ducks. A missing
        // level leaves the bus at the value it has.
        if (hasRaw ((PulledParam) (pp_send1_level + g)))
            chain.sendLevelDb[b] = raw ((PulledParam) (pp_send1_level + g), -60.0f);
        const auto mute = (PulledParam) (pp_send1_mute + g);
        const auto bypass = (PulledParam) (pp_send1_bypass + g);
        const auto duck = (PulledParam) (pp_send1_duck + g);
        // The three are written together or not at all: if one is missing, the bus keeps its mute,
        // bypass and duck as they were.
        if (hasRaw (mute) && hasRaw (bypass) && hasRaw (duck))
        {
            chain.busMute[b] = on (raw (mute, 0.0f));
            chain.busBypass[b] = on (raw (bypass, 0.0f));
            // The value comes through raw and not ranged, so the limits of 0 and 1 are applied
            // here after the conversion.
            chain.busDuck[b] = juce::jlimit (0.0f, 1.0f, pct (raw (duck, 0.0f)));
        }
    }
}

} // namespace zarvik
