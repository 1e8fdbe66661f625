/*
 * Drives the input, spreads each sample over four oversampled phases through half-band all-pass
 * pairs, clips the phases, mixes in the unclipped ones and folds them back into one sample held to
 * the ceiling. The constructor and prepare design the coefficients and load them into one filter
 * chain per channel. One channel runs in the loop of process, two in processStereo with both
 * chains in vector lanes; the loops follow the same steps, so a change to one belongs in the
 * other. Both update the same followers, trim and scope rings and end in finishBlock.
 */
#include "dsp/hwcore/ClipperTC.h"
#include "dsp/FastTanh.h"

#include "dsp/hwcore/ImpulseDelay.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp::hwcore
{
namespace
{
// All-pass coefficients per stage. A half-band splits them over two paths whose arrays hold three
// entries each, so six is the largest count that fits.
constexpr int stage1Count = 6, stage2Count = 2;

using Pair = double __attribute__ ((vector_size (16)));
using PairMask = long long __attribute__ ((vector_size (16)));

// A vector comparison fills a lane with ones or zeros, so the mask picks a or b whole. Both are
// already computed, so a lane that is not picked may hold the result of a division by zero.
inline Pair select (PairMask m, Pair a, Pair b) noexcept
{
    return (Pair) (((PairMask) a & m) | ((PairMask) b & ~m));
}

inline Pair lanesAbs (Pair x) noexcept
{
    return (Pair) ((PairMask) x & PairMask { 0x7fffffffffffffffLL, 0x7fffffffffffffffLL });
}

/** The hard clipper of clipSample in each lane, with selects instead of branches: every lane the
    same operations on the path its own sample takes, so the same numbers. */
[[gnu::always_inline]] inline Pair hardClipLanes (Pair v, Pair p, Pair t) noexcept
{
    const Pair av = lanesAbs (v), ap = lanesAbs (p);
    const PairMask inside = (av <= t) & (ap <= t);
    // The shortcut needs both lanes inside the threshold. With one outside, the full calculation
    // runs for both and the last select gives the inside lane its v back.
    if (inside[0] != 0 && inside[1] != 0)
        return v;

    // First-order antiderivative anti-aliasing: the mean of the clip curve between p and v.
    const Pair half { 0.5, 0.5 };
    // Taking off t * t / 2 joins the outer branch to the inner one: at |u| = t both give t * t /
    // 2.
    const Pair edge = t * t * half;
    const Pair antiderivativeV = select (av <= t, v * v * half, t * av - edge);
    const Pair antiderivativeP = select (ap <= t, p * p * half, t * ap - edge);
    const Pair d = v - p;
    // For closer values the quotient would be one tiny difference over another, or 0 / 0, so the
    // midpoint stands in for the mean.
    const Pair close { 1.0e-6, 1.0e-6 };
    // With t = 1, p = 0.5 and v = 1.5 the antiderivatives are 0.125 and 1.0, so y = 0.875 / 1 =
    // 0.875.
    const Pair y = select (lanesAbs (d) < close, (v + p) * half, (antiderivativeV - antiderivativeP) / d);
    const Pair low = -t;
    const Pair clamped = select (y < low, low, select (t < y, t, y));
    return select (inside, v, clamped);
}

/** `sections` first-order all-passes of a path in series, the two channels in the lanes of
    pairs: each lane the same steps as AllpassPath::process. */
template <int sections>
struct PathLanes
{
    Pair coefficient[sections], x[sections], y[sections];

    [[gnu::always_inline]] Pair process (Pair in) noexcept
    {
        for (int i = 0; i < sections; ++i)
        {
            const Pair out = (in - y[i]) * coefficient[i] + x[i];
            x[i] = in;
            y[i] = out;
            in = out;
        }
        return in;
    }
};
} // namespace

double ClipperTC::AllpassPath::process (double in) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const double out = (in - y[(size_t) i]) * coefficient[(size_t) i] + x[(size_t) i];
        x[(size_t) i] = in;
        y[(size_t) i] = out;
        in = out;
    }
    return in;
}

// Path A takes the even-numbered coefficients, path B the odd-numbered ones.
void ClipperTC::HalfBand::load (const double* coefficients, int count) noexcept
{
    // Six coefficients give three per path; an odd count gives path A the extra one, so 5 splits
    // into 3 and 2.
    a.count = (count + 1) / 2;
    b.count = count / 2;
    for (int i = 0; i < count; ++i)
        ((i % 2) == 0 ? a : b).coefficient[(size_t) (i / 2)] = coefficients[i];
    clear();
}

// Both directions of a stage share one coefficient set but keep separate states. The second stage
// exists twice in each direction, one filter for each output of the first.
void ClipperTC::Chain::load (const double* s1, const double* s2) noexcept
{
    up1.load (s1, stage1Count);
    down1.load (s1, stage1Count);
    for (auto* h : { &up2a, &up2b, &down2a, &down2b })
        h->load (s2, stage2Count);
    previous = 0.0;
}

void ClipperTC::Chain::clear() noexcept
{
    for (auto* h : { &up1, &up2a, &up2b, &down2a, &down2b, &down1 })
        h->clear();
    previous = 0.0;
}

// Loads the chains so that process can run before prepare, at the default rate; latency stays 0
// until prepare measures it.
ClipperTC::ClipperTC()
{
    designHalfBand (stage1.data(), stage1Count, 0.0417);
    designHalfBand (stage2.data(), stage2Count, 0.255);
    for (auto& c : chains)
        c.load (stage1.data(), stage2.data());
}

// Elliptic half-band design: k follows from the transition width, the nome q from a short power
// series in e, and each coefficient from the ratio of two theta series. A count outside 1..12 is
// clamped, so 0 still writes one coefficient and the array needs room for it.
void ClipperTC::designHalfBand (double* coefficients, int count, double transition) noexcept
{
    const int n = std::clamp (count, 1, 12);
    // A transition of 0.255 gives k near 0.164, while 0.0417 gives k near 0.769, a steeper filter
    // that is given more sections.
    const double k = std::pow (std::tan ((1.0 - 2.0 * transition) * pi / 4.0), 2.0);
    const double r = std::pow (1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - r) / (1.0 + r);
    const double e4 = std::pow (e, 4.0);
    const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
    const int order = 2 * n + 1;

    for (int i = 0; i < n; ++i)
    {
        const int c = i + 1;
        double num = 0.0;
        for (int j = 0; j < 64; ++j)
        {
            const double term = (j % 2 == 0 ? 1.0 : -1.0) * std::pow (q, (double) (j * (j + 1)))
                                * std::sin ((2.0 * j + 1.0) * c * pi / order);
            num += term;
            if (std::abs (term) <= 1.0e-100)
                break;
        }
        num *= std::pow (q, 0.25);

        // This sum starts at 0.5, and the one above has no leading 2, because the factor 2 of both
        // theta series cancels in num / den.
        double den = 0.5;
        for (int j = 1; j <= 64; ++j)
        {
            const double term = (j % 2 == 0 ? 1.0 : -1.0) * std::pow (q, (double) (j * j)) * std::cos (2.0 * j * c * pi / order);
            den += term;
            if (std::abs (term) <= 1.0e-100)
                break;
        }

        const double w = (num / den) * (num / den);
        // x lies between 0 and 1, which keeps the coefficient in the same range and the all-pass
        // stable.
        const double x = std::sqrt ((1.0 - w * k) * (1.0 - w / k)) / (1.0 + w);
        coefficients[i] = (1.0 - x) / (1.0 + x);
    }
}

// The transition widths are fractions of the sample rate, so the coefficients are the same at
// every rate; the rate sets the meter, hold and recovery times in the loops. computeLatency reads
// stage1 and stage2, so it has to follow the design.
void ClipperTC::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    designHalfBand (stage1.data(), stage1Count, 0.0417);
    designHalfBand (stage2.data(), stage2Count, 0.255);
    for (auto& c : chains)
        c.load (stage1.data(), stage2.data());
    latency = computeLatency();
    clearState();
}

double ClipperTC::computeLatency() const noexcept
{
    // A local chain takes the impulse, so the running filters keep their states. The clipper is
    // left out, so the delay does not depend on drive, amount or ceiling.
    Chain chain;
    chain.load (stage1.data(), stage2.data());

    std::array<float, 256> response {};
    for (int i = 0; i < (int) response.size(); ++i)
    {
        const double x = i == 0 ? 1.0 : 0.0;
        const double a = chain.up1.a.process (x), b = chain.up1.b.process (x);
        const double s0 = chain.up2a.a.process (a), s1 = chain.up2a.b.process (a);
        const double s2 = chain.up2b.a.process (b), s3 = chain.up2b.b.process (b);
        const double oa = chain.down2a.down (s0, s1), ob = chain.down2b.down (s2, s3);
        response[(size_t) i] = (float) chain.down1.down (oa, ob);
    }
    return impulseDelay (response.data(), (int) response.size());
}

void ClipperTC::clearState() noexcept
{
    for (auto& c : chains)
        c.clear();
    trim = 1.0f;
    holdCounter = 0;
    inFollower = outFollower = overFollower = 0.0f;
    inLevelDb = outLevelDb = -90.0f;
    clipDb = 0.0f;
}

void ClipperTC::reset() noexcept { clearState(); }

// Clips one oversampled value v. The value before it, p, matters to the hard mode and is ignored
// by the soft curve, which divides by t and so needs a threshold above zero.
double ClipperTC::clipSample (double v, double p, double t) const noexcept
{
    if (mode)
    {
        if (std::abs (v) <= t && std::abs (p) <= t)
            return v;

        // First-order antiderivative anti-aliasing: the mean of the clip curve between p and v.
        const auto antiderivative = [t] (double u) { return std::abs (u) <= t ? u * u * 0.5 : t * std::abs (u) - t * t * 0.5; };
        const double y = std::abs (v - p) < 1.0e-6 ? (v + p) * 0.5 : (antiderivative (v) - antiderivative (p)) / (v - p);
        return std::clamp (y, -t, t);
    }

    const float tf = (float) t, vf = (float) v, s = softness;
    if (s <= 0.0f)
        return std::clamp (vf, -tf, tf);

    const float a = std::abs (vf);
    // Softness up to 0.5 widens the knee: at 0.5, kw is 0.3 of the threshold and the bend starts
    // at 0.7 of it. Higher values leave the knee there.
    const float kw = std::min (0.5f, s) * 0.6f * tf;
    const float knee = tf - kw;
    float c = a <= knee ? a : knee + kw * fastTanh ((a - knee) / kw);
    if (s > 0.5f)
    {
        // The upper half of softness fades to a second curve without a knee: 0.75 gives m = 0.5,
        // an equal blend, and 1 the second curve alone.
        const float m = 2.0f * (s - 0.5f);
        c = (1.0f - m) * c + m * tf * fastTanh (2.75f * a / tf);
    }
    return std::copysign (std::min (tf, c), vf);
}

void ClipperTC::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;

    if (right != nullptr)
    {
        processStereo (left, right, numSamples);
        return;
    }

    // The meters fall with a time constant of 0.3 s and the trim recovers with 0.4 s. The 40 ms
    // hold is 1920 samples at 48 kHz.
    const float k = (float) std::exp (-1.0 / (0.3 * sampleRate));
    const float j = (float) std::exp (-1.0 / (0.4 * sampleRate));
    const int holdTime = (int) (0.04 * sampleRate);
    const float scopeScale = right != nullptr ? 0.5f : 1.0f;
    const int numChannels = right != nullptr ? 2 : 1;
    float* io[2] { left, right };

    for (int i = 0; i < numSamples; ++i)
    {
        // The trim is updated at the end of the sample, so an overshoot lowers the threshold from
        // the next sample on.
        const double threshold = (double) ceiling * trim;
        float overshoot = 0.0f, inSum = 0.0f, outSum = 0.0f;

        for (int c = 0; c < numChannels; ++c)
        {
            auto& chain = chains[(size_t) c];
            const float x = io[c][i] * drive;
            inFollower = std::max (std::abs (x), inFollower * k);
            // How far the driven peak passes the ceiling, at least 1: amount 2, |x| = 0.8 and
            // ceiling 1 give 1.6, metered as about 4.1 dB.
            const float over = amount * std::abs (x) > ceiling ? amount * std::abs (x) / ceiling : 1.0f;
            overFollower = std::max (over, overFollower * k);

            const double a = chain.up1.a.process (x), b = chain.up1.b.process (x);
            const double s[4] { chain.up2a.a.process (a), chain.up2a.b.process (a), chain.up2b.a.process (b), chain.up2b.b.process (b) };

            double m[4];
            // The clipper input just before each phase is needed, so previous runs on through the
            // four phases and, by way of the chain, into the next sample and block.
            double previous = chain.previous;
            for (int n = 0; n < 4; ++n)
            {
                const double v = s[n] * amount;
                const double y = clipSample (v, previous, threshold);
                previous = v;
                // The dry share is the oversampled signal before amount. It comes down through the
                // same filters as the clipped share, so the two stay aligned in time.
                m[n] = y * mix + s[n] * (1.0 - mix);
            }
            chain.previous = previous;

            const double oa = chain.down2a.down (m[0], m[1]), ob = chain.down2b.down (m[2], m[3]);
            const float f = (float) chain.down1.down (oa, ob);
            // The down filters can ring past the ceiling although the phases were clipped, so the
            // output is limited once more. The overshoot below is taken from f, before this limit,
            // since out could not show it.
            const float out = std::clamp (f, -ceiling, ceiling);
            io[c][i] = out;
            outFollower = std::max (std::abs (out), outFollower * k);

            overshoot = std::max (overshoot, std::abs (f) / ceiling);
            inSum += x;
            outSum += out;
        }

        if (overshoot > 1.0f)
        {
            // An overshoot of 1.25 takes a trim of 1 down to 0.8 and restarts the hold; the trim
            // creeps back towards 1 after that.
            trim = std::max (trim / overshoot, 0.25f);
            holdCounter = holdTime;
        }
        else if (holdCounter > 0)
            --holdCounter;
        else
            trim += (1.0f - trim) * (1.0f - j);

        scopePre[(size_t) scopeIndex] = inSum * scopeScale;
        scopePost[(size_t) scopeIndex] = outSum * scopeScale;
        scopeIndex = (scopeIndex + 1) % scopeSize;
    }

    finishBlock();
}

void ClipperTC::finishBlock() noexcept
{
    inLevelDb = inFollower > 0.00001f ? 20.0f * std::log10 (inFollower) : -90.0f;
    outLevelDb = outFollower > 0.00001f ? 20.0f * std::log10 (outFollower) : -90.0f;
    clipDb = overFollower > 1.0f ? 20.0f * std::log10 (overFollower) : 0.0f;

    for (auto& chain : chains)
        for (auto* h : { &chain.up1, &chain.up2a, &chain.up2b, &chain.down2a, &chain.down2b, &chain.down1 })
            for (auto* p : { &h->a, &h->b })
                for (int n = 0; n < p->count; ++n)
                {
                    // Decaying recursive states would end up as denormal numbers, which many
                    // processors handle slowly, so tiny ones are set to zero once a block.
                    if (std::abs (p->x[(size_t) n]) < 1.0e-30)
                        p->x[(size_t) n] = 0.0;
                    if (std::abs (p->y[(size_t) n]) < 1.0e-30)
                        p->y[(size_t) n] = 0.0;
                }
}

// Lane 0 belongs to chains[0] and the left channel, lane 1 to chains[1] and the right. Trim and
// hold are common: the larger overshoot of the two lowers the threshold for both.
void ClipperTC::processStereo (float* left, float* right, int numSamples) noexcept
{
    const float k = (float) std::exp (-1.0 / (0.3 * sampleRate));
    const float j = (float) std::exp (-1.0 / (0.4 * sampleRate));
    const int holdTime = (int) (0.04 * sampleRate);
    constexpr float scopeScale = 0.5f;

    // Every state in a local while the block runs, so that the stores to the audio and the
    // scope cannot alias it.
    const auto take = [this] (auto& lanes, AllpassPath HalfBand::*path1, HalfBand Chain::*band)
    {
        // The member pointers choose the half-band and one of its two paths. The lane arrays have
        // fixed lengths, which match the paths because load is given stage1Count and stage2Count.
        const AllpassPath& l = (chains[0].*band).*path1;
        const AllpassPath& r = (chains[1].*band).*path1;
        for (size_t i = 0; i < std::size (lanes.x); ++i)
        {
            lanes.coefficient[i] = Pair { l.coefficient[i], r.coefficient[i] };
            lanes.x[i] = Pair { l.x[i], r.x[i] };
            lanes.y[i] = Pair { l.y[i], r.y[i] };
        }
    };
    const auto give = [this] (const auto& lanes, AllpassPath HalfBand::*path1, HalfBand Chain::*band)
    {
        AllpassPath& l = (chains[0].*band).*path1;
        AllpassPath& r = (chains[1].*band).*path1;
        for (size_t i = 0; i < std::size (lanes.x); ++i)
        {
            l.x[i] = lanes.x[i][0];
            r.x[i] = lanes.x[i][1];
            l.y[i] = lanes.y[i][0];
            r.y[i] = lanes.y[i][1];
        }
    };
    // Named by band, then path: up2ba is path a of up2b. The lengths repeat the split made in
    // HalfBand::load.
    PathLanes<(stage1Count + 1) / 2> up1a, down1a;
    PathLanes<stage1Count / 2> up1b, down1b;
    PathLanes<(stage2Count + 1) / 2> up2aa, up2ba, down2aa, down2ba;
    PathLanes<stage2Count / 2> up2ab, up2bb, down2ab, down2bb;
    take (up1a, &HalfBand::a, &Chain::up1);
    take (up1b, &HalfBand::b, &Chain::up1);
    take (up2aa, &HalfBand::a, &Chain::up2a);
    take (up2ab, &HalfBand::b, &Chain::up2a);
    take (up2ba, &HalfBand::a, &Chain::up2b);
    take (up2bb, &HalfBand::b, &Chain::up2b);
    take (down2aa, &HalfBand::a, &Chain::down2a);
    take (down2ab, &HalfBand::b, &Chain::down2a);
    take (down2ba, &HalfBand::a, &Chain::down2b);
    take (down2bb, &HalfBand::b, &Chain::down2b);
    take (down1a, &HalfBand::a, &Chain::down1);
    take (down1b, &HalfBand::b, &Chain::down1);

    Pair last { chains[0].previous, chains[1].previous };
    const bool hard = mode;
    float inFollow = inFollower, outFollow = outFollower, overFollow = overFollower;
    float trimNow = trim;
    int hold = holdCounter, scopeAt = scopeIndex;
    const float gainIn = drive, into = amount, top = ceiling;
    const double wetShare = mix, dryShare = 1.0 - mix;
    const Pair half { 0.5, 0.5 };

    for (int i = 0; i < numSamples; ++i)
    {
        const double threshold = (double) top * trimNow;

        const float x[2] { left[i] * gainIn, right[i] * gainIn };
        for (int c = 0; c < 2; ++c)
        {
            inFollow = std::max (std::abs (x[c]), inFollow * k);
            const float over = into * std::abs (x[c]) > top ? into * std::abs (x[c]) / top : 1.0f;
            overFollow = std::max (over, overFollow * k);
        }

        const Pair in { (double) x[0], (double) x[1] };
        const Pair a = up1a.process (in), b = up1b.process (in);
        const Pair s[4] { up2aa.process (a), up2ab.process (a), up2ba.process (b), up2bb.process (b) };

        Pair m[4];
        if (hard)
        {
            const Pair t { threshold, threshold };
            for (int n = 0; n < 4; ++n)
            {
                const Pair v = s[n] * (double) into;
                const Pair y = hardClipLanes (v, last, t);
                last = v;
                m[n] = y * wetShare + s[n] * dryShare;
            }
        }
        else
            for (int n = 0; n < 4; ++n)
            {
                const Pair v = s[n] * (double) into;
                const double v0 = v[0], v1 = v[1];
                // The two lanes put together in registers: stored one by one and loaded as a
                // pair, the load would wait for both stores.
                const Pair y { clipSample (v0, last[0], threshold), clipSample (v1, last[1], threshold) };
                last = v;
                m[n] = y * wetShare + s[n] * dryShare;
            }

        // HalfBand::down written out: path a takes the second value of a pair and path b the
        // first, so swapping the indices would change the filter.
        const Pair oa = (down2aa.process (m[1]) + down2ab.process (m[0])) * half;
        const Pair ob = (down2ba.process (m[3]) + down2bb.process (m[2])) * half;
        const Pair f = (down1a.process (ob) + down1b.process (oa)) * half;

        float overshoot = 0.0f, inSum = 0.0f, outSum = 0.0f;
        float* io[2] { left, right };
        for (int c = 0; c < 2; ++c)
        {
            const float fc = (float) f[c];
            const float out = std::clamp (fc, -top, top);
            io[c][i] = out;
            outFollow = std::max (std::abs (out), outFollow * k);
            overshoot = std::max (overshoot, std::abs (fc) / top);
            inSum += x[c];
            outSum += out;
        }

        if (overshoot > 1.0f)
        {
            trimNow = std::max (trimNow / overshoot, 0.25f);
            hold = holdTime;
        }
        else if (hold > 0)
            --hold;
        else
            trimNow += (1.0f - trimNow) * (1.0f - j);

        scopePre[(size_t) scopeAt] = inSum * scopeScale;
        scopePost[(size_t) scopeAt] = outSum * scopeScale;
        scopeAt = (scopeAt + 1) % scopeSize;
    }

    // States and followers must be back in the members before finishBlock, which flushes the
    // chains and reads the followers for the meters.
    give (up1a, &HalfBand::a, &Chain::up1);
    give (up1b, &HalfBand::b, &Chain::up1);
    give (up2aa, &HalfBand::a, &Chain::up2a);
    give (up2ab, &HalfBand::b, &Chain::up2a);
    give (up2ba, &HalfBand::a, &Chain::up2b);
    give (up2bb, &HalfBand::b, &Chain::up2b);
    give (down2aa, &HalfBand::a, &Chain::down2a);
    give (down2ab, &HalfBand::b, &Chain::down2a);
    give (down2ba, &HalfBand::a, &Chain::down2b);
    give (down2bb, &HalfBand::b, &Chain::down2b);
    give (down1a, &HalfBand::a, &Chain::down1);
    give (down1b, &HalfBand::b, &Chain::down1);
    chains[0].previous = last[0];
    chains[1].previous = last[1];
    inFollower = inFollow;
    outFollower = outFollow;
    overFollower = overFollow;
    trim = trimNow;
    holdCounter = hold;
    scopeIndex = scopeAt;

    finishBlock();
}

} // namespace zarvik::dsp::hwcore
