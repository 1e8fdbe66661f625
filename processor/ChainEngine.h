#pragma once

#include "dsp/hwcore/ParamBinder.h"
#include "processor/ChainModules.h"
#include "processor/DelayedDryMixer.h"
#include "processor/DspModule.h"
#include "processor/EffectKeys.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace plimghost
{
class GhostConvEngine;
}

namespace zarvik
{
namespace dsp
{
class GainModule;
}

/** The built-in chain: input gain, gate, noise suppressor, the 75 effect positions in the
    published order, the four built-in send buses and the output gain. Everything the audio
    thread touches is sized in prepare; process never allocates, locks or waits. */
class ChainEngine
{
public:
    static constexpr int numSlots = 76;
    static constexpr int numBuses = 4;

    // Fixed slots; slots 8..75 hold effects 7..74.
    static constexpr int inputGainSlot = 0;
    static constexpr int pitchSlot = 1;
    static constexpr int harmoniserSlot = 2;
    static constexpr int compressorSlot = 3;
    static constexpr int widthSlot = 4;
    static constexpr int outputGainSlot = 5;
    static constexpr int limiterSlot = 6;
    static constexpr int convolutionSlot = 7;

    static constexpr int pitchEffect = 0;
    static constexpr int compEffect = 1;
    static constexpr int comp2Effect = 2;

    /** Slot that runs an effect, or -1 for "comp2", which has no slot. */
    static constexpr int slotForEffect (int effectIndex) noexcept
    {
        switch (effectIndex)
        {
            case 0: return pitchSlot;
            case 1: return compressorSlot;
            case 2: return -1;
            case 3: return limiterSlot;
            case 4: return harmoniserSlot;
            case 5: return widthSlot;
            case 6: return convolutionSlot;
            default: return (effectIndex >= firstMultiInstanceIndex && effectIndex < numEffects) ? effectIndex + 1 : -1;
        }
    }

    /** Effect run by a slot, or -1 for the two gain slots. */
    static constexpr int effectForSlot (int slot) noexcept
    {
        switch (slot)
        {
            case pitchSlot: return 0;
            case harmoniserSlot: return 4;
            case compressorSlot: return 1;
            case widthSlot: return 5;
            case limiterSlot: return 3;
            case convolutionSlot: return 6;
            case inputGainSlot:
            case outputGainSlot: return -1;
            default: return (slot >= 8 && slot < numSlots) ? slot - 1 : -1;
        }
    }

    ChainEngine();
    ~ChainEngine();

    //==============================================================================
    /** Prepares every module, mixer, stage and the bus buffer. A sample rate of 0 or less
        counts as 48 kHz, and block size and channel count as at least 1, for the modules too. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears module state, the slot mixers and the duck detectors; snaps the bus ramps. */
    void reset();

    /** Runs one block in place. Audio thread; the block must not exceed the prepared size. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** The chain's latency in samples: enabled slots on the main chain, summed with their
        fractions and rounded to the nearest sample. Any thread. */
    int latencySamples() const noexcept;

    /** The same sum with its fraction, for aligning dry paths. Any thread. */
    double exactLatencySamples() const noexcept;

    //==============================================================================
    /** Copies the published order when a consistent, valid one can be read (at most 8 attempts). */
    bool readEffectOrder (std::array<int, numEffects>& out) const noexcept;

    /** Publishes a new order; refused (false) unless it is a permutation of 0..74. One writer. */
    bool publishEffectOrder (const std::array<int, numEffects>& order) noexcept;

    /** The order the audio thread last accepted. */
    const std::array<int, numEffects>& getWorkingOrder() const noexcept { return workingOrder; }

    /** The hosted rack's door into the chain; not owned. Set while the audio is stopped. */
    void setInsertHook (dsp::InsertHook* hook) noexcept { insertHook = hook; }
    dsp::InsertHook* getInsertHook() const noexcept { return insertHook; }

    //==============================================================================
    /** The module of a slot (0..75). */
    dsp::DspModule& slotModule (int slot) noexcept { return at (slot); }
    const dsp::DspModule& slotModule (int slot) const noexcept { return at (slot); }

    /** The module that runs an effect (the second compressor for "comp2"). */
    dsp::DspModule& effectModule (int effectIndex) noexcept;

    dsp::DspModule& gate() noexcept { return *gateModule; }
    dsp::DspModule& noiseSuppressor() noexcept { return *noiseModule; }
    dsp::DspModule& secondCompressor() noexcept { return *comp2Module; }

    /** Puts another module in place of the one running an effect (or of the gate, noise
        suppressor or a gain stage, by role). Only while the audio is stopped; prepare afterwards. */
    void replaceEffectModule (int effectIndex, std::unique_ptr<dsp::DspModule> module);
    void replaceRoleModule (ChainModuleRole role, std::unique_ptr<dsp::DspModule> module);

    /** Input and output gain stages and the dry/wet mixer of a slot, for the parameter pull. */
    juce::dsp::Gain<float>& inputStage (int slot) noexcept { return inputStages[(size_t) slot]; }
    juce::dsp::Gain<float>& outputStage (int slot) noexcept { return outputStages[(size_t) slot]; }
    void setSlotWetProportion (int slot, float proportion) noexcept;

    //==============================================================================
    /** Modules prepared away from the audio thread to take the place of those in some slots, each
        with a dry/wet mixer made for its own latency. Empty entries leave their slot as it is. */
    struct ModuleSwap
    {
        std::array<std::unique_ptr<dsp::DspModule>, numSlots> modules;
        std::array<std::unique_ptr<DelayedDryMixer>, numSlots> mixers;
        std::array<double, numSlots> mixerLatency {}, mixerCapacity {};
    };

    /** Prepares `module` for the process settings of the last prepare and puts it, with its mixer, into `swap`
        at `slot`. Not the audio thread. */
    void stageModule (ModuleSwap& swap, int slot, std::unique_ptr<dsp::DspModule> module) const;

    /** Hands a swap to the audio thread, which puts it in place between two blocks. An earlier
        offer it has not taken yet comes back, to be deleted by the caller. Not the audio thread. */
    std::unique_ptr<ModuleSwap> offerModules (std::unique_ptr<ModuleSwap> swap) noexcept;

    /** An offer waits, and the modules of the previous swap have been collected. */
    bool canTakeOfferedModules() const noexcept;

    /** Audio thread, between blocks: puts the offered modules in place. The ones they replace
        wait, untouched, for collectReplacedModules. False when nothing could be taken. */
    bool takeOfferedModules() noexcept;

    /** The modules and mixers the audio thread took out, for deletion; null when none wait.
        Not the audio thread. */
    std::unique_ptr<ModuleSwap> collectReplacedModules() noexcept;

    /** Message thread: wakes the helper threads of modules that the audio thread asked for work. */
    void serviceBackgroundWork();

    /** Moves whenever the chain is prepared or reset or its modules are replaced, swapped or
        taken from an offer: the parameter pull writes every setting again then. Any thread. */
    std::uint32_t configurationEpoch() const noexcept { return configuration.load (std::memory_order_acquire); }

    /** The sum of every module's settings epoch, slots, second compressor, gate and noise
        suppressor: it moves whenever one of them is prepared or reset on its own. Audio thread. */
    std::uint32_t moduleSettingsEpochs() const noexcept;

    /** The process settings of the last prepare, as the modules were given them. */
    const juce::dsp::ProcessSpec& getPreparedSpec() const noexcept { return preparedSpec; }

    //==============================================================================
    /** The pitch corrector's own on switch; its bypass flag is not what enables slot 1. */
    dsp::AtomicFlag pitchOn { false };

    /** Per slot meters, linear; written by the audio thread, read by the editor. */
    std::array<std::atomic<float>, numSlots> peakIn {};
    std::array<std::atomic<float>, numSlots> peakOut {};
    std::array<std::atomic<float>, numSlots> rmsOut {};

    /** Route of each effect: 0 main chain, 1..4 built-in send bus. */
    std::array<std::atomic<int>, numEffects> sendRoutes {};

    /** Bus settings, written by the parameter pull on the audio thread before process. */
    std::array<float, numBuses> sendLevelDb {};
    std::array<bool, numBuses> busMute {};
    std::array<bool, numBuses> busBypass {};
    std::array<float, numBuses> busDuck {};

    /** Bus meters in dB, read by the editor. */
    std::array<std::atomic<float>, numBuses> busMeterDb {};
    std::array<std::atomic<float>, numBuses> busReductionDb {};

    /** Runs a gain stage on a block in place: nothing at all while it rests at unity, one
        multiply while it rests at any other gain, the per-sample ramp only while it moves. */
    static void runGainStage (juce::dsp::Gain<float>& stage, juce::dsp::AudioBlock<float> block) noexcept;

    /** Linear gain of a send level in dB: 0 at -59.9 dB and below, and for non-numbers. */
    static float sendLevelToGain (float db) noexcept;

    /** The chain as the parameter binders see it: modules, routes and position input gains. */
    dsp::BinderHost& binderHost() noexcept { return binderView; }

private:
    class BinderView final : public dsp::BinderHost
    {
    public:
        explicit BinderView (ChainEngine& c) noexcept : chain (c) {}
        dsp::DspModule* moduleAt (int effectIndex) noexcept override;
        std::int32_t routeAt (int effectIndex) const noexcept override;
        void setPositionInputGain (int effectIndex, float gain) noexcept override;

    private:
        ChainEngine& chain;
    };

    /** The same, also giving the sequence number the order was read at. */
    bool readEffectOrder (std::array<int, numEffects>& out, int* sequenceRead) const noexcept;
    void processType (juce::AudioBuffer<float>& buffer, int slot, bool withSecondCompressor) noexcept;
    /** Runs a gain slot. With `cleanFirst`, samples that are not finite numbers are silenced
        before anything else sees the block. */
    void processGainSlot (juce::AudioBuffer<float>& buffer, int slot, bool cleanFirst) noexcept;
    /** A gain slot would leave the block exactly as it is: both stages and its gain module rest
        at unity (or the module rests bypassed), and its mix rests fully wet. */
    bool gainSlotAtRest (int slot) const noexcept;
    /** Sets a slot's dry delay to its module's latency when that moved. */
    void syncMixerLatency (int slot) noexcept;
    /** Finds the modules the audio thread reaches through a type of its own again. */
    void refreshModuleViews() noexcept;
    void processEffect (juce::AudioBuffer<float>& buffer, int effectIndex) noexcept;
    void mixSends (juce::AudioBuffer<float>& buffer, const std::array<int, numEffects>& order) noexcept;
    /** The gain slots always run; the pitch slot follows its switch, every other its module. */
    bool slotEnabled (int slot) const noexcept
    {
        if (slot == inputGainSlot || slot == outputGainSlot)
            return true;
        if (slot == pitchSlot)
            return pitchOn;
        return ! at (slot).bypassed;
    }
    void buildModules();
    void fillSlots() noexcept;
    dsp::DspModule& at (int slot) const noexcept { return *slots[(size_t) slot].load (std::memory_order_acquire); }

    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, numBuses> sendGain;
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, numBuses> busGain;
    std::array<float, numBuses> duckEnvelopeDb {};
    // Audio thread: the bus meter's fall and the ducking follower's steps for one block length.
    struct
    {
        int length = 0;
        double rate = 0.0;
        float meterFall = 0.0f, duckRise = 0.0f, duckFall = 0.0f;
    } busSteps;
    double sampleRate = 48000.0;
    juce::dsp::ProcessSpec preparedSpec { 48000.0, 0, 0 };
    juce::AudioBuffer<float> busBuffer;

    std::array<std::atomic<std::uint8_t>, numEffects> publishedOrder {};
    std::atomic<int> orderSequence { 0 };
    std::array<int, numEffects> workingOrder {};
    std::array<int, numEffects> readOrder {};
    std::atomic<std::uint32_t> configuration { 0 };
    int takenOrderSequence = -1; // audio thread: the sequence number the working order was read at

    std::array<std::unique_ptr<DelayedDryMixer>, numSlots> mixers;
    std::array<double, numSlots> mixerLatency {}, mixerCapacity {}; // dry delay in use, and the most it can take
    std::array<juce::dsp::Gain<float>, numSlots> outputStages;
    std::array<juce::dsp::Gain<float>, numSlots> inputStages;

    // Modules, in construction order: input gain, pitch, harmoniser, comp, comp2, width,
    // output gain, limiter, convolution, then the multi-instance kinds.
    std::unique_ptr<dsp::DspModule> gateModule, noiseModule, comp2Module;
    std::array<std::unique_ptr<dsp::DspModule>, numSlots> slotModules;
    // Written between blocks by the audio thread when it takes a swap; read by any thread.
    std::array<std::atomic<dsp::DspModule*>, numSlots> slots {};
    std::atomic<ModuleSwap*> offeredSwap { nullptr }, replacedSwap { nullptr };
    dsp::InsertHook* insertHook = nullptr;
    // The convolution rebuilds its impulse off the audio thread; the chain hands each new one over.
    plimghost::GhostConvEngine* ghost = nullptr;
    // The gain slots' modules, when they are the gain module (null when something else was put there).
    dsp::GainModule* inputGain = nullptr;
    dsp::GainModule* outputGain = nullptr;
    BinderView binderView { *this };
};

} // namespace zarvik
