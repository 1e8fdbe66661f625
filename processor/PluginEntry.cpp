#include "host/HostEventLog.h"
#include "host/PluginCatalog.h"
#include "processor/ZarvikProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Scanning other plug-ins while a host is loading this one slows the host down.
    zarvik::host::PluginCatalog::deferScans (3000);
    zarvik::host::installHostingNeighbours();
    return new zarvik::ZarvikProcessor();
}
