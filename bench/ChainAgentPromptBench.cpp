#include <benchmark/benchmark.h>

#include "ai/AgentTexts.h"
#include "ai/ChainAgent.h"

#include <chrono>

namespace
{
/** A long typed request (about 2.5 kB): many distinct words, sound and send words, an artist. */
const juce::String& longAgentRequest()
{
    static const juce::String text = []
    {
        juce::String r ("make it sound like zelvo on the hook with a reverb send and a delay throw, stock plugins only, more air, less mud, ");
        juce::Random random (11);
        for (int i = 0; i < 300; ++i)
            r << "word" << juce::String (random.nextInt (100000)) << (i % 10 == 0 ? ", verb and tape please " : " ");
        return r;
    }();
    return text;
}

double agentPromptMicrosSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
}

/** The reference: writing the tool list as the one-line JSON a request body carries. */
double toolsJsonMicros (const juce::var& tools)
{
    const auto start = std::chrono::steady_clock::now();
    int n = 0;
    for (int i = 0; i < 50; ++i)
        n += juce::JSON::toString (tools, true).length();
    benchmark::DoNotOptimize (n);
    return agentPromptMicrosSince (start) / 50.0;
}
} // namespace

/** The system prompt and the tool list for one long request at a compaction level (goal: under
    1 ms each on one core); also as multiples of writing the tool list as JSON in the same run. */
static void BM_ChainAgentPromptAndTools (benchmark::State& state)
{
    const zarvik::ai::ChainAgent agent (nullptr, zarvik::host::assistantGuideText());
    zarvik::ai::setAssistantProfileText ("Level: intermediate\n" + juce::String::repeatedString ("Makes melodic trap; uses Pro-Q 3. ", 50));
    const auto level = (int) state.range (0);
    const auto& request = longAgentRequest();
    double promptUs = 0.0, toolsUs = 0.0;
    int rounds = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        const auto prompt = agent.systemPrompt (request, level);
        promptUs += agentPromptMicrosSince (start);
        start = std::chrono::steady_clock::now();
        const auto tools = zarvik::ai::chainAgentTools();
        toolsUs += agentPromptMicrosSince (start);
        benchmark::DoNotOptimize (prompt.length() + tools.size());
        ++rounds;
    }
    const auto reference = toolsJsonMicros (zarvik::ai::chainAgentTools());
    state.counters["prompt_us"] = promptUs / rounds;
    state.counters["tools_us"] = toolsUs / rounds;
    state.counters["tools_json_us"] = reference;
    state.counters["prompt_vs_json"] = reference > 0.0 ? promptUs / rounds / reference : 0.0;
    state.counters["tools_vs_json"] = reference > 0.0 ? toolsUs / rounds / reference : 0.0;
    zarvik::ai::setAssistantProfileText ({});
}
BENCHMARK (BM_ChainAgentPromptAndTools)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
