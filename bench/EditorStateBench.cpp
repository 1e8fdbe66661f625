#include <benchmark/benchmark.h>

#include "processor/EffectKeys.h"
#include "processor/ZarvikProcessor.h"
#include "ui/PlimFxEditor.h"

#include <chrono>
#include <random>

namespace zarvik::ui
{
/** Fills an editor's user presets and chat history as a long session leaves them. */
struct PlimFxEditorProbe
{
    static void fill (PlimFxEditor& editor)
    {
        // A 128 x 128 cover as a PNG data URL of noise, which compresses least.
        juce::Image cover (juce::Image::RGB, 128, 128, false);
        juce::Random random (7);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                cover.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (cover, png);
        const auto dataUrl = "data:image/png;base64," + juce::Base64::toBase64 (png.getData(), png.getDataSize());

        juce::Array<juce::var> presets;
        for (int i = 0; i < 20; ++i)
        {
            auto* preset = new juce::DynamicObject();
            preset->setProperty ("id", "user.preset-" + juce::String (i));
            preset->setProperty ("name", "Preset " + juce::String (i));
            preset->setProperty ("icon", dataUrl);
            presets.add (juce::var (preset));
        }
        editor.userPresets = presets;

        juce::Array<juce::var> chat;
        for (int i = 0; i < 500; ++i)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("role", i % 2 == 0 ? "user" : "assistant");
            entry->setProperty ("text", "make the vocal a little brighter and add some air on top, number " + juce::String (i));
            entry->setProperty ("time", 1700000000000.0 + i);
            chat.add (juce::var (entry));
        }
        editor.chatHistory = chat;
    }
};
} // namespace zarvik::ui

namespace editorstate_bench
{
/** A delta push at 20 Hz with all 75 units shown and every meter moving, the clip and curve units
    drawing their scopes and spectra, 20 user presets with covers and 500 chat entries. "goal" is 2 ms over the measured push (1 or more
    meets it); "vs_json" is the push as a multiple of the reference in the same run: JUCE's own
    JSON text of the same snapshot, which the web view makes of every event it sends. */
static void BM_EditorDeltaPush (benchmark::State& state)
{
    using namespace zarvik;
    compat::WebBrowserComponent::optionsSupported() = true;
    auto savedCheck = ui::PlimFxEditor::showingCheck();
    ui::PlimFxEditor::showingCheck() = [] (const ui::PlimFxEditor&) { return true; };

    ZarvikProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    {
        auto editor = std::make_unique<ui::PlimFxEditor> (processor);
        editor->stopTimer();
        ui::PlimFxEditorProbe::fill (*editor);

        auto& chain = processor.getChain();
        for (const auto& key : effectKeys())
        {
            processor.setModuleRemoved (key, false);
            if (key == "clip" || key == "curve")
                chain.effectModule (effectKeyIndex (key)).bypassed = false;
        }
        editor->pushState (true);

        std::mt19937 random (3);
        std::uniform_real_distribution<float> level (0.01f, 1.0f);
        double total = 0.0, reference = 0.0;
        for (auto _ : state)
        {
            for (size_t slot = 0; slot < chain.peakIn.size(); ++slot)
            {
                chain.peakIn[slot].store (level (random));
                chain.peakOut[slot].store (level (random));
                chain.rmsOut[slot].store (level (random));
            }
            const auto start = std::chrono::steady_clock::now();
            editor->pushState (false);
            total += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

            const auto& sent = editor->getWebView()->getEmittedEvents().back().second;
            const auto jsonStart = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (juce::JSON::toString (sent, true).length());
            reference += std::chrono::duration<double> (std::chrono::steady_clock::now() - jsonStart).count();
        }
        const double perPush = total / (double) state.iterations();
        state.counters["push_ms"] = perPush * 1.0e3;
        state.counters["goal"] = 2.0e-3 / perPush;
        state.counters["vs_json"] = perPush / (reference / (double) state.iterations());
    }
    ui::PlimFxEditor::showingCheck() = savedCheck;
    compat::WebBrowserComponent::optionsSupported() = false;
}
BENCHMARK (BM_EditorDeltaPush)->Unit (benchmark::kMicrosecond)->Iterations (200);

} // namespace editorstate_bench
