/*
 * Reads the bound parameters of the curve equaliser, one output gain and then a run of equal-sized
 * band groups, and hands each band over as one settings struct.
 */
#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/CurveModule.h"

namespace zarvik::dsp
{
namespace
{
constexpr int outputId = 1;
constexpr int firstBandId = 2;

// Ids of one band, relative to the band's first id.
} // namespace

void writeCurveSettings (CurveModule& curve, const BoundValues& v) noexcept
{
    // `idsPerBand` stands last so that it counts the names before it, 12. Band 1 therefore starts
    // at 2 + 12 = 14 and its frequency is id 16.
    enum CurveBandId
    {
        on, shape, freq, gain, q, slope, dyn, thr, att, rel, mode, byp, idsPerBand
    };

    const float outputDb = v.raw (outputId, 0.0f);
    curve.setOutputDb (std::isfinite (outputDb) ? outputDb : 0.0f);

    for (int b = 0; b < CurveModule::numBands; ++b)
    {
        const int base = firstBandId + b * idsPerBand;
        CurveBandSettings s;
        // A bypassed band is simply an inactive one.
        s.active = v.isOn (base + on, false) && ! v.isOn (base + byp, false);
        s.shape = v.choice (base + shape, 0);
        s.frequency = v.raw (base + freq, 1000.0f);
        s.gain = v.raw (base + gain, 0.0f);
        s.q = v.raw (base + q, 0.5f);
        s.slope = v.choice (base + slope, 2);
        s.dynamicRange = v.raw (base + dyn, 0.0f);
        s.threshold = v.raw (base + thr, 0.5f);
        s.attack = v.raw (base + att, 30.0f);
        s.release = v.raw (base + rel, 40.0f);
        s.mode = v.choice (base + mode, 0);
        curve.setBand (b, s);
    }
}

} // namespace zarvik::dsp
