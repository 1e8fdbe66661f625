#pragma once

#include <vector>

namespace plimghost
{

/** Stereo convolution without latency for the ghost's long impulses: a head of short partitions
    that runs at the block size and a tail of long partitions that runs once every
    `tailBlock` samples, both on a transform that leaves its spectra in bit-reversed order (the
    products do not care about the order, so no reordering pass is spent). Both channels share
    one complex transform. It keeps this transform rather than JUCE's: on JUCE's scalar fallback
    FFT (Linux) the whole convolver took two to three times as long, both with the shared
    RealFft per channel and with one JUCE complex transform carrying both channels (radix-4-only
    tail sizes did not help). Built off the audio thread; process never allocates, locks or
    waits. */
class GhostConvolver
{
public:
    /** `left` and `right` hold the impulse (`right` may equal `left`), `maxBlock` is the largest
        number of samples one process call gets. */
    GhostConvolver (const float* left, const float* right, int impulseLength, int maxBlock);

    int getImpulseSize() const noexcept { return impulseLength; }

    /** Clears the signal history, not the impulse. */
    void reset() noexcept;

    /** Convolves in place; a null `right` runs `left` alone with the impulse's left channel. */
    void process (float* left, float* right, int numSamples) noexcept;

private:
    /** Complex transform of a power-of-two size on separate real and imaginary arrays. The
        forward one takes natural order and leaves bit-reversed order, the inverse one takes
        bit-reversed order and gives natural order (unscaled). */
    struct Transform
    {
        int size = 0;
        std::vector<float> twiddleRe, twiddleIm; // every stage of eight or more, largest first
        std::vector<int> reversed;               // bit-reversed index of each bin

        explicit Transform (int n);
        void forward (float* re, float* im) const noexcept;
        void inverse (float* re, float* im) const noexcept;
    };

    /** One size of partition: blocks of `block` samples, frames and transforms of twice that. */
    struct Level
    {
        Level (const float* left, const float* right, int offset, int length, int block);

        int block, bins, partitions;
        Transform transform;
        // Per partition: the impulse's half spectra (bins 0..block), scaled for the inverse.
        std::vector<float> irLeftRe, irLeftIm, irRightRe, irRightIm;
        // Ring of the input frames' half spectra, newest at `slot`.
        std::vector<float> inLeftRe, inLeftIm, inRightRe, inRightIm;
        int slot = 0;
        // Time domain: the previous block and the current one of each channel.
        std::vector<float> frameLeft, frameRight;
        std::vector<float> re, im;                                // transform scratch
        std::vector<float> sumLeftRe, sumLeftIm, sumRightRe, sumRightIm; // older partitions' sum
        int filled = 0;

        void clear() noexcept;
        /** Transforms the frame into the newest slot's half spectra. */
        void analyse() noexcept;
        /** Sums partitions first.. of the ring into the sums. */
        void accumulate (int first) noexcept;
        /** Adds partition 0 to the sums into the scratch as a packed spectrum and inverts it. */
        void synthesise (bool withNewest) noexcept;
        void advance() noexcept;
    };

    int impulseLength = 0;
    std::vector<Level> levels; // head, then tail (if the impulse is longer than the head)
    std::vector<float> tailOutLeft, tailOutRight;
    int tailPosition = 0;

    void processHead (float* left, float* right, int n) noexcept;
};

} // namespace plimghost
