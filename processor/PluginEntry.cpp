#include "host/PluginCatalog.h"
#include "processor/ZarvikProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Scanning other plug-ins while a host is loading this one slows the host down.
    zarvik::host::PluginCatalog::deferScans (3000);
    return new zarvik::ZarvikProcessor();
}
