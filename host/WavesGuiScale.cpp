#include "host/WavesGuiScale.h"

#include <mutex>

namespace zarvik::host
{
namespace
{
struct Client
{
    std::mutex lock;
    std::function<double (const juce::String&)> read;
    std::function<bool (const juce::String&, double)> write;
};

Client& client()
{
    static Client c;
    return c;
}
} // namespace

double readWavesGuiScale (const juce::String& type)
{
    std::function<double (const juce::String&)> read;
    {
        const std::lock_guard<std::mutex> sl (client().lock);
        read = client().read;
    }
    return read ? read (type) : -1.0;
}

bool writeWavesGuiScale (const juce::String& type, double scale)
{
    std::function<bool (const juce::String&, double)> write;
    {
        const std::lock_guard<std::mutex> sl (client().lock);
        write = client().write;
    }
    return write ? write (type, scale) : false;
}

void setWavesGuiScaleClient (std::function<double (const juce::String&)> read,
                             std::function<bool (const juce::String&, double)> write)
{
    const std::lock_guard<std::mutex> sl (client().lock);
    client().read = std::move (read);
    client().write = std::move (write);
}

} // namespace zarvik::host
