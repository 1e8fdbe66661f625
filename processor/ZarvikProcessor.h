#pragma once

#include "ai/ChainAgent.h"
#include "ai/ChainIntent.h"
#include "ai/CommandClient.h"
#include "ai/LocalModel.h"
#include "ai/RequestEngine.h"
#include "ai/TextPipeline.h"
#include "dsp/PitchCorrectorModule.h"
#include "dsp/hwcore/Binders.h"
#include "host/HostedRack.h"
#include "ai/RackChainHost.h"
#include "processor/ChainEngine.h"
#include "processor/ChangeHistory.h"
#include "processor/InputMeter.h"
#include "processor/MuteGuard.h"
#include "processor/ParameterChangeCounter.h"
#include "processor/PulledParams.h"
#include "processor/SibilanceStage.h"
#include "processor/StoppablePool.h"
#include "speech/SpeechEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace zarvik
{

/** The plug-in's audio processor: owner of everything on the audio side. The sound engine
    lives in its members; the processor glues them to the host and to each other. */
class ZarvikProcessor : public juce::AudioProcessor
{
public:
    ZarvikProcessor();
    ~ZarvikProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    //==============================================================================
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "KIV Zuri"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 10.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** Live (true) or mixing. Once prepared, the modules that depend on the mode are made and
        prepared anew for it on the calling thread while the old ones keep playing; the audio
        thread puts them in place between two blocks, under a short fade out and in. Never takes
        the callback lock. Not the audio thread. */
    void setProcessingMode (bool live);
    bool isLiveMode() const noexcept { return processingMode.load(); }

    /** The chain host, made on first use with its hooks and the agent. Message thread. */
    host::RackChainHost* getChainHost();

    /** Runs one request through the chain agent on the agent pool and hands the outcome to
        `onDone` on the message thread; false while a request is running. Message thread. */
    bool askChainAgent (const juce::String& request, std::function<void (juce::var)> onDone);

    /** Runs `fn` on the message thread and waits for its result. Gives up with a void result
        within 50 ms of `alive` being cleared, and with a time-out result (see isRunnerTimeout)
        once `timeoutMs` has passed without the message thread running `fn`; a call that gave up
        never runs `fn` later. On the message thread itself `fn` runs at once. */
    static juce::var runOnMessageThreadAndWait (std::shared_ptr<std::atomic<bool>> alive, std::function<juce::var()> fn,
                                                int timeoutMs = runnerTimeoutMs);

    /** True for the result that runOnMessageThreadAndWait gives when it timed out. */
    static bool isRunnerTimeout (const juce::var& result);

    /** How long a chain-host call of the agent may wait for the message thread. */
    static constexpr int runnerTimeoutMs = 10000;

    /** The error of a request whose chain-host call was never answered by the message thread. */
    static constexpr const char* runnerTimeoutText = "The plug-in stopped answering the assistant. Try again.";

    /** The editor's list of every parameter: built-in, hosted and the effect order. Message thread. */
    juce::var parameterListJson();

    /** Sets one built-in or hosted parameter from a normalised number or a display text, as
        one gesture; the parameter's new text, or a void result when nothing was set, with the
        reason in `error` when given. Non-finite values are refused. Message thread. */
    juce::var setParameterValue (const juce::String& target, const juce::var& id, const juce::var& value,
                                 juce::String* error = nullptr);

    /** How long one chain-host call of the agent may wait for the message thread. */
    void setAgentCallTimeout (int ms) noexcept { agentCallGuard->timeoutMs.store (ms); }

    /** Points the processor at another local model runtime, such as a test's. Message thread,
        before any request. */
    void setLocalModel (std::shared_ptr<ai::LocalModel> model);

    /** Completes a short command-style text with the local model: its one-line answer, or an
        empty text without asking while the model is not ready. Blocks; call it off the message
        thread. Holds nothing of the processor, so a copy may outlive it. */
    std::function<juce::String (const juce::String& text)> modelCompletion;

    /** The default command-server configuration (loopback, port 8787). */
    static ai::CommandClient::Config defaultCommandClientConfig();

    //==============================================================================
    /** The 75 effect keys in chain order; the default order when no consistent copy can be read. */
    juce::StringArray getEffectOrder() const;

    /** Publishes an order made from `keys`, completing missing modelled instances after their
        default predecessors; false (nothing changed) for a repeated key or a missing built-in effect. */
    bool setEffectOrder (const juce::StringArray& keys);

    /** Routes an effect to the main chain (0) or a send bus (1..4); "pitch" never leaves the chain. */
    bool setSendRoute (const juce::String& key, int route);

    /** As setSendRoute; a bus that receives its first effect starts at -27 dB. */
    bool setSendGroup (const juce::String& key, int bus);

    /** Effect key to bus, for every effect on a send, in effect-index order. */
    juce::var getSendGroups() const;

    /** {"names": [4 texts], "order": [bus numbers]}. */
    juce::var getSendLayout() const;

    /** Takes names (trimmed, at most 24 characters, empty ones ignored) and a bus order
        (repaired into a permutation of 1..4) from a layout object. */
    void setSendLayout (const juce::var& layout);

    /** Drops removed modules whose switch parameter is on again. */
    void restoreEnabledModules();

    /** A copy of the removed-modules list, taken under the layout lock. */
    juce::StringArray getRemovedModules() const;

    /** Adds a key to (once) or takes it from the removed-modules list. */
    void setModuleRemoved (const juce::String& key, bool removed);

    /** Copies of the send names and the bus order, taken under the layout lock. */
    juce::StringArray getSendNames() const;
    juce::Array<int> getSendOrder() const;

    /** Switches the built-in modules to the default set, then empties the undo history. */
    void applyDefaultModules();

    /** Returns the hosted rack, order, sends, selection, parameters and modules to the default rack. */
    void resetRackToDefaults();

    /** Guards selectedEffect, presetChain, removedModules, sendNames, sendOrder and the publishing
        of the effect order against a save or restore running on the host's thread. Held only for
        short copies; nothing is called out to while it is held. */
    juce::CriticalSection layoutLock;

    //==============================================================================
    juce::AudioProcessorValueTreeState& getState() noexcept { return state; }
    ChangeHistory& getHistory() noexcept { return history; }
    ai::ChainIntent& getIntent() noexcept { return intent; }
    ai::RequestEngine& getRequestEngine() noexcept { return requestEngine; }
    const std::shared_ptr<ai::LocalModel>& getLocalModel() const noexcept { return localModel; }
    ai::CommandClient& getCommandClient() noexcept { return commandClient; }
    ai::TextPipeline& getTextPipeline() noexcept { return textPipeline; }
    ChainEngine& getChain() noexcept { return chain; }
    host::HostedRack& getHostedRack() noexcept { return hostedRack; }
    speech::SpeechEngine& getSpeechEngine() noexcept { return speechEngine; }
    MuteGuard& getSpeakingGuard() noexcept { return speakingGuard; }
    const InputMeter& getInputMeter() const noexcept { return inputMeter; }
    const SibilanceStage& getSibilanceStage() const noexcept { return sibilance; }
    std::shared_ptr<ai::ChainAgent> getChainAgent() const noexcept { return chainAgent; }
    bool isAgentBusy() const noexcept { return agentBusy->load(); }

    /** Largest absolute output sample of the last host block, before speech ("peak"). */
    float getOutputPeak() const noexcept { return outputPeak.load (std::memory_order_relaxed); }
    /** Input peak level 0..1 ("micLevel"). */
    float getInputLevel() const noexcept { return inputLevel.load (std::memory_order_relaxed); }
    /** The pitch corrector's tuner as the audio thread last saw it; read without locks. */
    dsp::PitchCorrectorModule::TunerReading getTunerReading() const noexcept
    {
        return { tunerHz.load (std::memory_order_relaxed), tunerMidi.load (std::memory_order_relaxed),
                 tunerCents.load (std::memory_order_relaxed), tunerTracking.load (std::memory_order_relaxed) };
    }
    /** Chain plus hosted latency last handed on to the host; -1 before the first block. */
    int getLastTotalLatency() const noexcept { return lastTotalLatency.load(); }

    /** The message thread's regular duty, run by a timer: reports a latency the audio thread
        noticed to the host, deletes modules a mode change replaced and wakes the convolution's
        shaping thread when it has work. Message thread. */
    void serviceMessageThread();

    /** How often serviceMessageThread runs. */
    static constexpr int serviceIntervalMs = 30;

    /** How long teardown waits for a running assistant request before leaving it behind. */
    static constexpr int agentStopWaitMs = 3000;
    double getPreparedSampleRate() const noexcept { return preparedSampleRate; }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }
    /** Size of the sub-blocks the render cuts host blocks into. */
    int getRenderBlockSize() const noexcept { return renderBlockSize; }

    /** The millisecond clock the guards are timed with; replaceable so that tests can move time. */
    std::uint32_t (*millisecondClock)() noexcept = &juce::Time::getMillisecondCounter;

    //==============================================================================
    juce::String selectedEffect { "pitch" };
    /** The display name of the selected effect, as the page named it. */
    juce::String selectedEffectName;
    std::int32_t editorWidth = 0;
    juce::var presetChain;
    juce::StringArray removedModules;
    std::function<void()> onRackReset;
    /** Raised by any edit since the last preset load or save. */
    bool unsavedChanges = false;
    /** While raised, parameter changes leave unsavedChanges alone. */
    bool presetLoading = false;
    /** When raised, the preset loader replaces an edited preset without asking first; the assistant
        raises it just before its own loads, the editor's loader lowers it once used. */
    bool replaceConfirmed = false;
    /** Non-empty while a preset load waits for the user's answer to the unsaved-changes question. */
    juce::String pendingPresetReplace;
    juce::StringArray sendNames { "SEND A", "SEND B", "SEND C", "SEND D" };
    juce::Array<int> sendOrder { 1, 2, 3, 4 };

private:
    friend struct PulledParamsProbe; // the tests' view of the render's parameter reads

    class ServiceTimer final : public juce::Timer
    {
    public:
        explicit ServiceTimer (ZarvikProcessor& p) noexcept : processor (p) {}
        void timerCallback() override { processor.serviceMessageThread(); }

    private:
        ZarvikProcessor& processor;
    };

    float renderBlock (juce::AudioBuffer<float>& buffer) noexcept;
    void renderChain (juce::AudioBuffer<float>& buffer) noexcept;
    void pullParameters() noexcept;
    void publishTunerReading() noexcept;
    void bindParameterBinders();
    void pushBinders (double hostBpm) noexcept;
    void applyProcessingMode() noexcept;
    void configureModeModules (dsp::DspModule* limiter, dsp::DspModule* pitch, bool live) const;
    void switchModeBetweenBlocks (juce::AudioBuffer<float>& buffer) noexcept;
    void installModelCompletion();
    dsp::PitchCorrectorParameters pitchParameters() const noexcept;
    double hostTempo() const noexcept;
    void measureInputPeak (const juce::AudioBuffer<float>& buffer) noexcept;
    void prepareBypassDelay (int blockSize);
    void setDryWetLatency (double samples) noexcept;
    int currentTotalLatency() const noexcept;
    double currentExactLatency() const noexcept;
    float raw (PulledParam p, float fallback) const noexcept;
    bool hasRaw (PulledParam p) const noexcept { return rawParams[(size_t) p] != nullptr; }
    /** The raw value held to the parameter table's range (`fallback` when it is missing or not
        a number). */
    float ranged (PulledParam p, float fallback) const noexcept;
    void installCallbacks();
    void installChainHostHooks();
    void markEdited();
    void speakingChanged (bool speaking);
    juce::String undoAgentTurn();
    juce::var chainSetting (const juce::String& key, const juce::var& value);
    bool applyParameterValue (const juce::String& id, float value);
    bool setSendName (int send, const juce::String& name);
    void reportRoutingLatency();
    bool publishDefaultOrder() noexcept;
    void restoreHostedSlots (const juce::var& slots, bool onMessageThread);
    void restoreLegacyState (const void* data, int sizeInBytes);

    //==============================================================================
    std::array<std::atomic<float>*, numPulledParams> rawParams {};
    std::array<std::pair<float, float>, numPulledParams> rawRanges {};
    std::atomic<float> outputPeak { 0.0f };
    // The tuner copied out of the pitch corrector once a block: the module itself may be swapped
    // for another by a mode change, so the message thread never reads it directly.
    std::atomic<float> tunerHz { 0.0f }, tunerCents { 0.0f };
    std::atomic<int> tunerMidi { -1 };
    std::atomic<bool> tunerTracking { false };
    // Audio thread: what the last parameter pull read besides the modules' own settings. While
    // none of it has changed (no parameter stored a value, the chain was not prepared, reset or
    // given other modules, none of them was prepared or reset on its own, no route and not the
    // tempo moved), a pull would write what the modules already hold, and is left out.
    struct
    {
        bool valid = false;
        std::uint32_t parameterCount = 0, chainConfiguration = 0, moduleEpochs = 0;
        double tempo = 0.0;
        std::array<int, numEffects> routes {};
    } lastPull;
    dsp::PitchCorrectorModule* tunerSource = nullptr; // audio thread: the pitch corrector the last pull found

    juce::AudioProcessorValueTreeState state;
    ChangeHistory history;
    ai::ChainIntent intent;
    ai::RequestEngine requestEngine;
    std::shared_ptr<ai::LocalModel> localModel;
    ai::CommandClient commandClient;
    ai::TextPipeline textPipeline;
    std::atomic<bool> processingMode { true };
    double preparedSampleRate = 0.0;
    std::int32_t preparedBlockSize = 0;
    ChainEngine chain;
    host::HostedRack hostedRack;
    std::atomic<bool> mixerLatencyDirty { false };
    std::unique_ptr<host::RackChainHost> chainHost;
    std::shared_ptr<ai::ChainAgent> chainAgent;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::shared_ptr<std::atomic<bool>> agentBusy = std::make_shared<std::atomic<bool>> (false);
    /** Shared with the agent's runner: whether a chain-host call of the current run timed out,
        and how long such a call may wait. */
    struct AgentCallGuard
    {
        std::atomic<bool> timedOut { false };
        std::atomic<int> timeoutMs { runnerTimeoutMs };
    };
    std::shared_ptr<AgentCallGuard> agentCallGuard = std::make_shared<AgentCallGuard>();
    std::atomic<std::int32_t> lastTotalLatency { -1 };
    // Raised by the audio thread with a new lastTotalLatency; the service timer reports it.
    std::atomic<bool> latencyPending { false };
    // Audio thread: output gain of the fade that hides a processing-mode swap.
    float modeFadeGain = 1.0f;
    DelayedDryMixer dryWetMixer { maxDryWetLatency };
    juce::dsp::Gain<float> outputGain;
    InputMeter inputMeter;
    std::atomic<float> inputLevel { 0.0f };
    float inputLevelState = 0.0f;
    // Audio thread: the input level follower's rising and falling steps for one block length.
    struct
    {
        int length = 0;
        double rate = 0.0;
        float rise = 0.0f, fall = 0.0f;
    } inputLevelSteps;
    MuteGuard speakingGuard;
    speech::SpeechEngine speechEngine { false };
    juce::AudioBuffer<float> bypassDelayBuffer;
    std::int32_t bypassWritePos = 0;
    SibilanceStage sibilance;
    float outputBalance = 0.0f;
    std::int32_t renderBlockSize = 0;
    int preparedChannels = 0;
    std::atomic<bool> dryWetLatencyClamped { false };
    double dryWetLatency = -1.0; // the dry delay last given to the mixer, with its fraction
    StoppablePool agentPool { 1, agentStopWaitMs };
    // Bumped by every restore or reset that sets the hosted rack, so a posted restore that
    // arrives after a newer one leaves the rack alone.
    std::shared_ptr<std::atomic<std::uint64_t>> hostedRestoreGeneration = std::make_shared<std::atomic<std::uint64_t>> (0);

    static constexpr int maxDryWetLatency = 65536;

    // Binder records of the modelled units and curve equalisers, one per instance 0..3.
    std::array<dsp::HwChainBinding, 4> hwChainBindings;
    std::array<dsp::CurveBinding, 4> curveBindings;
    std::array<dsp::DeEsserAirTapeBinding, 4> deEsserAirTapeBindings;
    std::array<dsp::SpoolDelayBinding, 4> spoolDelayBindings;
    std::array<dsp::LumenVerbBinding, 4> lumenVerbBindings;
    std::array<dsp::VoicesDoublerBinding, 4> voicesDoublerBindings;
    std::array<dsp::ClipperBinding, 4> clipperBindings;
    std::array<dsp::KivLimiterBinding, 4> kivLimiterBindings;

    // Tells the audio thread whether any parameter may have moved since its last push; declared
    // after the tree it listens to, so that it lets go of it first.
    ParameterChangeCounter parameterChanges { state };
    ParameterChangeWatch binderChanges;

    ServiceTimer serviceTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZarvikProcessor)
};

} // namespace zarvik
