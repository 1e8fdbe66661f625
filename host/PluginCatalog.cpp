#include "host/PluginCatalog.h"

#include <atomic>

namespace zarvik::host
{
namespace
{
// Millisecond counter value before which no scan starts; 0 = none.
std::atomic<std::int64_t> scanNotBefore { 0 };

std::int64_t nowMs() noexcept
{
    return (std::int64_t) juce::Time::getMillisecondCounterHiRes();
}
} // namespace

void PluginCatalog::deferScans (int ms) noexcept
{
    if (ms <= 0)
    {
        scanNotBefore.store (0);
        return;
    }
    const auto wanted = nowMs() + ms;
    auto current = scanNotBefore.load();
    while (current < wanted && ! scanNotBefore.compare_exchange_weak (current, wanted))
    {
    }
}

bool PluginCatalog::scansDeferred() noexcept
{
    return nowMs() < scanNotBefore.load();
}

} // namespace zarvik::host
