// The help text of dla --help: complete in itself (an installed program has no README beside it),
// in one short table of the options, the exit statuses and the keywords. The manual page is
// written from the same tables.
#pragma once

#include <string>
#include <vector>

namespace dla {

std::string helpText();

// The pieces the help text is made of, which the manual page is made of too.
// What the program does, in a few lines of plain text.
extern const char* const help_description;
// One exit status and what it means.
struct status_help {
    std::string status;  // "0", ..., "128+N"
    const char* meaning;
};
std::vector<status_help> exitStatusTable();
// How the overrides and the streams read, in a few lines under the options.
extern const char* const help_options_note;
// The draw rule's fields, in a few lines.
extern const char* const help_rules;

}  // namespace dla
