#include "ai/LocalModel.h"
#include "ai/LocalModelTestSupport.h"

namespace zarvik::test
{
namespace
{
/** A local model that counts as ready, so that chat asks the stand-in. */
class ReadyModel final : public ai::LocalModel
{
public:
    explicit ReadyModel (Settings s) : LocalModel (std::move (s)) { ready.store (true); }
};

class LocalModelChat : public LocalModelFixture
{
protected:
    juce::String replyFor (const juce::var& config)
    {
        writeConfig ("runtime", config);
        return model->chat ("make it warmer", "You turn requests into commands.");
    }

    void SetUp() override
    {
        LocalModelFixture::SetUp();
        port = startStandIn ("runtime", object ({}));
        ASSERT_GT (port, 0);
        model = std::make_unique<ReadyModel> (settingsFor (port));
    }

    void TearDown() override
    {
        model.reset();
        LocalModelFixture::TearDown();
    }

    int port = 0;
    std::unique_ptr<ReadyModel> model;
};
} // namespace

TEST_F (LocalModelChat, CleansTheAnswerToOneShortLine)
{
    const juce::String longest = juce::String::repeatedString ("a", 160);
    struct Case
    {
        juce::String content, expected;
    };
    const Case cases[] = {
        { "\"Command: warmer\"\nsecond line", "warmer" },
        { "  'brighter'  ", "brighter" },
        { "\"add reverb", "add reverb" },
        { "COMMAND:   less air  \r\nmore", "less air" },
        { "command:", "" },
        { "none", "" },
        { "NONE", "" },
        { "None", "" },
        { "none.", "none." },
        { "", "" },
        { "   \n   ", "" },
        { longest, longest },
        { longest + "a", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (replyFor (object ({ { "chat_content", c.content } })), c.expected) << c.content;
}

TEST_F (LocalModelChat, UnusableRepliesGiveNothing)
{
    const juce::var configs[] = {
        object ({ { "chat_raw", "not json" } }),
        object ({ { "chat_raw", "{\"choices\":[]}" } }),
        object ({ { "chat_raw", "{\"choices\":{\"message\":1}}" } }),
        object ({ { "chat_raw", "[1,2]" } }),
        object ({ { "chat_content", "warmer" }, { "chat_status", 500 } }),
        object ({ { "chat_content", "warmer" }, { "chat_status", 302 } }),
    };
    for (const auto& config : configs)
        EXPECT_EQ (replyFor (config), "") << juce::JSON::toString (config, true);
}

TEST_F (LocalModelChat, SendsTheUserAndSystemTextInTheRequestBody)
{
    EXPECT_EQ (replyFor (object ({ { "chat_content", "warmer" } })), "warmer");
    const auto requests = requestsOf ("runtime");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0]["path"].toString(), "/v1/chat/completions");
    EXPECT_EQ (requests[0]["body"].toString(),
               "{\"model\": \"qwen3:4b-instruct-2507-q4_K_M\", \"messages\": ["
               "{\"role\": \"system\", \"content\": \"You turn requests into commands.\"}, "
               "{\"role\": \"user\", \"content\": \"make it warmer\"}], "
               "\"temperature\": 0, \"max_tokens\": 48, \"stream\": false}");
}

TEST_F (LocalModelChat, NotReadyAsksNothing)
{
    ai::LocalModel idle (settingsFor (port));
    writeConfig ("runtime", object ({ { "chat_content", "warmer" } }));
    EXPECT_EQ (idle.chat ("make it warmer", "system"), "");
    EXPECT_TRUE (requestsOf ("runtime").empty());
}

TEST_F (LocalModelChat, ASilentRuntimeGivesNothingByTheDeadline)
{
    auto s = settingsFor (port);
    s.chatTimeoutMs = 300;
    ReadyModel impatient (s);
    writeConfig ("runtime", object ({ { "chat_content", "warmer" }, { "chat_delay_ms", 3000 } }));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (impatient.chat ("make it warmer", "system"), "");
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1500.0);

    ReadyModel nobody (settingsFor (freePort()));
    EXPECT_EQ (nobody.chat ("make it warmer", "system"), "");
}

} // namespace zarvik::test
