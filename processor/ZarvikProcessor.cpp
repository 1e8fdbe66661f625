/*
 * Runs the audio path between host and effect chain. prepareToPlay sizes each stage for one block
 * size, and processBlock cuts longer host blocks down to it before renderBlock runs metering, the
 * chain, balance, the sibilance stage and speech in that order. Latency links the threads: the
 * audio thread notices a change and raises a flag, and serviceMessageThread reports it to the
 * host. The dry path and the bypass ring are delayed to match, so mixed or bypassed sound stays in
 * time with the processed sound.
 */
#include "processor/ZarvikProcessor.h"

#include "dsp/FiniteGuard.h"
#include "params/ParamSpec.h"
#include "processor/BlockPeak.h"
#include "processor/LocalModelSlot.h"
#include "speech/LocalWhisperStt.h"
#include "ui/PlimFxEditor.h"

#include <cmath>

namespace zarvik
{
namespace
{
constexpr int fallbackBlockSize = 512;
constexpr double fallbackSampleRate = 48000.0;

// preparedSampleRate is 0 until prepareToPlay has run, and hosts may pass 0 too; the fallback
// keeps it out of the divisions below. NaN fails the comparison as well and gives 48000.
double usableRate (double rate) noexcept { return rate > 0.0 ? rate : fallbackSampleRate; }

using namespace pulled;

juce::String environment (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

// Multiplies the block by a ramp whose position lives in the guard, so a fade carries on across
// blocks of any length. A finished fade returns before asking for write pointers, which would
// lower the buffer's cleared mark.
void fadeIn (juce::AudioBuffer<float>& buffer, MuteGuard& guard, double rate) noexcept
{
    float g = guard.getFadeGain();
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (g >= 1.0f || n <= 0 || channels <= 0 || buffer.getArrayOfWritePointers() == nullptr)
        return;
    // The ramp from 0 to 1 lasts 32 ms at any rate: at 48 kHz the step is 1000 / 1536000, about
    // 0.00065, which reaches 1 after 1536 samples.
    const float step = (float) (1000.0 / (32.0 * usableRate (rate)));
    auto* const* data = buffer.getArrayOfWritePointers();
    for (int i = 0; i < n; ++i)
    {
        g = juce::jmin (g + step, 1.0f);
        for (int ch = 0; ch < channels; ++ch)
            if (data[ch] != nullptr)
                data[ch][i] *= g;
    }
    guard.setFadeGain (g);
}

void silenceNonFinite (juce::AudioBuffer<float>& buffer) noexcept
{
    // A cleared buffer holds only zeros, and asking for its write pointers would lower the mark
    // that later steps test to skip work.
    if (buffer.hasBeenCleared())
        return;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        dsp::zeroNonFinite (buffer.getWritePointer (ch), buffer.getNumSamples());
}

void clearToSilence (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! buffer.hasBeenCleared())
        buffer.clear();
}
} // namespace

//==============================================================================
ai::CommandClient::Config ZarvikProcessor::defaultCommandClientConfig()
{
    ai::CommandClient::Config c;
    c.baseUrl = "http://127.0.0.1:8787";
    c.timeoutMs = 6000;
    c.failureThreshold = 3;
    c.cooldownMs = 15000;
    return c;
}

// Members are built in the header's declaration order, and this list relies on it: history takes
// state, intent takes both, requestEngine takes intent, and textPipeline keeps the addresses of
// three of them. Moving a declaration can hand out a member that is not yet built.
ZarvikProcessor::ZarvikProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      state (*this, nullptr, "ZarvikState", createParameterLayout()),
      history (state),
      intent (history, state),
      requestEngine (intent),
      localModel (sharedLocalModel()),
      commandClient (defaultCommandClientConfig()),
      textPipeline (&requestEngine, &intent, &commandClient)
{
    for (int i = 0; i < numPulledParams; ++i)
    {
        // Looking parameters up by text is done once here; the render then reads through these
        // pointers. An unknown id leaves a null pointer, which raw() and ranged() answer with
        // their fallback.
        rawParams[(size_t) i] = state.getRawParameterValue (pulledParamIds[i]);
        if (const auto* spec = findParamSpec (pulledParamIds[i]))
            rawRanges[(size_t) i] = { spec->minValue, spec->maxValue };
    }
    bindParameterBinders();

    auto config = defaultCommandClientConfig();
    if (const auto backend = environment ("PLIM_BACKEND"); backend.isNotEmpty())
        config.baseUrl = backend;
    if (const auto model = environment ("PLIM_MODEL"); model.isNotEmpty())
        config.model = model;
    // The settings are assigned into the existing client, because textPipeline already points at
    // it.
    commandClient.config = config;

    installCallbacks();

    speechEngine.setProviders (std::make_unique<speech::ElevenLabsTts>(), std::make_unique<speech::LocalWhisperStt>());

    applyDefaultModules();

    // Started last, so that a tick finds the parameters bound, the callbacks installed and the
    // default modules applied.
    serviceTimer.startTimer (serviceIntervalMs);
}

ZarvikProcessor::~ZarvikProcessor()
{
    // The order matters. The timer stops first so that no service call starts during teardown. The
    // alive flag drops before the pool is stopped because a request waiting for the message thread
    // gives up on seeing it, which lets stop() return well before its 3000 ms limit.
    serviceTimer.stopTimer();
    alive->store (false);
    if (chainAgent != nullptr)
        chainAgent->cancelFlag.store (true);

    // Waits a bounded time for a running request to see the cancel flag. One that does not
    // is left to end on its own thread: it holds shared copies of all it uses and touches
    // nothing of the processor once the alive flag is down. Its thread is never killed.
    agentPool.stop();
}

void ZarvikProcessor::setLocalModel (std::shared_ptr<ai::LocalModel> model)
{
    localModel = std::move (model);
    installModelCompletion();
}

void ZarvikProcessor::serviceMessageThread()
{
    if (! alive->load())
        return;
    // The flag is taken before the value is read, while the audio thread stores the value before
    // raising the flag. A change landing between the two steps is therefore reported now or on the
    // next tick, not lost.
    if (latencyPending.exchange (false))
        setLatencySamples (lastTotalLatency.load());
    // The clamp can happen on the audio thread, so it only raises a flag there and the log is
    // written here.
    if (dryWetLatencyClamped.exchange (false))
        juce::Logger::writeToLog ("KIV Zuri: latency above " + juce::String (maxDryWetLatency) + " samples; the dry path is not fully aligned");
    chain.collectReplacedModules().reset();
    chain.serviceBackgroundWork();
}

//==============================================================================
juce::AudioProcessorEditor* ZarvikProcessor::createEditor()
{
    return new ui::PlimFxEditor (*this);
}

//==============================================================================
bool ZarvikProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

int ZarvikProcessor::currentTotalLatency() const noexcept
{
    // Hosts take whole samples, so 100.4 is reported as 100 and 100.5 as 101.
    return (int) std::lround (currentExactLatency());
}

double ZarvikProcessor::currentExactLatency() const noexcept
{
    return chain.exactLatencySamples() + hostedRack.totalLatency.load();
}

// Gives the mixer a delay within 0 to maxDryWetLatency and flags a request outside that range.
void ZarvikProcessor::setDryWetLatency (double samples) noexcept
{
    // The request is kept as it came, before the clamp. renderBlock compares against it: if 65536
    // were stored for a request of 70000, the two would differ on each block, and the mixer would
    // be set and the flag raised again every time.
    dryWetLatency = samples;
    if (samples > maxDryWetLatency || samples < 0.0)
    {
        dryWetLatencyClamped.store (true);
        samples = juce::jlimit (0.0, (double) maxDryWetLatency, samples);
    }
    dryWetMixer.setWetLatency ((float) samples);
}

// Order is the main rule here: the modules get their mode and switches first, then the chain and
// hosted rack are prepared, and only then is the latency read, because the host report, the bypass
// ring and the dry delay are all derived from it.
void ZarvikProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    preparedSampleRate = sampleRate;
    preparedBlockSize = blockSize;
    // Every stage is prepared for, and only ever handed, blocks of this size.
    renderBlockSize = blockSize > 0 ? blockSize : fallbackBlockSize;
    preparedChannels = juce::jmax (1, getTotalNumOutputChannels());

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) renderBlockSize, (juce::uint32) preparedChannels };
    // A mode change not yet taken by the audio thread is overtaken: the modules in place are
    // prepared for the current mode right here.
    chain.offerModules (nullptr).reset();
    chain.collectReplacedModules().reset();
    // Ends a mode fade that was under way, since its swap has just been overtaken.
    modeFadeGain = 1.0f;
    applyProcessingMode();
    // Switches read before prepare, so the latency first reported counts only the modules that will run.
    pullParameters();
    chain.prepare (spec);
    inputMeter.prepare (sampleRate);
    sibilance.prepare (sampleRate);

    hostedRack.prepare (sampleRate, renderBlockSize, preparedChannels);
    chain.setInsertHook (&hostedRack);
    hostedRack.onLatencyChanged = [this]
    {
        setLatencySamples (currentTotalLatency());
        // Leaves the mixer to the next renderBlock, which then sets the delay even if its value
        // compares equal.
        mixerLatencyDirty.store (true);
    };

    const int total = currentTotalLatency();
    setLatencySamples (total);
    // The host has just been told; the render only reports later changes.
    lastTotalLatency.store (total);
    latencyPending.store (false);
    prepareBypassDelay (renderBlockSize);

    dryWetMixer.prepare ({ usableRate (sampleRate), (juce::uint32) renderBlockSize, (juce::uint32) preparedChannels });
    setDryWetLatency (currentExactLatency());

    outputGain.prepare ({ usableRate (sampleRate), (juce::uint32) renderBlockSize, (juce::uint32) preparedChannels });
    outputGain.setRampDurationSeconds (0.02);

    speechEngine.prepare (renderBlockSize, sampleRate);
    speechEngine.setOfflineRender (isNonRealtime());
    speechEngine.setMonitorRequired (wrapperType != wrapperType_Standalone);

    if (dryWetLatencyClamped.exchange (false))
        juce::Logger::writeToLog ("KIV Zuri: latency above " + juce::String (maxDryWetLatency) + " samples; the dry path is not fully aligned");
}

void ZarvikProcessor::prepareBypassDelay (int blockSize)
{
    // Two spare seconds let the latency grow after preparation without resizing the ring on the
    // audio thread. With a block of 512, a latency of 1000 and 48 kHz, the ring holds 512 + 1000 +
    // 96000 = 97512 samples.
    const int extra = (int) (2.0 * usableRate (preparedSampleRate));
    const int length = juce::jmax (1, blockSize) + juce::jmax (0, currentTotalLatency()) + extra;
    const int channels = juce::jmax (1, getTotalNumOutputChannels());
    if (bypassDelayBuffer.getNumSamples() != length || bypassDelayBuffer.getNumChannels() != channels)
        bypassDelayBuffer.setSize (channels, length);
    if (! bypassDelayBuffer.hasBeenCleared())
        bypassDelayBuffer.clear();
    bypassWritePos = 0;
}

void ZarvikProcessor::releaseResources()
{
    speechEngine.reset();
}

void ZarvikProcessor::reset()
{
    sibilance.reset();
    chain.reset();
    dryWetMixer.reset();
    outputGain.reset();
    inputMeter.reset();
    speechEngine.stopSpeaking();
}

//==============================================================================
float ZarvikProcessor::raw (PulledParam p, float fallback) const noexcept
{
    // A host or an older state can leave NaN in a parameter, and NaN passes every clamp: it
    // reads as the fallback, as a missing parameter does.
    const auto* v = rawParams[(size_t) p];
    const float x = v != nullptr ? v->load (std::memory_order_relaxed) : fallback;
    return std::isfinite (x) ? x : fallback;
}

// A missing parameter returns the fallback as given; a NaN in an existing one also becomes the
// fallback, but that is then clamped to the range like any other value.
float ZarvikProcessor::ranged (PulledParam p, float fallback) const noexcept
{
    if (rawParams[(size_t) p] == nullptr)
        return fallback;
    const auto& range = rawRanges[(size_t) p];
    return juce::jlimit (range.first, range.second, raw (p, fallback));
}

void ZarvikProcessor::measureInputPeak (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const float peak = peakMagnitude (buffer, n);
    // Maps -60..0 dB onto 0..1: a peak of 0.1 is -20 dB and gives 40 / 60, about 0.67. The first
    // test keeps zero out of the logarithm.
    const float level = peak <= 1.0e-9f ? 0.0f : juce::jlimit (0.0f, 1.0f, (juce::jmax (20.0f * std::log10 (peak), -60.0f) + 60.0f) / 60.0f);
    // The follower's steps depend only on the block's length and the rate, which hardly ever
    // change: they are worked out again only when one of them does.
    const int length = juce::jmax (1, n);
    const double rate = usableRate (preparedSampleRate);
    if (length != inputLevelSteps.length || rate != inputLevelSteps.rate)
    {
        // Time constants are 8 ms rising and 140 ms falling, scaled to the block's duration. A
        // block of 480 samples at 48 kHz lasts 10 ms, so the level covers about 71% of the way up
        // but only 7% of the way down.
        const double t = length * 1000.0 / rate;
        inputLevelSteps = { length, rate, (float) (1.0 - std::exp (-t / 8.0)), (float) (1.0 - std::exp (-t / 140.0)) };
    }
    const float step = level > inputLevelState ? inputLevelSteps.rise : inputLevelSteps.fall;
    float current = inputLevelState + (level - inputLevelState) * step;
    if (current < 0.000001f)
        current = 0.0f;
    inputLevelState = current;
    inputLevel.store (current, std::memory_order_relaxed);
}

void ZarvikProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    // One non-finite sample would poison every recursive state it reaches, meters included.
    silenceNonFinite (buffer);
    if (renderBlockSize <= 0)
        return; // never prepared: nothing is sized to run

    // Measured before either guard can clear the buffer, so the input level keeps moving while the
    // sound is muted.
    measureInputPeak (buffer);
    const auto now = millisecondClock();

    auto& loadGuard = hostedRack.stateLoadGuard;
    if (loadGuard.updateExpiry (now))
    {
        // Keeping the gain at 0 while the guard holds makes the first block after it start the
        // fade-in from silence.
        loadGuard.setFadeGain (0.0f);
        clearToSilence (buffer);
        outputPeak.store (0.0f, std::memory_order_relaxed);
        // The output is silent anyway: a waiting mode change needs no fade.
        if (chain.takeOfferedModules())
            mixerLatencyDirty.store (true);
        return;
    }

    // Unlike the load guard, this one mutes only the input and does not return: the chain still
    // runs, so its tails ring out, and renderBlock still adds the speech.
    if (speakingGuard.updateExpiry (now))
    {
        speakingGuard.setFadeGain (0.0f);
        clearToSilence (buffer);
    }
    else
    {
        fadeIn (buffer, speakingGuard, preparedSampleRate);
    }

    const int length = buffer.getNumSamples();
    float peak = 0.0f;
    if (length <= renderBlockSize)
    {
        peak = renderBlock (buffer);
    }
    else
    {
        for (int start = 0; start < length; start += renderBlockSize)
        {
            const int n = juce::jmin (length - start, renderBlockSize);
            // The sub-buffer points into the host's samples, so rendering is in place. With a
            // render size of 512, 1200 samples become blocks of 512, 512 and 176.
            juce::AudioBuffer<float> sub (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            peak = juce::jmax (peak, renderBlock (sub));
        }
    }
    outputPeak.store (peak, std::memory_order_relaxed);

    fadeIn (buffer, loadGuard, preparedSampleRate);
    switchModeBetweenBlocks (buffer);
}

float ZarvikProcessor::renderBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    speechEngine.setOfflineRender (isNonRealtime());
    speechEngine.hostBypassed.store (false, std::memory_order_relaxed);
    bool recording = false;
    // Without a play head or a position, recording stays false.
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            recording = position->getIsRecording();
    speechEngine.setHostRecording (recording);

    inputMeter.process (buffer);
    speechEngine.captureInput (buffer);

    if (! buffer.hasBeenCleared())
        for (int ch = getTotalNumInputChannels(); ch < juce::jmin (getTotalNumOutputChannels(), channels); ++ch)
            buffer.clear (ch, 0, n);

    pullParameters();

    const bool listening = speechEngine.getState() == speech::SpeechEngine::State::listening;
    // A wet share of 0 does not skip the chain: renderChain still runs it and the mixer drops the
    // result, so its state is current when the wet part returns.
    float wet = 0.0f;
    if (! listening && ! on (raw (pp_rack_bypass_all, 0.0f)))
        wet = pct (raw (pp_fx_mix, 100.0f));

    // Against a wet part the dry path follows the fraction too, which may move while the whole
    // samples stay; alone (the rack bypassed, the mix at zero) it is delayed by exactly the
    // reported whole samples, so a compensating host gets the input back untouched.
    const double exact = currentExactLatency();
    const int total = (int) std::lround (exact);
    const double dryDelay = wet > 0.0f ? exact : (double) total;
    if (mixerLatencyDirty.exchange (false) || dryDelay != dryWetLatency)
        setDryWetLatency (dryDelay);
    if (total != lastTotalLatency.load())
    {
        lastTotalLatency.store (total);
        // Posting a message would lock the message queue and write to a socket; the service
        // timer picks the flag up on the message thread instead.
        latencyPending.store (true);
    }

    dryWetMixer.setWetMixProportion (juce::jlimit (0.0f, 1.0f, wet));

    renderChain (buffer);

    const float target = juce::jlimit (-1.0f, 1.0f, raw (pp_out_pan, 0.0f));
    // The old balance is tested too, so that a return to centre is ramped over a block instead of
    // jumping.
    if ((target != 0.0f || outputBalance != 0.0f) && channels >= 2 && n > 0)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            // Reaches the target on the last sample: from 0 to 1 over four samples, p is 0.25,
            // 0.5, 0.75 and 1.
            const float p = outputBalance + (float) (i + 1) * (target - outputBalance) / (float) n;
            const float a = std::abs (p);
            if (a < 0.000001f)
                continue;
            const float g = 1.0f - a;
            // Keeps the summed power of two equal channels. At p = 0.5, g is 0.5 and k is about
            // 0.882; with both inputs at 1 the outputs are 0.5 and about 1.323, whose squares add
            // up to 2, as before.
            const float k = std::sqrt (2.0f - g * g) / (1.0f + a);
            if (p < 0.0f)
            {
                // The side that receives is written first, because it needs the other channel
                // before g scales it down.
                left[i] = k * (left[i] + a * right[i]);
                right[i] = g * right[i];
            }
            else
            {
                right[i] = k * (right[i] + a * left[i]);
                left[i] = g * left[i];
            }
        }
    }
    outputBalance = target;

    sibilance.process (buffer.getArrayOfWritePointers(), channels, n);

    const float peak = peakMagnitude (buffer, n);

    speechEngine.noteAudioCallback();
    speechEngine.renderOutput (buffer);
    return peak;
}

void ZarvikProcessor::renderChain (juce::AudioBuffer<float>& buffer) noexcept
{
    // Channels beyond the prepared count are left out, as the mixer and the gain were sized
    // without them.
    const auto channels = (size_t) juce::jmin (buffer.getNumChannels(), preparedChannels);
    auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, channels);

    // The chain works in place, so the dry signal has to be stored before anything below
    // overwrites it.
    dryWetMixer.pushDrySamples (block);
    hostedRack.captureSends (buffer);
    hostedRack.processUnanchored (buffer, 0);
    chain.process (buffer);
    hostedRack.processUnanchored (buffer, 1);
    hostedRack.processBuses (buffer);
    dryWetMixer.mixWetSamples (block);

    const bool listening = speechEngine.getState() == speech::SpeechEngine::State::listening;
    outputGain.setGainLinear (listening ? 1.0f : gainOf (raw (pp_out_gain_db, 0.0f)));
    ChainEngine::runGainStage (outputGain, block);
}

void ZarvikProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    speechEngine.hostBypassed.store (true, std::memory_order_relaxed);
    const juce::ScopedNoDenormals noDenormals;
    // The bypassed path hands the input straight back: a non-finite input sample is no more
    // welcome there than in the chain.
    silenceNonFinite (buffer);

    const int n = buffer.getNumSamples();
    const int length = bypassDelayBuffer.getNumSamples();
    // Uses the latency the host was told, since that is what it compensates. Before preparation
    // the ring is empty and the delay comes out at 0 or less, so the input passes undelayed.
    const int delay = juce::jmin (getLatencySamples(), length - n);
    const int channels = juce::jmin (buffer.getNumChannels(), bypassDelayBuffer.getNumChannels());

    if (! buffer.hasBeenCleared())
        for (int ch = getMainBusNumInputChannels(); ch < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
            buffer.clear (ch, 0, n);

    if (delay > 0 && length > 0)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* x = buffer.getWritePointer (ch);
            auto* ring = bypassDelayBuffer.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
            {
                // Adding the length keeps the index from going negative: with length 10, delay 3
                // and write position 1, the read is at 8, three places behind on the ring.
                const float read = ring[(length - delay + bypassWritePos + i) % length];
                ring[(bypassWritePos + i) % length] = x[i];
                x[i] = read;
            }
        }
        bypassWritePos = (bypassWritePos + n) % length;
    }
}

} // namespace zarvik
