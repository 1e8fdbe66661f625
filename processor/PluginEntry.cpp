#include "processor/ZarvikProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new zarvik::ZarvikProcessor();
}
