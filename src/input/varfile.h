// The variable file: its reading rules, the parse loop, the run settings and their defaults.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "llist.h"
#include "particle.h"

namespace dla {

// Every run setting, with the value it has before the variable file is read.
struct settings {
    int32_t num_particles = -1;   // "do"
    float release_radius = -1.0f; // "releaseoffset"
    float kill_offset = -1.0f;    // "killoffset"
    int32_t min_adja = -1;        // "minadja"
    int32_t max_adja = -1;        // "maxadja"
    float threshold = -1.0f;      // "threshold"
    float velocity = -1.0f;       // "velocity"
    float max_turn = -1.0f;       // "turn"
    int32_t grad = 10000;         // angle steps per radian; no keyword sets it
    char out_filename[text_capacity] = {};  // "outfile"
    particle camera{10, 10, 10};  // "camera"
    particle focus{0, 0, 0};      // "focus"
    particle light{10, 10, 10};   // "light"
    char lightstyle[text_capacity] = {};    // "lightstyle"
    char bgstyle[text_capacity] = {};       // "background"
    int32_t randomseed = -1;      // "randomize"
};

// What the parse found besides the settings and records, for the driver's messages.
// Lines count from 1 by line feeds.
struct parse_report {
    enum class stop_kind {
        end_of_input,   // every word of the file was read and the last keyword had all its values
        unknown_word,   // a word in keyword position that is no keyword
        failed_read,    // a value that could not be read (a word where a number belongs)
        missing_value,  // the file ended inside a keyword's values
    };
    stop_kind stop = stop_kind::end_of_input;
    // Line of the word where the parse stopped (0 for end_of_input). That word: for unknown_word
    // the word itself; for failed_read the bytes up to the next whitespace where the value began;
    // for missing_value the keyword whose value is missing, and its line.
    int stop_line = 0;
    std::string stop_word;
    // For unknown_word: the keyword whose values came just before it ("" when none did).
    std::string keyword_before_stop;

    // Problems that refuse the run; the first one ends the parse at once and nothing of the
    // keyword at fault is stored. word_too_long: a word of more than 254 bytes (error_keyword is
    // empty when it stood in keyword position). infinite_value: a float beyond float's range.
    // error_line is the line of the offending word or value.
    enum class error_kind { none, word_too_long, infinite_value };
    error_kind error = error_kind::none;
    int error_line = 0;
    std::string error_keyword;  // the keyword whose value is at fault

    int turn_line = 0;     // line of the "turn" that set max_turn, 0 when none did
    int outfile_line = 0;  // line of the "outfile" that set out_filename, 0 when none did
    std::vector<int> rule_lines;  // line of each stored "rule" keyword, in the file's order

    // The command line's overrides (applyOverrides) record what they set with line 0 and the
    // option that set it here, so that a message names the option. Empty for what the file set;
    // rule_places, when not empty, runs beside rule_lines.
    std::string turn_place;
    std::string outfile_place;
    std::vector<std::string> rule_places;
};

// The eighteen keywords, in one table: the parser dispatches on it, and the hint for a word that
// is no keyword and the help text read it.
enum class keyword_id {
    do_particles, randomize, seed, releaseoffset, killoffset, minadja, maxadja, threshold, velocity,
    turn, facing, camera, focus, light, lightstyle, background, outfile, rule,
};

struct keyword {
    std::string_view name;
    keyword_id id;
    std::string_view values;  // what follows it, in a word or two
};

inline constexpr keyword keywords[] = {
    {"do", keyword_id::do_particles, "integer"},
    {"randomize", keyword_id::randomize, "integer"},
    {"seed", keyword_id::seed, "x y z"},
    {"releaseoffset", keyword_id::releaseoffset, "float"},
    {"killoffset", keyword_id::killoffset, "float"},
    {"minadja", keyword_id::minadja, "integer"},
    {"maxadja", keyword_id::maxadja, "integer"},
    {"threshold", keyword_id::threshold, "float"},
    {"velocity", keyword_id::velocity, "float"},
    {"turn", keyword_id::turn, "float"},
    {"facing", keyword_id::facing, "integer"},
    {"camera", keyword_id::camera, "x y z"},
    {"focus", keyword_id::focus, "x y z"},
    {"light", keyword_id::light, "x y z"},
    {"lightstyle", keyword_id::lightstyle, "word"},
    {"background", keyword_id::background, "word"},
    {"outfile", keyword_id::outfile, "word"},
    {"rule", keyword_id::rule, "WHEN TYPE RADIUS POINTS... STYLE"},
};

// The keyword that word is, byte for byte; null when it is none.
const keyword* findKeyword(std::string_view word);

// The keyword that a word which is none was most likely meant to be: the same letters in other
// case, or a small edit (a letter added, dropped, changed, or two neighbours swapped; two edits
// for keywords of five letters or more). Null when no keyword is that close.
const keyword* nearestKeyword(std::string_view word);

// Turns a file's bytes into the input the reading rules see: carriage returns dropped,
// everything from a byte 26 on cut away.
std::string cleanInput(std::string_view raw);

// Reads a whole variable file (its raw bytes) into s, prepending rules and seeds to the lists.
// The parse never throws on bad content; it stops as the reading rules say.
parse_report parseVariables(std::string_view raw, settings& s, LList<drawrule>& rules,
                            LList<particle>& seeds);

// What refuses a parse whose error is not none, in words, without the place: "the value of
// "velocity" is beyond the range of a float ...".
std::string parseRefusal(const parse_report& report);

// The defaults and clamps, in their fixed order.
void applyDefaults(settings& s);

}  // namespace dla
