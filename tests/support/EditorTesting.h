#pragma once

#include "compat/Juce8Compat.h"

#include <cstdlib>
#include <optional>
#include <string>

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

} // namespace zarvik::test
