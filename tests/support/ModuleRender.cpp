#include "support/ModuleRender.h"

namespace zarvik::test
{

juce::AudioBuffer<float> renderModule (dsp::DspModule& module, const juce::AudioBuffer<float>& input, const RenderSettings& settings)
{
    const int channels = input.getNumChannels();
    const int total = input.getNumSamples();
    const int blockSize = juce::jmax (1, settings.blockSize);
    if (settings.prepare)
        module.prepareModule ({ settings.sampleRate, (juce::uint32) blockSize, (juce::uint32) channels });

    juce::AudioBuffer<float> output (input);
    juce::AudioBuffer<float> block (channels, blockSize);
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = juce::jmin (blockSize, total - start);
        if (settings.beforeBlock)
            settings.beforeBlock (start);
        // A view on the output's own memory, sized to this block, as a host hands a sub-block.
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), channels, start, n);
        module.processModule (view);
    }
    return output;
}

} // namespace zarvik::test
