#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace zarvik::test
{

/** Points HOME at a fresh temporary folder for its lifetime, so that the settings files and logs
    a test writes land there and never in the real home. */
class TempHome
{
public:
    TempHome();
    ~TempHome();

    TempHome (const TempHome&) = delete;
    TempHome& operator= (const TempHome&) = delete;

    /** The temporary home folder. */
    juce::File folder() const { return home; }

    /** JUCE's user application-data folder inside it. */
    static juce::File appData();

private:
    juce::File home;
    std::optional<std::string> savedHome;
};

/** Sets the process's umask for its lifetime. */
class ScopedUmask
{
public:
    explicit ScopedUmask (unsigned mask);
    ~ScopedUmask();

    ScopedUmask (const ScopedUmask&) = delete;
    ScopedUmask& operator= (const ScopedUmask&) = delete;

private:
    unsigned saved;
};

/** Creates a fresh folder in the temporary directory whose name starts with the prefix. The name
    is picked and the folder made in one step, so test processes that run side by side never share
    one (checking for a free name and then creating it lets two processes take the same name). */
juce::File uniqueTempFolder (const juce::String& prefix);

/** A file's permission bits (mode & 0777). */
int permissionsOf (const juce::File& file);

} // namespace zarvik::test
