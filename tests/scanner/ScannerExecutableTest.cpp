/*
 * Runs the scanner program as a child process and judges it by its exit code and the XML file it
 * leaves. Its arguments are the word scan, a format name, a plug-in path and an output path. Code
 * 0 means a list was written, even an empty one, 2 means wrong arguments and 3 means the output
 * could not be written. Tests that expect a description need the real VST3 bundle installed at the
 * path in zamComp; output goes to a temporary folder removed afterwards.
 */
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace
{
// Negative results come from this helper, -1 when the child did not start and -2 when it was
// killed after 60 seconds, so they cannot be confused with the scanner's own 0, 2 and 3.
int runScanner (const juce::StringArray& args)
{
    juce::StringArray command { ZURI_SCANNER_PATH };
    command.addArray (args);
    juce::ChildProcess child;
    // Flags of 0 ask for neither output stream, so a talkative plug-in cannot stall on a pipe that
    // nobody reads.
    if (! child.start (command, 0))
        return -1;
    if (! child.waitForProcessToFinish (60000))
    {
        child.kill();
        return -2;
    }
    return (int) child.getExitCode();
}

struct TempFolder
{
    // createTempFile only picks an unused name; the folder itself is made in the constructor body,
    // which runs after this initializer.
    juce::File folder = juce::File::createTempFile ("zuri-scanner-test");
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
};

const juce::String zamComp ("/usr/lib/vst3/ZamComp.vst3");
} // namespace

TEST (ScannerExecutable, WritesTheDescriptionsOfARealVst3)
{
    TempFolder tmp;
    const auto out = tmp.folder.getChildFile ("out.xml");
    ASSERT_EQ (runScanner ({ "scan", "VST3", zamComp, out.getFullPathName() }), 0);

    // The raw text is checked first because parsing would hide the declaration and its CR LF
    // ending.
    const auto text = out.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;

    auto xml = juce::parseXML (out);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PLUGINS");
    ASSERT_EQ (xml->getNumChildElements(), 1);

    const auto* plugin = xml->getChildElement (0);
    EXPECT_EQ (plugin->getTagName(), "PLUGIN");

    // The attribute order of JUCE's description element; descriptiveName is left out because
    // it equals the name.
    const juce::StringArray expected { "name", "format", "category", "manufacturer", "version", "file", "uniqueId", "isInstrument",
                                       "fileTime", "infoUpdateTime", "numInputs", "numOutputs", "isShell", "hasARAExtension", "uid" };
    juce::StringArray names;
    for (int i = 0; i < plugin->getNumAttributes(); ++i)
        names.add (plugin->getAttributeName (i));
    EXPECT_EQ (names, expected);

    EXPECT_EQ (plugin->getStringAttribute ("name"), "ZamComp");
    EXPECT_EQ (plugin->getStringAttribute ("format"), "VST3");
    EXPECT_EQ (plugin->getStringAttribute ("file"), zamComp);
    EXPECT_EQ (plugin->getStringAttribute ("isInstrument"), "0");
    // Only the form of the id is checked, lower-case hex digits, not its value.
    EXPECT_TRUE (plugin->getStringAttribute ("uniqueId").containsOnly ("0123456789abcdef"));
    // The file time is written as milliseconds in hex, so it is compared with the bundle's current
    // time converted the same way.
    EXPECT_EQ (plugin->getStringAttribute ("fileTime"),
               juce::String::toHexString (juce::File (zamComp).getLastModificationTime().toMilliseconds()));

    // Reading the element back with JUCE's own loader shows that a host can use it, not just that
    // the attributes look right.
    juce::PluginDescription back;
    EXPECT_TRUE (back.loadFromXml (*plugin));
    EXPECT_EQ (back.name, "ZamComp");
}

TEST (ScannerExecutable, AnswersWithAnEmptyListWhenNothingIsLoaded)
{
    TempFolder tmp;
    const auto notAPlugin = tmp.folder.getChildFile ("plain.vst3");
    notAPlugin.replaceWithText ("not a plug-in");

    const struct
    {
        const char* format;
        juce::String file;
    } cases[] = {
        { "AudioUnit", "anything at all" },  // Audio Units are never loaded here
        { "vst3", zamComp },                 // format names compare case-sensitively
        { "LADSPA", zamComp },
        { "VST3", notAPlugin.getFullPathName() },
        { "VST3", "/nonexistent/Missing.vst3" },
    };

    for (const auto& c : cases)
    {
        const auto out = tmp.folder.getChildFile ("out.xml");
        // All rows share one output path, so a list left by the previous row could pass for this
        // row's answer.
        out.deleteFile();
        // Finding nothing is not an error: the exit code is 0 and the file still holds a valid,
        // childless list.
        EXPECT_EQ (runScanner ({ "scan", c.format, c.file, out.getFullPathName() }), 0) << c.format << " " << c.file;
        auto xml = juce::parseXML (out);
        ASSERT_NE (xml, nullptr) << c.format;
        EXPECT_EQ (xml->getTagName(), "PLUGINS");
        EXPECT_EQ (xml->getNumChildElements(), 0) << c.format << " " << c.file;
    }
}

TEST (ScannerExecutable, WrongUseExitsTwoAndWritesNothing)
{
    TempFolder tmp;
    const auto out = tmp.folder.getChildFile ("out.xml").getFullPathName();

    // The rows cover too few arguments, too many, an unknown command, and the right command in the
    // wrong case.
    const juce::StringArray cases[] = {
        {},
        { "scan" },
        { "scan", "VST3", zamComp },
        { "Scan", "VST3", zamComp, out },
        { "list", "VST3", zamComp, out },
        { "scan", "VST3", zamComp, out, "extra" },
    };
    for (const auto& args : cases)
    {
        EXPECT_EQ (runScanner (args), 2) << args.joinIntoString (" ");
        EXPECT_FALSE (juce::File (out).exists()) << args.joinIntoString (" ");
    }
}

TEST (ScannerExecutable, AnUnwritableOutputExitsThree)
{
    TempFolder tmp;
    // The missing parent folder is not created on the caller's behalf.
    EXPECT_EQ (runScanner ({ "scan", "VST3", zamComp, tmp.folder.getChildFile ("missing/out.xml").getFullPathName() }), 3);
    // No plug-in is loaded for this format, so the write failure is reported even when the list
    // would be empty.
    EXPECT_EQ (runScanner ({ "scan", "AudioUnit", "x", tmp.folder.getChildFile ("missing/out.xml").getFullPathName() }), 3);
    // The output path names an existing folder.
    EXPECT_EQ (runScanner ({ "scan", "VST3", zamComp, tmp.folder.getFullPathName() }), 3);
}

TEST (ScannerExecutable, ExaminesANonAsciiPathExactlyAsGiven)
{
    TempFolder tmp;
    // The name mixes a two-byte character, a three-byte one and spaces, so a path converted
    // through a narrower encoding would no longer match.
    const auto bundle = tmp.folder.getChildFile (juce::String::fromUTF8 ("Z\xc3\xa4m \xe2\x80\x93 Comp.vst3"));
    ASSERT_TRUE (juce::File (zamComp).copyDirectoryTo (bundle));
    // A VST3 bundle's module is named after the bundle.
    const auto arch = bundle.getChildFile ("Contents/x86_64-linux");
    ASSERT_TRUE (arch.getChildFile ("ZamComp.so").moveFileTo (arch.getChildFile (bundle.getFileNameWithoutExtension() + ".so")));

    const auto out = tmp.folder.getChildFile ("out.xml");
    ASSERT_EQ (runScanner ({ "scan", "VST3", bundle.getFullPathName(), out.getFullPathName() }), 0);
    auto xml = juce::parseXML (out);
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 1);
    // The reported path must equal the one passed in, since a caller can use it to match a result
    // to its request.
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("file"), bundle.getFullPathName());
}
