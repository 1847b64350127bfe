// Settings given on the command line instead of in the variable file: each is a piece of
// variable-file text read after the file, as if written at its end, with the file's own reading
// rules. The last setting wins; seed and rule add to the file's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "llist.h"
#include "particle.h"
#include "varfile.h"

namespace dla {

struct override_setting {
    std::string option;  // how it was written, for messages: -n, --randomize, -o or --set
    std::string value;   // the option's value as written
    std::string text;    // the variable-file text it stands for: "do 20000"
};

// The override that option (-n, --randomize, -o or --set) gives with value. --set takes a
// keyword and its values ("seed 5 0 0"), or "KEYWORD=VALUES" (the first "=" of the first word
// stands for a space). Nothing is checked here: applyOverrides reads the text.
override_setting makeOverride(std::string_view option, std::string_view value);

// How an override names itself in a message: the option and its value, as in -n "abc".
std::string overridePlace(const override_setting& o);

// Reads each override's text, in order, into s, rules and seeds, after parseVariables has read
// the file (however far it got) and before applyDefaults. report, the file's, keeps its stop and
// lines; rules and the turn and outfile an override sets are recorded with line 0 and the
// override's place (rule_places, turn_place, outfile_place). "" on success; otherwise the refusal
// of the first bad override, as a message without "dla: " that names it, after which s, rules
// and seeds may be partly changed and must not be run.
std::string applyOverrides(const std::vector<override_setting>& overrides, settings& s, LList<drawrule>& rules,
                           LList<particle>& seeds, parse_report& report);

}  // namespace dla
