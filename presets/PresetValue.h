#pragma once

namespace zarvik
{

/** One value of a built-in preset: a parameter id and a value in that parameter's plain units
    (a switch or a choice as its number). Turned into a ParamValue list before it is written. */
struct PresetValue
{
    const char* id;
    float value;
};

} // namespace zarvik
