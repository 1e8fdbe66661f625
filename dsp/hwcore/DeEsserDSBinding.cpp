/*
 * Copies the de-esser's bound values into the core's public settings; the enum must list them in
 * the record's order, because each name serves as an index.
 */
#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/DeEsserDS.h"

namespace zarvik::dsp
{
void writeDeEsserDSSettings (hwcore::DeEsserDS& core, const BoundValues& v) noexcept
{
    enum DeEsserId
    {
        on, threshold, range, freq, wide, lookahead, listen
    };

    core.threshold = v.clamped (threshold, 0.5f);
    core.range = v.clamped (range, 21.0f);
    core.freq = v.clamped (freq, 6500.0f);
    core.lookahead = v.clamped (lookahead, 10.0f);
    core.wide = v.isOn (wide, false);
    core.listen = v.isOn (listen, false);
}

} // namespace zarvik::dsp
