// Tables and delay lines indexed from a signal or a setting: NaN and infinities land on the
// safe end of the range instead of indexing outside it.

#include <gtest/gtest.h>

#include "dsp/CompressorModels.h"
#include "dsp/FiniteGuard.h"
#include "dsp/hwcore/OptoCL1B.h"

#include <cmath>
#include <limits>

using namespace zarvik::dsp;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
} // namespace

TEST (NonFiniteGuard, LimitSendsNaNToTheLowEnd)
{
    const struct
    {
        float x, expected;
    } cases[] { { notANumber, -2.0f }, { infinity, 3.0f }, { -infinity, -2.0f }, { 0.5f, 0.5f }, { -5.0f, -2.0f }, { 7.0f, 3.0f } };
    for (const auto& c : cases)
        EXPECT_EQ (limitNaNLow (c.x, -2.0f, 3.0f), c.expected) << c.x;
    EXPECT_EQ (limitNaNLow ((double) notANumber, 1.0, 2.0), 1.0);
    EXPECT_TRUE (allFinite (1.0f, 2.0, -3.0f));
    EXPECT_FALSE (allFinite (1.0f, (double) notANumber));
    EXPECT_EQ (finiteOr (-infinity, 4.0f), 4.0f);
}

TEST (NonFiniteGuard, OpticalCellTablesReadNonFiniteLevelsAtTheirEnds)
{
    // The optical compressor models turn a light-cell level into reduction through a table.
    const struct
    {
        float level;
        float modelDb, unitDb; // expected reduction from the module's model and from the modelled unit
    } cases[] {
        { notANumber, OptoModel::cellReductionDb (0.0f), hwcore::OptoCL1B::cellReductionDb (0.0f) },
        { -infinity, OptoModel::cellReductionDb (0.0f), hwcore::OptoCL1B::cellReductionDb (0.0f) },
        { infinity, OptoModel::cellReductionDb (0.85f), hwcore::OptoCL1B::cellReductionDb (1.0f) },
        { 1.0e30f, OptoModel::cellReductionDb (0.85f), hwcore::OptoCL1B::cellReductionDb (1.0f) },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (OptoModel::cellReductionDb (c.level), c.modelDb) << c.level;
        EXPECT_EQ (hwcore::OptoCL1B::cellReductionDb (c.level), c.unitDb) << c.level;
    }
    EXPECT_EQ (OptoModel::cellReductionDb (notANumber), 0.0f);
    EXPECT_NEAR (OptoModel::cellReductionDb (0.85f), 29.8f, 1.0e-4f);
}

TEST (NonFiniteGuard, OpticalModelRecoversFromAnOverdrivenSideChain)
{
    // A side chain driven past the float range leaves NaN in the cell; the model clears it
    // and compresses the next signal as a fresh one would.
    OptoModel poisoned, fresh;
    for (auto* m : { &poisoned, &fresh })
    {
        m->prepare (48000.0);
        m->setControls (100.0f, 10.0f, true, 100.0f);
        m->prime();
    }
    float l = 3.0e38f, r = -3.0e38f;
    for (int i = 0; i < 4; ++i)
        poisoned.process (l, r);
    float a = notANumber, b = infinity;
    poisoned.process (a, b);

    for (int i = 0; i < 4800; ++i)
    {
        const float x = 0.5f * (float) std::sin (0.05 * i);
        float pl = x, pr = x, fl = x, fr = x;
        poisoned.process (pl, pr);
        fresh.process (fl, fr);
        ASSERT_TRUE (std::isfinite (pl) && std::isfinite (pr)) << i;
        if (i > 2400)
        {
            EXPECT_NEAR (pl, fl, 1.0e-3f) << i;
        }
    }
    EXPECT_TRUE (std::isfinite (poisoned.gainReductionDb()));
}
