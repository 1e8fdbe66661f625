/*
 * Changes process-wide state, HOME and the umask, while an object lives and puts the old value
 * back in its destructor, so nested objects must end in reverse order.
 */
#include "support/TempHome.h"

#include <cstdlib>

#include <sys/stat.h>

namespace zarvik::test
{

TempHome::TempHome()
{
    if (const char* h = std::getenv ("HOME"))
        savedHome = h;
    home = juce::File::createTempFile ("zuri-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
}

TempHome::~TempHome()
{
    // A HOME that was unset at the start is unset again, not left as an empty string.
    if (savedHome)
        ::setenv ("HOME", savedHome->c_str(), 1);
    else
        ::unsetenv ("HOME");
    home.deleteRecursively();
}

juce::File uniqueTempFolder (const juce::String& prefix)
{
    const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + "-XXXXXX");
    std::string path = pattern.getFullPathName().toStdString();
    // mkdtemp writes the chosen name over the six X's in place, so it needs a writable buffer, and
    // path then holds the real folder.
    if (::mkdtemp (path.data()) == nullptr)
        return {};
    return juce::File (juce::String (path));
}

juce::File TempHome::appData()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

ScopedUmask::ScopedUmask (unsigned mask) : saved ((unsigned) ::umask ((mode_t) mask)) {}

ScopedUmask::~ScopedUmask()
{
    ::umask ((mode_t) saved);
}

int permissionsOf (const juce::File& file)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return (int) (info.st_mode & 0777);
}

} // namespace zarvik::test
