#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace zarvik::speech
{

/** The speech settings and secrets in "credentials.json" of the user's application-data folder
    (then "PLIM"). Nothing is cached: every read loads the file afresh and every write replaces the
    whole file, owner-only from its first byte. Callable from any thread. */
namespace CredentialStore
{
/** The credentials file. */
juce::File filePath();

/** The parsed file's object; void when there is no file (or only white space), and false when the
    file does not read as an object (not text, too large, malformed, an array or a scalar). */
juce::var load();

/** The member `key` as text when the file holds it and it is not empty; else `fallback`. */
juce::String getString (const juce::String& key, const juce::String& fallback);

/** The member `key` read as an integer (a number is truncated, a text parsed, a bool is 0 or 1)
    when the file holds it; else `fallback`. */
int getInt (const juce::String& key, int fallback);

/** The environment variable when it is set and not empty; else the member `key` as text; else empty.
    A std::string, so that the caller can `secureWipe` the secret when done with it. */
std::string getStringOrEnv (const juce::String& key, const char* environmentName);

/** Sets one member, keeping all others, and saves. */
bool setValue (const juce::String& key, const juce::var& value);

/** Replaces the file with the object `root`. A file that does not read as an object is first moved
    aside (owner-only) rather than lost. False, with the file as it was, when `root` is not an object
    or the folder or file cannot be written. */
bool save (const juce::var& root);
} // namespace CredentialStore

/** Overwrites every byte of `secret` with zeros in a way the compiler may not drop, then empties
    it and gives back its heap storage. */
void secureWipe (std::string& secret);

} // namespace zarvik::speech
