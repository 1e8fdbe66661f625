#pragma once

#include "compat/Juce8Compat.h"
#include "processor/ZarvikProcessor.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/PlimFxEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarvik::test
{

/** Sets (or, with no value, unsets) an environment variable for its lifetime. */
class EditorTestEnvVar
{
public:
    EditorTestEnvVar (const char* nameIn, std::optional<std::string> value) : name (nameIn)
    {
        if (const char* v = std::getenv (name))
            saved = v;
        if (value)
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    ~EditorTestEnvVar()
    {
        if (saved)
            ::setenv (name, saved->c_str(), 1);
        else
            ::unsetenv (name);
    }

    EditorTestEnvVar (const EditorTestEnvVar&) = delete;
    EditorTestEnvVar& operator= (const EditorTestEnvVar&) = delete;

private:
    const char* name;
    std::optional<std::string> saved;
};

/** Lets the editor make its web view, as a working bridge will. */
struct EditorTestWebViews
{
    EditorTestWebViews() { compat::WebBrowserComponent::optionsSupported() = true; }
    ~EditorTestWebViews() { compat::WebBrowserComponent::optionsSupported() = false; }
};

/** An editor over a processor in a throw-away home, with a web view that records what it is
    sent and a screen on which the editor counts as showing. Plug-in scanning is off and the
    face keeps to the editor's own window. A member of fixtures that derive from another test
    fixture; EditorBridgeTest below for the rest. */
struct EditorBridgeWorld
{
    TempHome home;
    EditorTestEnvVar noScan { "KIV_RACK_NO_SCAN", "1" };
    EditorTestEnvVar noChildWindows { "KIV_NO_CHILDWIN", "1" };
    EditorTestEnvVar noInsert { "KIV_VISUAL_INSERT", std::nullopt };
    EditorTestEnvVar noBubble { "KIV_VISUAL_BUBBLE", std::nullopt };
    EditorTestWebViews webViews;
    std::function<bool (const ui::PlimFxEditor&)> savedCheck = ui::PlimFxEditor::showingCheck();
    bool showing = true;
    ZarvikProcessor processor;

    EditorBridgeWorld()
    {
        ui::PlimFxEditor::showingCheck() = [this] (const ui::PlimFxEditor&) { return showing; };
    }

    ~EditorBridgeWorld()
    {
        ui::PlimFxEditor::showingCheck() = savedCheck;
        drainMessages();
    }

    /** A new editor whose timer is stopped, so that only the test pushes. */
    std::unique_ptr<ui::PlimFxEditor> open()
    {
        auto editor = std::make_unique<ui::PlimFxEditor> (processor);
        editor->stopTimer();
        return editor;
    }

    static std::vector<juce::var> events (const ui::PlimFxEditor& editor, const char* name)
    {
        std::vector<juce::var> found;
        for (const auto& [id, payload] : editor.getWebView()->getEmittedEvents())
            if (id.toString() == name)
                found.push_back (payload);
        return found;
    }

    static std::vector<juce::var> states (const ui::PlimFxEditor& editor) { return events (editor, "plimFxState"); }

    void setParam (const char* id, float realValue)
    {
        auto* parameter = processor.getState().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (processor.getState().getParameterRange (id).convertTo0to1 (realValue));
    }

    void prepare()
    {
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
    }

    EditorBridgeWorld (const EditorBridgeWorld&) = delete;
    EditorBridgeWorld& operator= (const EditorBridgeWorld&) = delete;
};

struct EditorBridgeTest : ::testing::Test, EditorBridgeWorld
{
};

/** Calls the editor's native function and returns its one result; fails the test unless the
    call completed exactly once before it returned. */
inline juce::var callKivHost (ui::PlimFxEditor& editor, const juce::String& op,
                              std::initializer_list<std::pair<const char*, juce::var>> payload = {})
{
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : payload)
        object->setProperty (key, value);
    int completions = 0;
    juce::var result;
    editor.handleKivHost ({ juce::var (op), juce::var (object) }, [&] (juce::var value)
    {
        ++completions;
        result = value;
    });
    EXPECT_EQ (completions, 1) << op;
    return result;
}

} // namespace zarvik::test
