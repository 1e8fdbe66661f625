#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace zarvik::ai
{

/** Manager of the local language-model runtime; one per process, shared by every plug-in
    instance through shared references. */
class LocalModel
{
public:
    LocalModel() = default;
    virtual ~LocalModel() = default;

    /** True when the runtime is installed, running and has its model. Any thread. */
    bool isReady() const noexcept { return ready.load (std::memory_order_acquire); }

    /** The current setup phase, for the settings page. */
    juce::String getPhase() const;

    /** One blocking chat request; an empty text when the model is not ready or the answer is
        unusable. */
    juce::String chat (const juce::String& system, const juce::String& user);

protected:
    std::atomic<bool> ready { false };

private:
    mutable juce::CriticalSection phaseLock;
    juce::String phase { "Not installed" };

    JUCE_DECLARE_NON_COPYABLE (LocalModel)
};

} // namespace zarvik::ai
