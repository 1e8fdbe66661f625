/*
 * Turns the command line of the renderer into a RenderOptions and supplies the usage text. One
 * pass over the arguments stores each option as it is met and gathers the rest as positional;
 * checks that need the whole line run after that pass. The first problem ends parsing with false
 * and a message in error, and options may by then be partly filled, so use it only after true.
 * Paths are resolved here, but no file is opened or tested for existence.
 */
#include "RenderOptions.h"

namespace zuri::render
{

// The block limits are streamed from the header's constants, so they follow the check in
// parseRenderOptions; the option names are plain text and must be kept in step by hand.
juce::String renderUsage()
{
    juce::String text;
    text << "usage: zuri_render <plugin.vst3> <in.wav> <out.wav> [options]\n"
        << "  Renders in.wav through the plug-in as a DAW bounce does and writes out.wav (24-bit),\n"
        << "  aligned to the input: the plug-in's latency is compensated and its tail rendered.\n"
        << "options:\n"
        << "  --set ID=VALUE   set a parameter before rendering; ID is a parameter id (out_gain_db)\n"
        << "                   or the name a host shows (\"Output Gain\"), VALUE as a host shows it\n"
        << "                   (-6, -6 dB, On, a choice name); may be given more than once\n"
        << "  --state FILE     restore a saved plug-in state first (the plug-in's own state, a\n"
        << "                   .vstpreset, or a state saved by a JUCE host)\n"
        << "  --preset FILE    load a preset document of the plug-in (its JSON preset file) first\n"
        << "  --rate HZ        render at this sample rate (the input is resampled); default: the file's\n"
        << "  --block N        host block size in samples, 1 to " << maxBlockSize << " (default " << defaultBlockSize << ")\n"
        << "  --keep-latency   write the output as the plug-in delivers it, its delay included\n";
    return text;
}

namespace
{
// Moves i onto the value, so the caller's ++i then steps past it. Whatever comes next is taken,
// even with a leading dash, which lets a value be negative.
bool takeValue (const juce::StringArray& args, int& i, juce::String& value, juce::String& error, const char* what)
{
    if (i + 1 >= args.size())
    {
        error = args[i] + " needs " + what;
        return false;
    }
    value = args[++i];
    return true;
}

// The first and last dot agree when there is one dot or none (-1 and -1); "44.1.0" gives 2 and 4
// and is refused. Signs and exponents fail the character test.
bool isPlainNumber (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789.") && text.indexOfChar ('.') == text.lastIndexOfChar ('.');
}
} // namespace

bool parseRenderOptions (const juce::StringArray& args, RenderOptions& options, juce::String& error)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        juce::String value;

        // Parsing goes on after help, so a bad option elsewhere on the line still returns an
        // error.
        if (arg == "--help" || arg == "-h")
        {
            options.help = true;
        }
        else if (arg == "--block")
        {
            if (! takeValue (args, i, value, error, "a number of samples"))
                return false;
            value = value.trim();
            options.blockSize = value.getIntValue();
            // The number is read before its text is checked: "12x" reads as 12 and is refused here
            // for the x. Six digits at most keep the value within an int, and empty text reads as
            // 0, below the minimum.
            if (! value.containsOnly ("0123456789") || value.length() > 6 || options.blockSize < 1 || options.blockSize > maxBlockSize)
            {
                error = "--block must be a whole number from 1 to " + juce::String (maxBlockSize) + ", not \"" + value + "\"";
                return false;
            }
        }
        else if (arg == "--rate")
        {
            if (! takeValue (args, i, value, error, "a sample rate in Hz"))
                return false;
            value = value.trim();
            options.sampleRate = value.getDoubleValue();
            // An explicit 0 is refused as below the minimum, so 0 in sampleRate can only mean that
            // no rate was given.
            if (! isPlainNumber (value) || options.sampleRate < minSampleRate || options.sampleRate > maxSampleRate)
            {
                error = "--rate must be a sample rate from " + juce::String ((int) minSampleRate) + " to "
                      + juce::String ((int) maxSampleRate) + " Hz, not \"" + value + "\"";
                return false;
            }
        }
        else if (arg == "--state")
        {
            if (! takeValue (args, i, value, error, "a state file"))
                return false;
            // A default File stands for "not given yet", which is how a second --state is noticed.
            if (options.state != juce::File())
            {
                error = "--state may be given once";
                return false;
            }
            // getChildFile resolves a relative path against the working directory and returns an
            // absolute one as it is.
            options.state = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--preset")
        {
            if (! takeValue (args, i, value, error, "a preset file"))
                return false;
            if (options.preset != juce::File())
            {
                error = "--preset may be given once";
                return false;
            }
            options.preset = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (arg == "--set")
        {
            if (! takeValue (args, i, value, error, "ID=VALUE"))
                return false;
            // Splits at the first equals sign, so the value may hold more of them. "Output Gain=-6
            // dB" gives "Output Gain" and "-6 dB". Without a sign the index is -1, and jmax keeps
            // the id empty.
            const auto equals = value.indexOfChar ('=');
            const auto id = value.substring (0, juce::jmax (0, equals)).trim();
            const auto text = value.substring (equals + 1).trim();
            if (equals < 0 || id.isEmpty() || text.isEmpty())
            {
                error = "--set needs ID=VALUE, such as --set out_gain_db=-6; not \"" + value + "\"";
                return false;
            }
            options.settings.emplace_back (id, text);
        }
        else if (arg == "--keep-latency")
        {
            options.keepLatency = true;
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
        {
            error = "unknown option " + arg;
            return false;
        }
        else
        {
            positional.add (arg);
        }
    }

    // Returns before the file count is checked, so --help works alone; the three paths may then be
    // unset.
    if (options.help)
        return true;

    if (options.state != juce::File() && options.preset != juce::File())
    {
        error = "give --state or --preset, not both: each replaces the whole rack";
        return false;
    }

    if (positional.size() != 3)
    {
        error = "expected a plug-in, an input file and an output file";
        return false;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    options.plugin = cwd.getChildFile (positional[0]);
    options.input = cwd.getChildFile (positional[1]);
    options.output = cwd.getChildFile (positional[2]);

    // Compared after resolving, so a relative and an absolute spelling of one path match.
    if (options.output == options.input)
    {
        error = "the output file must not be the input file";
        return false;
    }
    return true;
}

} // namespace zuri::render
