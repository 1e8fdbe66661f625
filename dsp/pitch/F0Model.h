#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zarvik::dsp
{

class F0SpectralConv;

/** One convolution layer of the pitch network: header, derived lengths and parameters. */
struct F0ConvLayer
{
    std::uint32_t kernel = 0;
    std::int32_t stride = 0;
    std::uint32_t inChannels = 0;
    std::int32_t outChannels = 0;
    int inputLength = 0, outputLength = 0, paddingBefore = 0, pooledLength = 0;
    std::vector<float> weights; // [out][in][kernel]
    std::vector<float> bias, scale, shift;
};

/** The pitch network parsed from a "CRPT" weight file. */
struct F0Model
{
    static constexpr int numLayers = 6;
    static constexpr int frameLength = 1024;
    static constexpr int numBins = 360;

    /** Parses a "CRPT" file; on failure the model is left unloaded and `error` says why. */
    bool parse (const void* data, std::size_t size);

    std::array<F0ConvLayer, numLayers> layers;
    int denseInput = 0;
    std::vector<float> denseWeights; // [360][denseInput]
    std::vector<float> denseBias;
    std::size_t im2colSize = 0;     // largest kernel x input channels x output length
    std::size_t activationSize = 0; // largest output channels x output length, at least one frame
    bool loaded = false;
    std::string error;
    std::uint64_t revision = 0; // changes with every parse, so derived work knows when to redo itself
};

/** Scratch buffers of one network evaluation, sized once from a model. */
struct F0Work
{
    F0Work();
    ~F0Work();
    F0Work (const F0Work&) = delete;
    F0Work& operator= (const F0Work&) = delete;

    /** Sizes the buffers and, once per parsed model, transforms the wide layers' weights. */
    void prepare (const F0Model& model);
    bool fits (const F0Model& model) const noexcept;

    /** The most frames runF0Networks takes at once. */
    static constexpr int maxFrames = 2;

    /** Activations, layer outputs and im2col columns: maxFrames areas of `frameStride` floats
        each in a, b and product, one frame's columns in im2col. */
    std::vector<float> a, b, product, im2col;
    std::size_t frameStride = 0;

    /** For the layers run through the matrix product whose kernel is wider than their input:
        the taps that can meet the input and those taps' weights, packed [out][in][tap]. Taps
        that only ever fall on the zero padding are left out of the product; every product
        they gave was zero, so the sums are the same. Empty: the layer uses all its taps. */
    struct TapRange
    {
        int first = 0, count = 0;
    };
    std::array<TapRange, F0Model::numLayers> taps {};
    std::array<std::vector<float>, F0Model::numLayers> tapWeights;

    /** The layers that run through the frequency domain (empty entries use the matrix product). */
    std::array<std::unique_ptr<F0SpectralConv>, F0Model::numLayers> spectral;
    std::uint64_t spectralRevision = 0;
    bool spectralReady = false;
};

/** Runs the network on one 1024-sample frame, giving 360 sigmoid activations (zeros without a model). */
void runF0Network (const F0Model& model, F0Work& work, const float* frame, float* activations) noexcept;

/** Runs the network on `count` (1..F0Work::maxFrames) frames in one pass, each giving the same
    activations to the bit as runF0Network would: the weights are streamed from memory once for
    all of them instead of once a frame. */
void runF0Networks (const F0Model& model, F0Work& work, const float* const* frames, float* const* activations, int count) noexcept;

/** Frequency (Hz, 0 when undecidable) and peak activation decoded from the 360 activations. */
struct F0Decoded
{
    double hz = 0.0;
    float peak = 0.0f;
};

F0Decoded decodeF0 (const float* activations) noexcept;

/** The largest of the 360 activations within `reachCents` of a frequency (0 outside the
    network's range): how strongly the network also heard that pitch. */
float activationNear (const float* activations, double hz, double reachCents) noexcept;

} // namespace zarvik::dsp
