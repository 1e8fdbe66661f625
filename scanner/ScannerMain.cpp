#include <juce_core/juce_core.h>

#include <iostream>

namespace
{
constexpr int exitUsage = 2;
}

int main (int argc, char* argv[])
{
    juce::ignoreUnused (argc, argv);
    std::cerr << "usage: KIVRackScanner scan <format> <plugin-file> <output-xml>" << std::endl;
    return exitUsage;
}
