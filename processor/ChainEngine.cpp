/*
 * Runs a block of audio through a reorderable chain of effects, with send buses mixed back in just
 * before the output gain. Modules sit in numbered slots, each with its own dry/wet mixer, gain
 * stages and meters, while the gate, the noise suppressor and the second compressor are held
 * outside the slots. prepare must run before process, because it makes the mixers, ramps and bus
 * buffer that process relies on. Settings reach the running chain through atomics: an effect order
 * guarded by a sequence count, a route per effect, and single-pointer exchanges that bring
 * prepared modules in and hand the replaced ones back.
 */
#include "processor/ChainEngine.h"

#include "dsp/FiniteGuard.h"
#include "dsp/GainModule.h"
#include "dsp/GhostConvEngine.h"
#include "processor/BlockPeak.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zarvik
{
namespace
{
// Tied to constructionKinds by the static_assert in buildModules: sixteen modelled kinds plus
// "curve" make 17 entries, so a kind added to the list needs this count raised too.
constexpr int modelledKindCount = 16;

// Construction order of the multi-instance kinds: the sixteen modelled kinds, then "curve".
const char* const constructionKinds[] = {
    "pre1073", "eqp1a", "distress", "cl1b", "ce1", "echo201", "verb224", "tdeess",
    "tair", "tape", "spool", "lumen", "tlim", "clip", "voices", "e4000", "curve"
};
// Order of the extra instances, kind by kind.
const char* const extraInstanceKinds[] = {
    "pre1073", "eqp1a", "distress", "cl1b", "ce1", "echo201", "verb224", "curve",
    "tdeess", "tair", "tape", "spool", "lumen", "tlim", "clip", "voices", "e4000"
};

// Returns the mean square of the loudest channel, not a sum over channels, so a signal on one side
// alone reads as loud as the same signal on both. It divides by n, so n must be above zero;
// mixSends returns early on an empty block for that reason.
float largestMeanSquare (const juce::AudioBuffer<float>& b, int n) noexcept
{
    if (b.hasBeenCleared())
        return 0.0f;
    float m = 0.0f;
    int ch = 0;
    for (; ch + 2 <= b.getNumChannels(); ch += 2)
    {
        // Sums are kept in double and narrowed after the division, so a long or loud block loses
        // no precision while adding up.
        double first = 0.0, second = 0.0;
        sumsOfSquares (b.getReadPointer (ch), b.getReadPointer (ch + 1), n, first, second);
        m = juce::jmax (m, (float) (first / n));
        m = juce::jmax (m, (float) (second / n));
    }
    // Takes the channel left over by the pairs: with three channels, 0 and 1 go together above and
    // 2 is measured here.
    for (; ch < b.getNumChannels(); ++ch)
        m = juce::jmax (m, (float) (sumOfSquares (b.getReadPointer (ch), n) / n));
    return m;
}

/** A slot's dry/wet mixer, made for the latency of the module it runs. */
/** A slot's dry/wet mixer, its dry path delayed by the module's latency with its fraction. The
    capacity leaves room above that delay for a module whose delay moves with a setting between
    prepares (the limiter's true peak); `latency` and `capacity` say what was set. */
std::unique_ptr<DelayedDryMixer> makeSlotMixer (const dsp::DspModule& module, const juce::dsp::ProcessSpec& spec,
                                                              double& latency, double& capacity)
{
    // A negative latency counts as none. A module reporting 10.5 samples gets a capacity of 11 +
    // 16 = 27, so its delay can later grow to 27 without a new mixer.
    latency = juce::jmax (0.0, module.getExactLatencySamples());
    capacity = std::ceil (latency) + 16.0;
    auto mixer = std::make_unique<DelayedDryMixer> ((int) capacity);
    mixer->prepare (spec);
    mixer->setWetLatency ((float) latency);
    mixer->setWetMixProportion (1.0f);
    return mixer;
}
} // namespace

//==============================================================================
float ChainEngine::sendLevelToGain (float db) noexcept
{
    // The bottom of the range is true silence rather than a very small gain: -60 dB, the starting
    // level, gives exactly 0, while -20 dB gives 0.1.
    return db <= -59.9f ? 0.0f : juce::Decibels::decibelsToGain (db);
}

void ChainEngine::runGainStage (juce::dsp::Gain<float>& stage, juce::dsp::AudioBlock<float> block) noexcept
{
    // A ramp has to go through the stage itself, since processing is what moves it forward. A
    // settled gain is one constant for the block, and at exactly 1 the samples are not touched at
    // all.
    if (stage.isSmoothing())
        stage.process (juce::dsp::ProcessContextReplacing<float> (block));
    else if (const float g = stage.getGainLinear(); g != 1.0f)
        block.multiplyBy (g);
}

//==============================================================================
ChainEngine::ChainEngine()
{
    for (auto& m : peakIn) m.store (0.0f, std::memory_order_relaxed);
    for (auto& m : peakOut) m.store (0.0f, std::memory_order_relaxed);
    for (auto& m : rmsOut) m.store (0.0f, std::memory_order_relaxed);
    for (auto& r : sendRoutes) r.store (0, std::memory_order_relaxed);
    for (auto& m : busMeterDb) m.store (-90.0f, std::memory_order_relaxed);
    for (auto& m : busReductionDb) m.store (0.0f, std::memory_order_relaxed);
    sendLevelDb.fill (-60.0f);
    busMute.fill (false);
    busBypass.fill (false);
    busDuck.fill (0.0f);
    duckEnvelopeDb.fill (-90.0f);

    // Both copies start from the same order, so process has a valid one before anything is
    // published. The published copy holds bytes, so effect indices must fit in eight bits.
    const auto& order = defaultEffectOrder();
    for (int i = 0; i < numEffects; ++i)
    {
        publishedOrder[(size_t) i].store ((std::uint8_t) order[(size_t) i], std::memory_order_relaxed);
        workingOrder[(size_t) i] = order[(size_t) i];
    }

    // Placeholders without delay, so that reset and setSlotWetProportion have a mixer to call
    // before prepare makes the real ones.
    for (auto& m : mixers)
        m = std::make_unique<DelayedDryMixer> (0);

    // The modules must exist first, because fillSlots publishes plain pointers taken from
    // slotModules.
    buildModules();
    fillSlots();

    // Starting bypass state: modelled units and dynamic equalisers bypass themselves.
    for (int e : { 1, 4, 5, 6 })
        effectModule (e).bypassed = true;
    // These three are not reached through a slot, so their bypass flags are set directly.
    comp2Module->bypassed = true;
    gateModule->bypassed = true;
    noiseModule->bypassed = true;
}

// Both exchange points own what they hold through a raw pointer. A swap that was offered but not
// taken, or replaced but not collected, would leak without this.
ChainEngine::~ChainEngine()
{
    delete offeredSwap.exchange (nullptr);
    delete replacedSwap.exchange (nullptr);
}

// Creates the modules but does not prepare them, and publishes nothing; fillSlots has to follow.
void ChainEngine::buildModules()
{
    const auto& keys = effectKeys();
    const auto key = [&keys] (int e) { return keys[e].toRawUTF8(); };

    gateModule = makeChainModule (ChainModuleRole::gate, "gate");
    noiseModule = makeChainModule (ChainModuleRole::noiseSuppressor, "noise");

    slotModules[inputGainSlot] = makeChainModule (ChainModuleRole::inputGain, "gain");
    slotModules[pitchSlot] = makeChainModule (ChainModuleRole::pitch, key (0));
    slotModules[harmoniserSlot] = makeChainModule (ChainModuleRole::harmoniser, key (4));
    slotModules[compressorSlot] = makeChainModule (ChainModuleRole::compressor, key (1));
    comp2Module = makeChainModule (ChainModuleRole::secondCompressor, key (2));
    slotModules[widthSlot] = makeChainModule (ChainModuleRole::width, key (5));
    slotModules[outputGainSlot] = makeChainModule (ChainModuleRole::outputGain, "gain");
    slotModules[limiterSlot] = makeChainModule (ChainModuleRole::limiter, key (3));
    slotModules[convolutionSlot] = makeChainModule (ChainModuleRole::convolution, key (6));

    const auto build = [&] (const char* kind, int instance)
    {
        // effectKeyIndex counts over the whole key list, so the start of the multi-instance kinds
        // is subtracted to get the kind number that instanceEffectIndex expects.
        const int kindIndex = effectKeyIndex (kind) - firstMultiInstanceIndex;
        const int e = instanceEffectIndex (kindIndex, instance);
        const auto role = juce::String (kind) == "curve" ? ChainModuleRole::dynamicEq : ChainModuleRole::modelledUnit;
        slotModules[(size_t) slotForEffect (e)] = makeChainModule (role, key (e));
    };
    for (auto* kind : constructionKinds)
        build (kind, 1);
    // Instances 2 to 4 are built one full round at a time, in the order of the second list, where
    // "curve" comes eighth instead of last.
    for (int instance = 2; instance <= 4; ++instance)
        for (auto* kind : extraInstanceKinds)
            build (kind, instance);
    static_assert (std::size (constructionKinds) == modelledKindCount + 1);
}

// Republishes the pointer of each slot from its owner, then renews the typed views and counts a
// change of configuration. It has to run after any change to slotModules, or the slots would go on
// pointing at a destroyed module.
void ChainEngine::fillSlots() noexcept
{
    for (int i = 0; i < numSlots; ++i)
        slots[(size_t) i].store (slotModules[(size_t) i].get(), std::memory_order_release);
    refreshModuleViews();
    configuration.fetch_add (1, std::memory_order_acq_rel);
}

// Typed shortcuts into three slots, null when the slot holds another kind of module. Code that
// uses them must cope with null: gainSlotAtRest then answers false, and processType leaves out the
// impulse refresh. They own nothing and go stale as soon as a slot changes.
void ChainEngine::refreshModuleViews() noexcept
{
    ghost = dynamic_cast<plimghost::GhostConvEngine*> (&at (convolutionSlot));
    inputGain = dynamic_cast<dsp::GainModule*> (&at (inputGainSlot));
    outputGain = dynamic_cast<dsp::GainModule*> (&at (outputGainSlot));
}

//==============================================================================
dsp::DspModule* ChainEngine::BinderView::moduleAt (int effectIndex) noexcept
{
    if (effectIndex < 0 || effectIndex >= numEffects)
        return nullptr;
    return &chain.effectModule (effectIndex);
}

// An index out of range reads as 0, the same as an effect that feeds no bus.
std::int32_t ChainEngine::BinderView::routeAt (int effectIndex) const noexcept
{
    if (effectIndex < 0 || effectIndex >= numEffects)
        return 0;
    return chain.sendRoutes[(size_t) effectIndex].load (std::memory_order_relaxed);
}

void ChainEngine::BinderView::setPositionInputGain (int effectIndex, float gain) noexcept
{
    // An effect without a slot has no input stage, so a gain set for it is dropped without notice.
    const int slot = effectIndex >= 0 && effectIndex < numEffects ? slotForEffect (effectIndex) : -1;
    if (slot >= 0)
        chain.inputStages[(size_t) slot].setGainLinear (gain);
}

// The one lookup that also covers the second compressor, which has a module but no slot. The index
// is not checked here; BinderView::moduleAt checks it before calling.
dsp::DspModule& ChainEngine::effectModule (int effectIndex) noexcept
{
    if (effectIndex == comp2Effect)
        return *comp2Module;
    return at (slotForEffect (effectIndex));
}

// The assignment destroys the old module at once, before fillSlots publishes the new pointer, so
// this must not overlap with process. The new module is not prepared here, and the slot keeps its
// old mixer until prepare runs again. To change modules while audio runs, use stageModule and
// offerModules.
void ChainEngine::replaceEffectModule (int effectIndex, std::unique_ptr<dsp::DspModule> module)
{
    jassert (module != nullptr && effectIndex >= 0 && effectIndex < numEffects);
    if (effectIndex == comp2Effect)
        comp2Module = std::move (module);
    else
        slotModules[(size_t) slotForEffect (effectIndex)] = std::move (module);
    fillSlots();
}

// Roles that stand for exactly one module map to a member, a gain slot or a fixed effect index.
// Roles shared by several instances cannot name one, so they only assert and the module passed in
// is destroyed.
void ChainEngine::replaceRoleModule (ChainModuleRole role, std::unique_ptr<dsp::DspModule> module)
{
    jassert (module != nullptr);
    switch (role)
    {
        case ChainModuleRole::gate: gateModule = std::move (module); break;
        case ChainModuleRole::noiseSuppressor: noiseModule = std::move (module); break;
        case ChainModuleRole::inputGain: slotModules[inputGainSlot] = std::move (module); break;
        case ChainModuleRole::outputGain: slotModules[outputGainSlot] = std::move (module); break;
        case ChainModuleRole::pitch: replaceEffectModule (0, std::move (module)); break;
        case ChainModuleRole::compressor: replaceEffectModule (1, std::move (module)); break;
        case ChainModuleRole::secondCompressor: replaceEffectModule (2, std::move (module)); break;
        case ChainModuleRole::limiter: replaceEffectModule (3, std::move (module)); break;
        case ChainModuleRole::harmoniser: replaceEffectModule (4, std::move (module)); break;
        case ChainModuleRole::width: replaceEffectModule (5, std::move (module)); break;
        case ChainModuleRole::convolution: replaceEffectModule (6, std::move (module)); break;
        case ChainModuleRole::dynamicEq:
        case ChainModuleRole::modelledUnit: jassertfalse; break; // per instance: use the effect index
    }
    fillSlots();
}

//==============================================================================
void ChainEngine::prepare (const juce::dsp::ProcessSpec& hostSpec)
{
    // Modules divide by the rate and size buffers from the block: give them a usable spec.
    juce::dsp::ProcessSpec spec = hostSpec;
    // Written as a negated comparison so that a rate that is not a number is replaced too, along
    // with zero and negative ones.
    if (! (spec.sampleRate > 0.0))
        spec.sampleRate = 48000.0;
    spec.maximumBlockSize = juce::jmax (1u, spec.maximumBlockSize);
    spec.numChannels = juce::jmax (1u, spec.numChannels);
    // Kept for later: stageModule prepares incoming modules with it, and processType limits its
    // mixers and gain stages to this channel count.
    preparedSpec = spec;

    for (int i = 0; i < numSlots; ++i)
        at (i).prepareModule (spec);
    comp2Module->prepareModule (spec);
    gateModule->prepareModule (spec);
    noiseModule->prepareModule (spec);

    // Memory is only taken again when the size differs, so a repeated prepare with the same spec
    // reuses the buffer.
    if (busBuffer.getNumChannels() != (int) spec.numChannels || busBuffer.getNumSamples() != (int) spec.maximumBlockSize)
        busBuffer = juce::AudioBuffer<float> ((int) spec.numChannels, (int) spec.maximumBlockSize);
    busBuffer.clear();

    sampleRate = spec.sampleRate;
    for (int b = 0; b < numBuses; ++b)
    {
        // Ramp lengths are in samples: at 48000 Hz the send gain takes 1440 and the bus gain 960.
        // The send starts from silence, so after a prepare it glides up to its level instead of
        // jumping there.
        sendGain[(size_t) b].reset ((int) std::floor (0.03 * sampleRate));
        sendGain[(size_t) b].setCurrentAndTargetValue (0.0f);
        busGain[(size_t) b].reset ((int) std::floor (0.02 * sampleRate));
        busGain[(size_t) b].setCurrentAndTargetValue (1.0f);
        duckEnvelopeDb[(size_t) b] = -90.0f;
    }

    for (int i = 0; i < numSlots; ++i)
    {
        // Comes after the modules were prepared, because the mixer's delay is read from the
        // module's latency.
        mixers[(size_t) i] = makeSlotMixer (at (i), spec, mixerLatency[(size_t) i], mixerCapacity[(size_t) i]);

        for (auto* stage : { &inputStages[(size_t) i], &outputStages[(size_t) i] })
        {
            // Unity is set before preparing, which snaps the stage to its target, so no ramp is
            // heard at the start. The 20 ms ramp then applies to later gain changes.
            stage->setGainLinear (1.0f);
            stage->prepare (spec);
            stage->setRampDurationSeconds (0.02);
        }
    }
    configuration.fetch_add (1, std::memory_order_acq_rel);
}

// Does the slow work, preparing and allocating, ahead of the exchange, so that taking the swap is
// only a matter of moving pointers. It needs the spec of an earlier prepare. The mixer is made
// before the module is moved away, since it reads the module's latency.
void ChainEngine::stageModule (ModuleSwap& swap, int slot, std::unique_ptr<dsp::DspModule> module) const
{
    jassert (module != nullptr && slot >= 0 && slot < numSlots);
    module->prepareModule (preparedSpec);
    swap.mixers[(size_t) slot] = makeSlotMixer (*module, preparedSpec, swap.mixerLatency[(size_t) slot], swap.mixerCapacity[(size_t) slot]);
    swap.modules[(size_t) slot] = std::move (module);
}

// Only one swap can wait at a time. A newer offer pushes out one that was not taken yet and
// returns it, and the caller then owns it again; null means nothing was waiting.
std::unique_ptr<ChainEngine::ModuleSwap> ChainEngine::offerModules (std::unique_ptr<ModuleSwap> swap) noexcept
{
    return std::unique_ptr<ModuleSwap> (offeredSwap.exchange (swap.release(), std::memory_order_acq_rel));
}

// Only looks and takes nothing. The conditions are those of takeOfferedModules: something is
// offered and the last replaced set has been collected.
bool ChainEngine::canTakeOfferedModules() const noexcept
{
    return offeredSwap.load (std::memory_order_acquire) != nullptr && replacedSwap.load (std::memory_order_acquire) == nullptr;
}

bool ChainEngine::takeOfferedModules() noexcept
{
    // The replaced modules go back through a single slot: until it is emptied, nothing is
    // taken, so the audio thread never has to let go of a module by deleting it.
    if (replacedSwap.load (std::memory_order_acquire) != nullptr)
        return false;
    auto* swap = offeredSwap.exchange (nullptr, std::memory_order_acq_rel);
    if (swap == nullptr)
        return false;

    // A swap may fill just some slots; those without both a module and a mixer stay as they are.
    for (int i = 0; i < numSlots; ++i)
    {
        auto& incoming = swap->modules[(size_t) i];
        if (incoming == nullptr || swap->mixers[(size_t) i] == nullptr)
            continue;
        // Exchanging instead of assigning leaves the old module, its mixer and its latency figures
        // in the same swap object, so nothing is freed or allocated here.
        std::swap (slotModules[(size_t) i], incoming);
        std::swap (mixers[(size_t) i], swap->mixers[(size_t) i]);
        std::swap (mixerLatency[(size_t) i], swap->mixerLatency[(size_t) i]);
        std::swap (mixerCapacity[(size_t) i], swap->mixerCapacity[(size_t) i]);
        slots[(size_t) i].store (slotModules[(size_t) i].get(), std::memory_order_release);
    }
    // Must come before the swap is handed back below: from then on the collector may delete the
    // old modules, and a view still pointing at one would dangle.
    refreshModuleViews();
    configuration.fetch_add (1, std::memory_order_acq_rel);
    replacedSwap.store (swap, std::memory_order_release);
    return true;
}

// Passes ownership of the replaced modules to the caller, who may delete them at leisure. Until
// this is called, takeOfferedModules refuses any further swap. Returns null when there is nothing
// to collect.
std::unique_ptr<ChainEngine::ModuleSwap> ChainEngine::collectReplacedModules() noexcept
{
    return std::unique_ptr<ModuleSwap> (replacedSwap.exchange (nullptr, std::memory_order_acq_rel));
}

void ChainEngine::serviceBackgroundWork()
{
    if (auto* g = dynamic_cast<plimghost::GhostConvEngine*> (&at (convolutionSlot)))
        g->wakeShaper();
}

// Clears the sound held in modules and mixers but keeps the settings. Unlike prepare, it puts the
// bus gains straight at their current levels, so the next block does not ramp from silence.
void ChainEngine::reset()
{
    for (int i = 0; i < numSlots; ++i)
        at (i).resetModule();
    comp2Module->resetModule();
    gateModule->resetModule();
    noiseModule->resetModule();
    for (auto& m : mixers)
        m->reset();

    for (int b = 0; b < numBuses; ++b)
    {
        sendGain[(size_t) b].setCurrentAndTargetValue (sendLevelToGain (sendLevelDb[(size_t) b]));
        busGain[(size_t) b].setCurrentAndTargetValue (busMute[(size_t) b] ? 0.0f : 1.0f);
        duckEnvelopeDb[(size_t) b] = -90.0f;
    }
    configuration.fetch_add (1, std::memory_order_acq_rel);
}

std::uint32_t ChainEngine::moduleSettingsEpochs() const noexcept
{
    // Epochs only ever count up, one at a time, so any move changes the (wrapping) sum.
    std::uint32_t sum = comp2Module->settingsEpoch + gateModule->settingsEpoch + noiseModule->settingsEpoch;
    for (int i = 0; i < numSlots; ++i)
        sum += at (i).settingsEpoch;
    return sum;
}

// The slot number is not checked, only the proportion: 1.3 becomes 1, fully wet.
void ChainEngine::setSlotWetProportion (int slot, float proportion) noexcept
{
    mixers[(size_t) slot]->setWetMixProportion (juce::jlimit (0.0f, 1.0f, proportion));
}

//==============================================================================
bool ChainEngine::readEffectOrder (std::array<int, numEffects>& out) const noexcept
{
    return readEffectOrder (out, nullptr);
}

// Reads the order without a lock. An odd sequence means a write is under way, and a sequence that
// moved during the copy means the copy may be mixed; both cost one of eight attempts. On failure
// the array may hold a partial order, which is why process reads into a scratch array and keeps
// its working order.
bool ChainEngine::readEffectOrder (std::array<int, numEffects>& out, int* sequenceRead) const noexcept
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const int before = orderSequence.load (std::memory_order_acquire);
        if ((before & 1) != 0)
            continue;
        for (int i = 0; i < numEffects; ++i)
            out[(size_t) i] = publishedOrder[(size_t) i].load (std::memory_order_relaxed);
        // Keeps the relaxed reads above from drifting past the second look at the sequence,
        // without which a torn copy could pass as whole.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (orderSequence.load (std::memory_order_relaxed) != before)
            continue;

        std::array<bool, numEffects> seen {};
        bool valid = true;
        for (int e : out)
        {
            // The order must name every effect exactly once. A duplicate would run one effect
            // twice and leave another out, and an index out of range would read past the arrays.
            if (e < 0 || e >= numEffects || seen[(size_t) e])
            {
                valid = false;
                break;
            }
            seen[(size_t) e] = true;
        }
        if (valid)
        {
            // Hands back the sequence this copy belongs to, so that process skips the read until
            // the next publish.
            if (sequenceRead != nullptr)
                *sequenceRead = before;
            return true;
        }
    }
    return false;
}

// Checks the order before touching the sequence, so a refused one leaves readers with the old
// order. Calls must not overlap: a second writer would take the count from 5 to 6 while both are
// still writing, and readers would take that even number for a finished order.
bool ChainEngine::publishEffectOrder (const std::array<int, numEffects>& order) noexcept
{
    std::array<bool, numEffects> seen {};
    for (int e : order)
    {
        if (e < 0 || e >= numEffects || seen[(size_t) e])
            return false;
        seen[(size_t) e] = true;
    }

    // Makes the sequence odd for the length of the write, for example 4 to 5; the second step
    // makes it 6. The fence between keeps the new entries from showing before the odd number does.
    orderSequence.fetch_add (1, std::memory_order_acq_rel);
    std::atomic_thread_fence (std::memory_order_release);
    for (int i = 0; i < numEffects; ++i)
        publishedOrder[(size_t) i].store ((std::uint8_t) order[(size_t) i], std::memory_order_relaxed);
    orderSequence.fetch_add (1, std::memory_order_release);
    return true;
}

//==============================================================================
int ChainEngine::latencySamples() const noexcept
{
    // Rounds the total, not each slot: two slots of 0.4 samples give 0.8 and report 1, where
    // rounding them singly would report 0.
    return (int) std::lround (exactLatencySamples());
}

double ChainEngine::exactLatencySamples() const noexcept
{
    // Slot by slot in order: an enabled slot counts unless its effect feeds a send bus (the
    // pitch corrector's never does). Most slots are off, so their routes are not even read.
    double total = 0.0;
    for (int slot = 0; slot < numSlots; ++slot)
    {
        if (! slotEnabled (slot))
            continue;
        if (const int e = effectForSlot (slot); e > pitchEffect && sendRoutes[(size_t) e].load (std::memory_order_relaxed) != 0)
            continue;
        total += at (slot).getExactLatencySamples();
    }
    return total;
}

//==============================================================================
void ChainEngine::process (juce::AudioBuffer<float>& buffer) noexcept
{
    // The input gain comes first and zeroes samples that are not finite, so that modules with
    // feedback or filters do not take them into their state. The gate and the noise suppressor
    // follow at fixed places, outside the movable order.
    processGainSlot (buffer, inputGainSlot, true);
    if (! gateModule->bypassed)
        gateModule->processModule (buffer);
    if (! noiseModule->bypassed)
        noiseModule->processModule (buffer);

    // The order is read again only when a new one has been published since the last one taken.
    if (const int sequence = orderSequence.load (std::memory_order_acquire); sequence != takenOrderSequence)
        if (readEffectOrder (readOrder, &takenOrderSequence))
            workingOrder = readOrder;

    // Asked once a block: with nothing hosted at any position, no position asks again.
    auto* const hook = insertHook != nullptr && insertHook->hostsAnyInsert() ? insertHook : nullptr;
    // An effect routed to a bus is passed over here and run by mixSends instead, so it does not
    // process the main signal as well.
    for (int i = 0; i < numEffects; ++i)
    {
        const int e = workingOrder[(size_t) i];
        if (sendRoutes[(size_t) e].load (std::memory_order_relaxed) > 0)
            continue;

        if (hook != nullptr && hook->isReplaced (e))
        {
            // The hosted insert stands in for the module, which does not run. Both calls, the one
            // before and the one after, are still made in that order.
            hook->processAt (buffer, e, true);
            hook->processAt (buffer, e, false);
            continue;
        }

        // "comp" and a directly following "comp2" run as one step, but only while "comp"
        // itself is on; otherwise "comp2" keeps its own position.
        if (e == compEffect && i < numEffects - 1 && workingOrder[(size_t) i + 1] == comp2Effect
            && sendRoutes[comp2Effect].load (std::memory_order_relaxed) == 0 && ! at (compressorSlot).bypassed)
        {
            if (hook == nullptr)
            {
                // The second compressor runs inside the first one's dry/wet mix and output gain,
                // so its own turn in the order is skipped.
                processType (buffer, compressorSlot, true);
                ++i;
                continue;
            }

            // If the second compressor is replaced, only the first runs here and the loop reaches
            // the other on its next turn, through the replaced branch. Otherwise both run
            // together, and their two inserts follow one after the other.
            const bool comp2Replaced = hook->isReplaced (comp2Effect);
            processType (buffer, compressorSlot, ! comp2Replaced);
            hook->processAt (buffer, compEffect, false);
            if (! comp2Replaced)
            {
                hook->processAt (buffer, comp2Effect, false);
                ++i;
            }
            continue;
        }

        // A slot that is off is passed over here, without a call that would only find it so.
        if (const int slot = slotForEffect (e); slot < 0 || slotEnabled (slot))
            processEffect (buffer, e);
        // Called even when the effect's own module is off, so an insert hosted at that position is
        // still heard.
        if (hook != nullptr)
            hook->processAt (buffer, e, false);
    }

    // The buses are fed from the finished chain, and their return is added before the output gain,
    // which therefore scales both.
    mixSends (buffer, workingOrder);
    processGainSlot (buffer, outputGainSlot, false);
}

// Tells whether the slot would leave the samples unchanged, which lets processGainSlot skip the
// full path. Everything that could alter them must be settled: both gain stages at unity, the
// mixer fully wet, and the module either fully bypassed or on at 0 dB.
bool ChainEngine::gainSlotAtRest (int slot) const noexcept
{
    const auto* module = slot == inputGainSlot ? inputGain : outputGain;
    if (module == nullptr || &at (slot) != module)
        return false;
    const auto atUnity = [] (const juce::dsp::Gain<float>& stage)
    { return ! stage.isSmoothing() && stage.getGainLinear() == 1.0f; };
    if (! atUnity (inputStages[(size_t) slot]) || ! atUnity (outputStages[(size_t) slot]) || ! mixers[(size_t) slot]->fullyWetAtRest())
        return false;
    // What processModule would do: nothing while it rests bypassed, and only the module's
    // gain, which at 0 dB and not ramping stays at one, while it rests on.
    const bool off = module->bypassed;
    // The fade is 1 when bypassed and 0 when on; any value between means a crossfade is still
    // running and must be processed.
    if (module->fadeValue != (off ? 1.0f : 0.0f))
        return false;
    return off || (module->gainDb == 0.0f && ! module->gain.isSmoothing() && module->gain.getTargetValue() == 1.0f);
}

void ChainEngine::processGainSlot (juce::AudioBuffer<float>& buffer, int slot, bool cleanFirst) noexcept
{
    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    // At rest the slot hands the block on as it came, so its meters in and out are the same and
    // one pass over the block gives them, and tells whether every sample is finite as well.
    // A block marked clear takes the long way, which leaves it marked as it always has.
    if (! buffer.hasBeenCleared() && gainSlotAtRest (slot))
    {
        auto levels = blockLevels (buffer, n);
        if (! levels.finite && cleanFirst)
        {
            // Cleaning is a second pass made only when the measurement found a bad sample, and the
            // levels are then taken again from the cleaned block. Without cleanFirst, such a block
            // falls through to the full path below.
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                dsp::zeroNonFinite (buffer.getWritePointer (ch), n);
            levels = blockLevels (buffer, n);
        }
        if (levels.finite)
        {
            peakIn[(size_t) slot].store (levels.peak, std::memory_order_relaxed);
            const auto channels = juce::jmin ((size_t) buffer.getNumChannels(), (size_t) preparedSpec.numChannels);
            const auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, channels);
            auto& mixer = *mixers[(size_t) slot];
            // The dry path is kept up, so that it has its history when the mix moves.
            syncMixerLatency (slot);
            // The same block goes in as dry and as wet. As the mixer is fully wet and settled, the
            // samples come out as they were, and only the dry delay line moves on.
            mixer.pushDrySamples (block);
            mixer.mixWetSamples (block);
            peakOut[(size_t) slot].store (levels.peak, std::memory_order_relaxed);
            rmsOut[(size_t) slot].store (levels.rms, std::memory_order_relaxed);
            return;
        }
    }

    if (cleanFirst)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            dsp::zeroNonFinite (buffer.getWritePointer (ch), n);
    processType (buffer, slot, false);
}

// Limits the delay to what the mixer was built for: with a capacity of 27, a latency of 30 is set
// as 27. The last value is remembered, so an unchanged latency costs one comparison.
void ChainEngine::syncMixerLatency (int slot) noexcept
{
    // The dry path follows a delay that moved with a setting (the limiter's true peak).
    if (const double latency = juce::jlimit (0.0, mixerCapacity[(size_t) slot], at (slot).getExactLatencySamples());
        latency != mixerLatency[(size_t) slot])
    {
        mixers[(size_t) slot]->setWetLatency ((float) latency);
        mixerLatency[(size_t) slot] = latency;
    }
}

// The second compressor has no slot, so when run alone it gets no mixer, gain stages or slot
// meters. Its bypass is left to processModule.
void ChainEngine::processEffect (juce::AudioBuffer<float>& buffer, int e) noexcept
{
    if (e == comp2Effect)
        comp2Module->processModule (buffer);
    else
        processType (buffer, slotForEffect (e), false);
}

// Runs one slot: input meter, input gain, dry tap, module, mix, output gain, output meters. A slot
// that is off returns before its meters, which then keep their last values.
void ChainEngine::processType (juce::AudioBuffer<float>& buffer, int slot, bool withSecondCompressor) noexcept
{
    if (! slotEnabled (slot))
        return;

    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    peakIn[(size_t) slot].store (peakMagnitude (buffer, n), std::memory_order_relaxed);

    // Mixers and stages were prepared for this many channels; extra channels pass the module only.
    const auto channels = juce::jmin ((size_t) buffer.getNumChannels(), (size_t) preparedSpec.numChannels);
    juce::dsp::AudioBlock<float> block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, channels);

    runGainStage (inputStages[(size_t) slot], block);
    auto& mixer = *mixers[(size_t) slot];
    syncMixerLatency (slot);
    // The dry signal is tapped after the input gain, so that gain acts on both sides of the mix.
    // It has to be taken before the module overwrites the block in place.
    mixer.pushDrySamples (block);

    if (slot == convolutionSlot && ghost != nullptr)
        ghost->refreshImpulse();
    at (slot).processModule (buffer);
    if (withSecondCompressor)
        comp2Module->processModule (buffer);

    mixer.mixWetSamples (block);
    runGainStage (outputStages[(size_t) slot], block);

    const auto levels = blockLevels (buffer, n);
    peakOut[(size_t) slot].store (levels.peak, std::memory_order_relaxed);
    rmsOut[(size_t) slot].store (levels.rms, std::memory_order_relaxed);
}

// Feeds each routed bus a scaled copy of the main signal, runs the bus's effects on it, applies
// mute and ducking, and adds the result back. Buses run in number order on the same buffer, so a
// later bus also picks up what earlier ones returned.
void ChainEngine::mixSends (juce::AudioBuffer<float>& buffer, const std::array<int, numEffects>& order) noexcept
{
    const int n = buffer.getNumSamples();
    if (n < 1)
        return;

    // A mean square beyond the largest float (samples far past any sane level) reads as the
    // largest float: an infinite key would leave the followers not a number for good, and with
    // them every later block of a routed bus.
    const float m = std::min (largestMeanSquare (buffer, n), std::numeric_limits<float>::max());
    // Level in decibels of the loudest channel, which drives the ducking: a mean square of 0.01
    // gives -20. Near silence is set to -120, since the logarithm of zero has no finite value.
    const float key = m > 1.0e-12f ? 10.0f * std::log10 (m) : -120.0f;
    // The followers' steps depend only on the block's length and the rate: worked out again
    // only when one of them changes.
    if (n != busSteps.length || sampleRate != busSteps.rate)
    {
        // Turns time constants into one step per block, so the followers move at the same speed
        // whatever the block size. For 480 samples at 48000 Hz, t is 0.01 s, and the constants
        // 0.3, 0.005 and 0.35 s give steps of about 0.033, 0.865 and 0.028 of the remaining
        // distance.
        const double t = n / sampleRate;
        busSteps = { n, sampleRate, (float) (1.0 - std::exp (-t / 0.3)), (float) (1.0 - std::exp (-t / 0.005)),
                     (float) (1.0 - std::exp (-t / 0.35)) };
    }
    const float fall = busSteps.meterFall;

    // The buses that some effect feeds, in one pass over the routes.
    unsigned routedBuses = 0;
    // Route 1 sets bit 0 and route 3 sets bit 2; 0 means the effect stays in the main chain.
    for (auto& r : sendRoutes)
        if (const int route = r.load (std::memory_order_relaxed); route >= 1 && route <= numBuses)
            routedBuses |= 1u << (route - 1);

    for (int b = 0; b < numBuses; ++b)
    {
        const auto bi = (size_t) b;
        sendGain[bi].setTargetValue (sendLevelToGain (sendLevelDb[bi]));

        float d = duckEnvelopeDb[bi];
        // Rises and falls at different speeds. It also runs for buses without effects, so the
        // ducking is already right when one gets routed.
        d += (key > d ? busSteps.duckRise : busSteps.duckFall) * (key - d);
        duckEnvelopeDb[bi] = d;

        // Maps -55 to -35 dB onto 0 to 1 and smooths both ends. At -45 dB, x is 0.5 and the curve
        // gives 0.5, so a duck amount of 0.6 leaves a gain of 0.7, shown as about 3.1 dB of
        // reduction.
        const float x = juce::jlimit (0.0f, 1.0f, (d + 55.0f) / 20.0f);
        const float g = 1.0f - busDuck[bi] * x * x * (3.0f - 2.0f * x);
        busGain[bi].setTargetValue (busMute[bi] ? 0.0f : g);
        // Without ducking the gain is exactly one, and -20 log10 (1) is -0: no logarithm for that.
        busReductionDb[bi].store (g <= 0.0001f ? 80.0f : (g == 1.0f ? -0.0f : -20.0f * std::log10 (g)), std::memory_order_relaxed);

        const bool routed = (routedBuses & (1u << b)) != 0;

        if (! routed || busBypass[bi] || busBuffer.getNumSamples() < n || busBuffer.getNumChannels() < buffer.getNumChannels())
        {
            // Puts the ramps at their targets while the bus is idle, so that it does not resume
            // with an old glide. A block larger than the prepared buffer lands here too, because
            // the bus cannot hold it.
            sendGain[bi].setCurrentAndTargetValue (sendGain[bi].getTargetValue());
            busGain[bi].setCurrentAndTargetValue (busGain[bi].getTargetValue());
            busMeterDb[bi].store (-90.0f, std::memory_order_relaxed);
            continue;
        }

        // Work on a view of the bus buffer exactly as long and as wide as the block.
        juce::AudioBuffer<float> bus (busBuffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
        if (buffer.hasBeenCleared())
            bus.clear();
        else
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                bus.copyFrom (ch, 0, buffer, ch, 0, n);

        for (int i = 0; i < n; ++i)
        {
            // One ramp step per sample, shared by all channels. Stepping inside the channel loop
            // would speed up the ramp and give the channels different gains.
            const float gain = sendGain[bi].getNextValue();
            for (int ch = 0; ch < bus.getNumChannels(); ++ch)
                bus.getWritePointer (ch)[i] *= gain;
        }

        // Bus effects keep their relative places in the chain order and go through processEffect,
        // so their slot mixers and meters work as in the main chain.
        for (int e : order)
            if (sendRoutes[(size_t) e].load (std::memory_order_relaxed) == b + 1)
                processEffect (bus, e);

        for (int i = 0; i < n; ++i)
        {
            const float gain = busGain[bi].getNextValue();
            for (int ch = 0; ch < bus.getNumChannels(); ++ch)
                bus.getWritePointer (ch)[i] *= gain;
        }

        // Adding to a silent block is the same as copying. The copy also drops the block's clear
        // mark, so the next bus adds to this one instead of overwriting it.
        if (buffer.hasBeenCleared())
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.copyFrom (ch, 0, bus, ch, 0, n);
        else
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.addFrom (ch, 0, bus, ch, 0, n);

        const float bm = std::min (largestMeanSquare (bus, n), std::numeric_limits<float>::max());
        const float level = bm > 1.0e-9f ? 10.0f * std::log10 (bm) : -90.0f;
        const float stored = busMeterDb[bi].load (std::memory_order_relaxed);
        // The meter jumps up at once and sinks slowly: with a step of 0.033, a reading of -20 dB
        // over a level of -40 moves to about -20.7 in one block.
        busMeterDb[bi].store (level > stored ? level : stored + (level - stored) * fall, std::memory_order_relaxed);
    }
}

} // namespace zarvik
