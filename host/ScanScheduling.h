#pragma once

#include "host/PluginCatalog.h"

namespace zarvik::host
{

/** The scan thread: runs one scan and answers on the message thread, also when it was asked
    to stop and the scan ended early. The catalog owns it and stops it before it goes. */
class PluginCatalog::Worker final : public juce::Thread
{
public:
    Worker (PluginCatalog& catalog, bool force, std::function<void (int)> done);
    ~Worker() override;

    void run() override;

private:
    PluginCatalog& catalog;
    const bool force;
    const std::function<void (int)> done;
};

/** Whether a quiet period that ends at `notBefore` (0: none) still runs at `now`, both in the
    base of juce::Time::getMillisecondCounter. */
bool quietPeriodRunsAt (juce::uint32 now, juce::uint32 notBefore);

} // namespace zarvik::host
