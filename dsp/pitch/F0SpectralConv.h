#pragma once

#include <vector>

namespace zarvik::dsp
{

struct F0ConvLayer;

/** A wide convolution layer of the pitch network evaluated through the frequency domain: the
    same sums as im2col and the matrix product, for a fraction of the arithmetic.

    A layer with stride s is split into s phases, so that every (input channel, phase) pair is a
    plain correlation of a "sequence" with a kernel of ceil(kernel / s) taps. Sequences are
    transformed in pairs (one as the real, one as the imaginary part) and eight pairs at a time
    (one per vector lane); each output channel's spectrum is the sum over sequences of the
    sequence spectrum times its kernel's conjugate spectrum, and output channels come back in
    pairs and eights the same way.

    The transforms are short (about twice the kernel's taps) and each sequence is cut into
    overlapping blocks, each giving the outputs its transform holds without wrapping round. The
    kernel spectra, which every pass streams from memory, take half the room that one transform
    over the whole sequence would need, and each is read once for all the blocks it meets. */
class F0SpectralConv
{
public:
    /** True when the layer has enough work for the transform to pay off; prepare only then. */
    static bool worthwhile (const F0ConvLayer& layer) noexcept;

    /** Transforms the layer's weights and sizes the scratch buffers (allocates). */
    void prepare (const F0ConvLayer& layer);

    bool isPrepared() const noexcept { return fftSize > 0; }

    /** The most frames one pass takes at once. */
    static constexpr int maxFrames = 2;

    /** The layer's convolution output before bias: in is [inChannels][inputLength], out is
        [outChannels][outputLength]. */
    void process (const float* in, float* out) noexcept { process (&in, &out, 1); }

    /** The same for `frames` (1..maxFrames) inputs at once, each with its own output. Every
        kernel spectrum is streamed from memory once for all of them, and each frame's output
        is the same to the bit as from a pass of its own. */
    void process (const float* const* in, float* const* out, int frames) noexcept;

private:
    friend struct F0SpectralPass;

    /** The transform size and the number of blocks for a layer. */
    static void plan (const F0ConvLayer& layer, int& size, int& blockCount) noexcept;

    int fftSize = 0, bins = 0, stride = 1, taps = 0, sequences = 0;
    int blocks = 1, blockOutputs = 0; // blocks per sequence and the outputs each one gives
    int inChannels = 0, outChannels = 0, inputLength = 0, outputLength = 0, padding = 0;
    std::vector<int> bitReversed;
    std::vector<float> stageCos, stageSin;
    std::vector<float> weightRe, weightIm;   // [out][sequence][bin], conjugated and scaled
    std::vector<float> spectrumRe, spectrumIm; // [sequence][frame][block][bin]
    std::vector<float> outputRe, outputIm;     // [out][frame][block][bin]
    std::vector<float> batchRe, batchIm;       // [fftSize][8 lanes]
    std::vector<float> staging;                // lane rows on their way into and out of a batch
};

} // namespace zarvik::dsp
