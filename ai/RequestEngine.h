#pragma once

#include "ai/ChainIntent.h"
#include "ai/ChangeExplanation.h"
#include "ai/RequestResolution.h"
#include "ai/RequestValidation.h"
#include "ai/SessionBook.h"

#include <functional>

namespace zarvik::ai
{

/** Executes assistant requests over the intent layer and records them for undo. */
class RequestEngine
{
public:
    explicit RequestEngine (ChainIntent& intent) noexcept : intent (intent) {}

    //==============================================================================
    /** Completes a request from the session and reads its words; never touches the chain. */
    static Resolution resolve (const Request& request, const SessionBook& session, const ChainIntent& intent);

    /** Checks a resolved request against the chain and the session; changes nothing. */
    static ValidationResult validate (const Request& request, const SessionBook& session, const ChainIntent& intent);

    /** What a staged change will do and why, from the changes committing it would make. */
    static Explanation explain (const Request& request, const IntentOutcome& staged, const std::vector<ParamChange>& changes);

    //==============================================================================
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
