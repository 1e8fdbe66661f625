#pragma once

#include "dsp/RealFft.h"

#include <vector>

namespace zarvik::dsp
{

/** Fundamental-period estimator for one frame of mono audio (YIN: squared difference,
    cumulative-mean normalisation, absolute threshold, optional sub-harmonic correction). */
class PitchDetector
{
public:
    /** How the detector is set up; copied whole by configure(). */
    struct Config
    {
        double sampleRate = 48000.0;
        float minHz = 60.0f;
        float maxHz = 1200.0f;
        float threshold = 0.12f;
        bool subharmonicCheck = true;
        bool useFft = false;
        int windowSize = 0; // 0 or less: equal to maxLag
    };

    /** The outcome of one detection. */
    struct Result
    {
        float frequencyHz = 0.0f;
        float confidence = 0.0f;
        float lagSamples = 0.0f;
        float rms = 0.0f;
        bool voiced = false;
    };

    //==============================================================================
    /** Stores the config and sizes every buffer; allocates, so never call it during detection. */
    void configure (const Config& newConfig);

    /** Analyses getFrameLength() samples starting at `frame`. */
    Result detect (const float* frame) noexcept;

    //==============================================================================
    const Config& getConfig() const noexcept { return config; }
    int getMinLag() const noexcept { return minLag; }
    int getMaxLag() const noexcept { return maxLag; }
    int getWindow() const noexcept { return window; }
    int getFftSize() const noexcept { return fftSize; }

    /** Samples a frame passed to detect() must hold: window + maxLag. */
    int getFrameLength() const noexcept { return window + maxLag; }

    /** The squared-difference function of the last detection, index = lag. */
    const std::vector<float>& getDifference() const noexcept { return difference; }

    /** The cumulative-mean normalised difference of the last detection, index = lag. */
    const std::vector<float>& getNormalised() const noexcept { return normalised; }

private:
    void differenceDirect (const float* frame) noexcept;
    void differenceFft (const float* frame) noexcept;

    //==============================================================================
    Config config;
    int minLag = 2;
    int maxLag = 0;
    int window = 0;
    int fftSize = 0;

    std::vector<float> difference, normalised;
    RealFft fft;
    std::vector<float> windowPart, wholeFrame, correlation; // fftSize each, zero past what detect() copies in
    std::vector<RealFft::Complex> windowSpectrum, frameSpectrum;
    std::vector<double> energy;
};

} // namespace zarvik::dsp
