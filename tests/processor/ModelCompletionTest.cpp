#include "ai/LocalModel.h"
#include "ai/LocalModelTestSupport.h"
#include "processor/ModelInstructions.h"
#include "processor/ZarvikProcessor.h"

namespace zarvik::test
{
namespace
{
/** A local model that counts as ready, so that the completion asks the runtime stand-in. */
class ReadyRuntimeModel final : public ai::LocalModel
{
public:
    explicit ReadyRuntimeModel (Settings s) : LocalModel (std::move (s)) { ready.store (true); }
};

using ModelCompletion = LocalModelFixture;
} // namespace

TEST_F (ModelCompletion, AsksWithTheTextAsUserTextAndTheInstructionsAsSystemText)
{
    const int port = startStandIn ("runtime", object ({ { "chat_content", "Command: brighter" } }));
    ASSERT_GT (port, 0);
    auto processor = std::make_unique<ZarvikProcessor>();
    processor->setLocalModel (std::make_shared<ReadyRuntimeModel> (settingsFor (port)));
    ASSERT_TRUE (processor->modelCompletion != nullptr);
    // The completion hands back what follows the "Command: " prefix, so the reply "Command:
    // brighter" becomes "brighter".
    EXPECT_EQ (processor->modelCompletion ("can you make it shine"), "brighter");

    const auto requests = requestsOf ("runtime");
    ASSERT_EQ (requests.size(), 1u);
    const auto messages = juce::JSON::parse (requests[0]["body"].toString())["messages"];
    EXPECT_EQ (messages[0]["role"].toString(), "system");
    EXPECT_EQ (messages[0]["content"].toString(), modelInstructions());
    EXPECT_EQ (messages[1]["role"].toString(), "user");
    EXPECT_EQ (messages[1]["content"].toString(), "can you make it shine");
}

} // namespace zarvik::test
