#pragma once

#include "params/ParamSpec.h"

// Literal data of the parameter and module tables. Only ParamSpecTable.cpp builds from it;
// everyone else reads the finished tables through ParamSpec.h.

namespace zarvik::paramrows
{

/** Rows 0 to 192: everything before the curve band loop. */
extern const ParamSpec headRows[193];
/** Rows 289 to 369: the de-esser up to the doubler's written rows, before the voice loop. */
extern const ParamSpec middleRows[81];
/** Rows 390 to 434: the console channel strip and the late pitch rows. */
extern const ParamSpec tailRows[45];
/** The very last row, appended after the second compressor's copies. */
extern const ParamSpec lastRows[1];

constexpr int curveBandCount = 8;
constexpr int curveBandFieldCount = 12;

/** One of the twelve controls of a dynamic-equaliser band, with its default for each band. */
struct CurveBandField
{
    const char* suffix;
    const char* name;
    int type;
    float minValue;
    float maxValue;
    float defaults[curveBandCount];
    float step;
    float skew;
    const char* unit;
    const char* const* choices;
    int numChoices;
};

extern const CurveBandField curveBandFields[curveBandFieldCount];

constexpr int voiceCount = 4;
constexpr int voiceFieldCount = 5;
constexpr int voiceRowCount = voiceCount * voiceFieldCount;

/** One of the five controls of a doubler voice, with its default for each voice. */
struct VoiceField
{
    int type;
    float minValue;
    float maxValue;
    float defaults[voiceCount];
    float step;
    const char* unit;
};

/** Ids and display names of the voice rows, voice by voice, fields in the order of voiceFields. */
extern const char* const voiceRowIds[voiceRowCount];
extern const char* const voiceRowNames[voiceRowCount];
extern const VoiceField voiceFields[voiceFieldCount];

constexpr int baseModuleCount = 27;

/** The modules without an instance number, in module table order. */
extern const ModuleInfo baseModuleRows[baseModuleCount];

} // namespace zarvik::paramrows
