#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace zarvik::dsp
{

/** The transform of N real samples (N a power of two, 4 or more), run as JUCE's complex
    transform of N / 2 points: the even samples ride as real parts and the odd ones as imaginary
    parts, and one pass with precomputed twiddles separates and joins the two half spectra.
    Where N / 2 is twice a power of four, JUCE's transform would end in a radix-2 level of
    single-point leaves, its slowest shape; there the N / 2 points run as two transforms of N / 4
    (pure radix 4) joined by one radix-2 pass.

    The spectrum is bins 0..N/2 (N/2 + 1 values), forward unscaled with e^(-i), either as complex
    values or as separate real and imaginary arrays. The inverse takes the same bins (the
    imaginary parts of bins 0 and N/2 are ignored) and is scaled by 1 / N, so that it undoes
    the forward transform. Sizing allocates; the transforms do not. Input and output must not
    overlap. A copy is sized like its original but shares nothing with it. */
class RealFft
{
public:
    using Complex = juce::dsp::Complex<float>;

    RealFft() = default;
    explicit RealFft (int numPoints) { prepare (numPoints); }
    RealFft (const RealFft& other) { prepare (other.size); }
    RealFft& operator= (const RealFft& other);
    RealFft (RealFft&&) noexcept = default;
    RealFft& operator= (RealFft&&) noexcept = default;
    ~RealFft();

    /** Sizes for N real points: a power of two, 4 or more; 0 frees everything. */
    void prepare (int numPoints);

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return size / 2 + 1; }

    void forward (const float* input, Complex* bins) noexcept;
    void forward (const float* input, float* re, float* im) noexcept;

    void inverse (const Complex* bins, float* output) noexcept;
    void inverse (const float* re, const float* im, float* output) noexcept;

private:
    template <typename Store>
    void split (Store&& store) noexcept;
    template <typename Store>
    void splitFrom (int first, Store&& store) noexcept;
    void splitIntoArrays (float* re, float* im) noexcept;
    template <typename Load>
    void join (Load&& load, float* output) noexcept;
    template <typename Load>
    void joinFrom (int firstK, Load&& load) noexcept;
    void halfForward (const Complex* input) noexcept;
    void halfInverse (Complex* output) noexcept;

    int size = 0;
    std::unique_ptr<juce::dsp::FFT> half;    // complex, N / 2 points, when not split
    std::unique_ptr<juce::dsp::FFT> quarter; // complex, N / 4 points, when split
    std::vector<Complex> twiddle;            // e^(-2 pi i k / N), k = 0..N/4
    std::vector<Complex> halfTwiddle;        // when split: e^(-2 pi i k / (N/2)), k < N/4
    std::vector<Complex> work;               // N / 2 points
    std::vector<Complex> gather;             // when split: N / 2 points, the two quarter halves
};

} // namespace zarvik::dsp
