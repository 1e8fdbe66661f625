#pragma once

#include "dsp/RealFft.h"
#include "processor/DspModule.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zarvik::dsp
{

/** Steady-noise remover: tracks a noise floor per bin of a short-time spectrum, turns each bin's
    distance above the floor into a gain, and applies that gain curve as a minimum-phase FIR
    that is rebuilt every hop and crossfaded per sample, so the audio is filtered, never
    resynthesised, and nothing is delayed. */
class SpectralDenoiser
{
public:
    /** Sizes every buffer for the rate (1 or less means 48000 Hz) and 1..2 channels, then resets. */
    void prepare (double sampleRate, int numChannels);

    /** Forgets the noise estimate and returns to a pass-through filter. */
    void reset() noexcept;

    /** Filters up to two channels in place; `amountPercent` is the suppression strength 0..100,
        `listen` outputs what is being removed instead of what remains. */
    void process (float* const* channels, int numChannels, int numSamples, float amountPercent, bool listen) noexcept;

    /** Frees every buffer; process does nothing until the next prepare. */
    void releaseBuffers();

    //==============================================================================
    /** Held for the gate section's "aggressive" control, which the suppression rule does not use. */
    float aggressive = 40.0f;

    int getFrameSize() const noexcept { return frameSize; }
    int getHopSize() const noexcept { return hop; }
    int getNumBins() const noexcept { return bins; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Per-bin noise floor in dB (getNumBins() values). */
    const float* getNoiseFloorDb() const noexcept { return noiseFloor.data(); }
    /** Per-bin gain in dB before smoothing across frequency (getNumBins() values). */
    const float* getGainDb() const noexcept { return gainDb.data(); }
    /** True while the filter of the running hop is a plain pass-through. */
    bool isPassThrough() const noexcept { return currentIsIdentity && nextIsIdentity; }

    /** How far the latest kernel lowers the latest frame's power, in dB (positive = reduction). */
    float getReductionDb() const noexcept { return reductionDb; }

private:
    //==============================================================================
    void analyseHop (int processedChannels) noexcept;
    void buildKernel() noexcept;
    void setIdentity (float* kernel) const noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    int channels = 2;
    int frameSize = 0;
    int hop = 0;
    int bins = 0;
    int half = 0;

    RealFft fft;
    RealFft halfFft; // half points, for the kernel's cosine and sine transforms
    std::vector<float> window, kernelTaper, realWork;
    std::vector<float> cosineTable, sineTable; // cos and sin of pi j / half, j = 0..half
    std::vector<float> spectrum; // re, im of channel 1, then re, im of channel 2 (also the kernel's work space)
    std::vector<float> framePower, smoothedPower, levelDb, noiseFloor, gainDb, linearGain, smoothedGain;
    std::vector<float> kernelX, kernelY;
    std::vector<float> frame[2];
    std::vector<float> history[2]; // the last half - 1 inputs, oldest first, then room for a hop
    std::vector<float> filteredCurrent, filteredNext; // one run through each kernel

    float* currentKernel = nullptr;
    float* nextKernel = nullptr;
    bool currentIsIdentity = true;
    bool nextIsIdentity = true;
    bool noiseInitialised = false;
    bool amountInitialised = false;

    int sampleInHop = 0;
    int warmUpHops = 0;
    int silenceHold = 0;
    float inverseWindowPower = 1.0f;
    float hopEnergy = 0.0f;

    // Per-hop coefficients, from the hop length in seconds.
    float levelSmoothing = 0.0f; // retention, 20 ms
    float noiseFall = 0.0f;      // 150 ms
    float noiseRise = 0.0f;      // 2 s
    float noiseRiseLimit = 0.0f; // dB per hop: 4 dB per second
    float gainOpening = 0.0f;    // retention, 5 ms
    float gainClosing = 0.0f;    // retention, 150 ms
    float amountSmoothing = 0.0f;
    float listenSmoothing = 0.0f; // per sample, 8 ms

    float smoothedAmount = 0.0f;
    float targetAmount = 0.0f;
    float listenMix = 0.0f;
    float reductionDb = 0.0f;
};

//==============================================================================
/** The gate section's noise suppressor: one `SpectralDenoiser` driven by the suppression amount
    (percent), the aggressive setting and the listen switch. Adds no latency. */
class SuiteNoiseModule final : public DspModule
{
public:
    ~SuiteNoiseModule() override;

    const char* name() const override { return "ZazuvAzev"; }

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) noexcept override;

    /** Frees the core's buffers. */
    void releaseBuffers();

    //==============================================================================
    float amount = 0.0f;      // percent 0..100, limited when used
    float aggressive = 40.0f; // percent
    bool listen = false;

    /** The suppressor's current broadband reduction for the editor, positive dB. Safe on any thread. */
    std::atomic<float> reductionDb { 0.0f };

    SpectralDenoiser core;
};

/** Writes the gate section's suppressor settings as the render step reads them: `suppression`
    and `aggressive` raw in percent, `listen` on at 0.5 and above. Leaves any other kind of
    module untouched, so a chain may hold a stand-in in the suppressor's place. */
void writeNoiseSuppressorSettings (DspModule& module, float suppression, float aggressive, float listen) noexcept;

} // namespace zarvik::dsp
