/*
 * Drives the chain host of a real processor and then reads the processor's own state to see
 * whether each call arrived. Calls go in through the host's methods or its hook objects, and the
 * results are read back from the parameters, the intent, the send names, the removed modules and
 * the history. Refused calls are checked twice, by their answer and by the state they must leave
 * alone. Each test builds its own processor, so nothing carries over between them.
 */
#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"

#include <cmath>
#include <limits>

namespace hooks_chain_host_test
{

using namespace zarvik;

namespace
{
// The parameter holds a normalised 0 to 1 value, so it is converted back to its own units. The id
// must name an existing ranged parameter, because the cast result is used without a test.
float plainValue (ZarvikProcessor& p, const char* id)
{
    auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.getState().getParameter (id));
    return param->convertFrom0to1 (param->getValue());
}
} // namespace

TEST (HooksChainHost, ProcessingModeIsTheOnlyChainSetting)
{
    struct Case
    {
        const char* key;
        juce::var value;
        bool liveBefore;
        const char* answer; // nullptr: no chain setting
        bool liveAfter;
    };
    // The answer is the mode in force before the call, even when the call changes it: "mixing"
    // sent to a live processor answers "live" and leaves it mixing. A void value only asks. Any
    // other value than exactly "mixing" selects live, and a key in other case is no chain setting.
    const Case cases[] {
        { "processingMode", juce::var(), true, "live", true },
        { "processingMode", juce::var(), false, "mixing", false },
        { "processingMode", "mixing", true, "live", false },
        { "processingMode", "live", false, "mixing", true },
        { "processingMode", "Mixing", false, "mixing", true }, // not exactly "mixing": live
        { "processingMode", 1, false, "mixing", true },
        { "uiScale", "mixing", true, nullptr, true },
        { "ProcessingMode", "mixing", true, nullptr, true },
    };
    for (const auto& c : cases)
    {
        // A new processor for each row keeps one row's mode from deciding the next row's answer.
        ZarvikProcessor p;
        p.setProcessingMode (c.liveBefore);
        const auto answer = p.getChainHost()->chainSetting (c.key, c.value);
        if (c.answer == nullptr)
            EXPECT_TRUE (answer.isVoid()) << c.key;
        else
            EXPECT_EQ (answer.toString(), c.answer) << c.key << " " << c.value.toString();
        EXPECT_EQ (p.isLiveMode(), c.liveAfter) << c.key << " " << c.value.toString();
    }
}

TEST (HooksChainHost, ApplyParameterValueSetsClampsAndSaysWhenItDidNot)
{
    ZarvikProcessor p;
    auto& apply = p.getChainHost()->applyParameterValue;

    EXPECT_TRUE (apply ("comp_ratio", 7.0f));
    EXPECT_NEAR (plainValue (p, "comp_ratio"), 7.0f, 0.01f);
    EXPECT_TRUE (apply ("comp_ratio", 500.0f)); // clamped to the range's top
    EXPECT_NEAR (plainValue (p, "comp_ratio"), 20.0f, 0.01f);
    // A successful write also enters the intent as an explicit parameter, which the refused id
    // further down must not do.
    EXPECT_EQ (p.getIntent().explicitParams.count ("comp_ratio"), 1u);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Non-finite values are refused, not clamped: minus infinity does not become the bottom of the
    // range, and the ratio stays at the 20 set before.
    EXPECT_FALSE (apply ("comp_ratio", nan));
    EXPECT_FALSE (apply ("comp_ratio", -inf));
    EXPECT_FALSE (apply ("no_such_param", 1.0f));
    EXPECT_FALSE (apply ("", 1.0f));
    EXPECT_NEAR (plainValue (p, "comp_ratio"), 20.0f, 0.01f);
    EXPECT_EQ (p.getIntent().explicitParams.count ("no_such_param"), 0u);

    // Tool writes are not the user's undo steps.
    EXPECT_EQ (p.getHistory().undoCount(), 0);
}

TEST (HooksChainHost, SendNamesTakeSendsOneToFourAndAreCutTo24Characters)
{
    ZarvikProcessor p;
    auto* host = p.getChainHost();
    // Sends count from 1, so 0 is as invalid as 5, and a refused number leaves all four names as
    // they were.
    EXPECT_FALSE (host->setSendName (0, "zero"));
    EXPECT_FALSE (host->setSendName (5, "five"));
    EXPECT_FALSE (host->setSendName (-1, "minus"));
    EXPECT_EQ (host->sendNames(), juce::StringArray ({ "SEND A", "SEND B", "SEND C", "SEND D" }));

    // This text has 29 characters. The first 24 end in the space after the comma, and that space
    // is kept, so the cut does not trim.
    EXPECT_TRUE (host->setSendName (2, "Thirty characters long, yes!!"));
    EXPECT_TRUE (host->setSendName (4, "Verb"));
    EXPECT_EQ (host->sendNames(), juce::StringArray ({ "SEND A", "Thirty characters long, ", "SEND C", "Verb" }));
    EXPECT_EQ (p.sendNames, host->sendNames());
}

TEST (HooksChainHost, RemovedModulesAreAListOfExactKeys)
{
    ZarvikProcessor p;
    auto* host = p.getChainHost();
    p.removedModules.clear(); // the default rack starts with some modules removed
    host->setModuleRemoved ("ce1", true);
    // Removing a module twice must leave one entry, while "CE1" is a different key and gets its
    // own.
    host->setModuleRemoved ("ce1", true);
    host->setModuleRemoved ("CE1", true);
    EXPECT_EQ (host->removedModules(), juce::StringArray ({ "ce1", "CE1" }));

    // A restored list can hold a key twice; restoring the module clears every copy.
    p.removedModules = juce::StringArray ({ "tape", "ce1", "tape" });
    host->setModuleRemoved ("tape", false);
    EXPECT_EQ (host->removedModules(), juce::StringArray ({ "ce1" }));
    // A key that matches no entry exactly takes nothing out.
    host->setModuleRemoved ("Ce1", false);
    EXPECT_EQ (p.removedModules, juce::StringArray ({ "ce1" }));
}

TEST (HooksChainHost, OrderAndQuietHooksReachTheProcessor)
{
    ZarvikProcessor p;
    auto* host = p.getChainHost();
    EXPECT_EQ (host, p.getChainHost());

    const auto order = host->getOrderHooks().getEffectOrder();
    ASSERT_EQ (order.size(), 75);
    EXPECT_EQ (order[0], "pitch");

    // Clearing the rack and absorbing edits leave the parameters alone.
    const float before = plainValue (p, "comp_threshold_db");
    host->rackCleared();
    host->absorbManualEdits();
    EXPECT_EQ (plainValue (p, "comp_threshold_db"), before);
    EXPECT_EQ (p.getHistory().undoCount(), 0);
}

TEST (HooksChainHost, OrderAndSendHooksGoThroughTheRouting)
{
    ZarvikProcessor p;
    auto* host = p.getChainHost();
    const auto& order = host->getOrderHooks();

    auto keys = order.getEffectOrder();
    // Moving a key inside the list keeps every key present once, which is what makes the new order
    // acceptable.
    keys.move (keys.indexOf ("ghost"), 1);
    EXPECT_TRUE (order.setEffectOrder (keys));
    EXPECT_EQ (order.getEffectOrder(), keys);
    EXPECT_EQ (p.getEffectOrder(), keys);

    auto repeated = keys;
    // Now "ghost" stands at positions 1 and 2 and the key that was at 2 is missing. The count is
    // still 75, so a check of the length alone would let this through.
    repeated.set (2, "ghost");
    EXPECT_FALSE (order.setEffectOrder (repeated));
    EXPECT_EQ (order.getEffectOrder(), keys); // refused: the order stays

    EXPECT_TRUE (host->setModuleSend ("ghost", 2));
    EXPECT_EQ ((int) host->sendAssignments()["ghost"], 2);
    EXPECT_FALSE (host->setModuleSend ("ghost", 5));
    EXPECT_FALSE (host->setModuleSend ("no_such_effect", 1));
    // Send 0 takes the module off its send, and the assignment disappears from the object instead
    // of staying there as 0.
    EXPECT_TRUE (host->setModuleSend ("ghost", 0));
    EXPECT_FALSE (host->sendAssignments().hasProperty ("ghost"));
}

} // namespace hooks_chain_host_test
