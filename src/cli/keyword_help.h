// What each keyword of the variable file means, the values it takes and its default, for the
// manual page: a row for each keyword of the parser's table, in its order (a test holds the two
// tables together).
#pragma once

#include <string_view>

namespace dla {

struct keyword_help {
    std::string_view name;
    std::string_view meaning;
    std::string_view range;  // the values taken, the default, and what replaces a value out of range
};

inline constexpr keyword_help keyword_help_table[] = {
    {"do", "the number of gliders to add", "a whole number; default 100, and 0 or less means 100"},
    {"randomize", "the seed of the random source: the same seed gives the same scene, byte for byte",
     "a whole number; 0 or less, or none, seeds from the clock"},
    {"seed", "adds a seed particle at x y z, from which the cluster grows",
     "three floats; none by default, and a run needs at least one within the gliders' reach"},
    {"releaseoffset", "how far beyond the cluster's radius gliders are released",
     "a float; default 2, and 1 or less means 2"},
    {"killoffset", "how far beyond the release distance a glider may stray before it is released again",
     "a float; default 2, and a value up to releaseoffset + 1 means 2"},
    {"minadja", "the fewest particles a glider must touch to join", "a whole number; default 1, and 0 or less means 1"},
    {"maxadja", "the most particles a glider may touch; one touching more is released again",
     "a whole number; default minadja, and a value below minadja means minadja"},
    {"threshold", "half the width of the touching band: a glider touches a particle at distances 1 - threshold to"
                  " 1 + threshold",
     "a float; default 0.05, and 0 or less means 0.05"},
    {"velocity", "the step length: a step is velocity to velocity times the square root of 2 long",
     "a float; default 0.5, and 0 or less means 0.5"},
    {"turn", "the width in radians of the range each step's angles are drawn from; below 2 pi the walk drifts"
             " towards +y",
     "a float above 0.0001 and below 214748.3648; default 6.28, and 0 or less means 6.28"},
    {"facing", "nothing: read and ignored", "a whole number"},
    {"camera", "where the scene's camera stands", "three floats; default 10 10 10"},
    {"focus", "the point the camera looks at", "three floats; default 0 0 0"},
    {"light", "where the light stands", "three floats; default 10 10 10"},
    {"lightstyle", "POV-Ray text after the light's position, inside light_source { }", "a word; default color White"},
    {"background", "POV-Ray text inside background { }", "a word; default color White"},
    {"outfile", "the scene file's name, relative to the working folder (its _ stay as they are)",
     "a word of up to 254 bytes; default output.pov"},
    {"rule", "adds a draw rule: for each glider that joins touching WHEN particles, a sphere, cylinder or triangle"
             " on the points named, with the POV-Ray text STYLE",
     "WHEN a whole number, TYPE s, c or t, RADIUS a float, then 1, 2 or 3 point numbers and a word; none by default,"
     " and a scene without rules holds no primitive"},
};

}  // namespace dla
