#pragma once

#include "ai/ChainIntent.h"

#include <functional>

namespace zarvik::ai
{

/** Executes assistant requests over the intent layer and records them for undo. */
class RequestEngine
{
public:
    explicit RequestEngine (ChainIntent& intent) noexcept : intent (intent) {}

    /** Called on the message thread after a commit that changed parameters; skipped while empty. */
    std::function<void()> changeListener;

    /** Where a saved preset goes (name + ".plimpreset"); not created in advance. */
    juce::File presetFolder;

    /** Module id of the last request that targeted a module; empty until one did. */
    juce::String lastTargetModule;

    ChainIntent& getIntent() const noexcept { return intent; }

private:
    ChainIntent& intent;

    JUCE_DECLARE_NON_COPYABLE (RequestEngine)
};

} // namespace zarvik::ai
