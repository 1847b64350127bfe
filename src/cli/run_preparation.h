// What every run does between reading its variable file and starting the construction, for the
// command line and the Python module alike: the parse and the overrides, their warnings and
// refusals, the console line, the defaults and the refusal of a run that cannot work; and the
// words both say of the threads before a run and of the scene after it.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exit_status.h"
#include "file_identity.h"
#include "llist.h"
#include "messages.h"
#include "overrides.h"
#include "particle.h"
#include "povout.h"
#include "varfile.h"
#include "walk_params.h"

namespace dla {

// Everything between reading the variable file and opening the scene file: the parse of text
// (the bytes of the file named varfile), its warnings and refusals on errors, the console line
// on console, the defaults, and the refusal of a run that cannot work. status_ok when the
// construction may start; every other status comes after a message. The parse's report goes to
// parsed, and the warnings in brief to warnings, when they are given. A null console takes no
// console line (a quiet run). The command line's overrides are read after the text, as if written
// at its end; a bad one is refused with status_varfile_refused, its message naming the option.
// The walk's parameters, made from s once it is checked, go to walk when it is given.
int prepareRun(const std::string& varfile, std::string_view text, settings& s, LList<drawrule>& rules,
               LList<particle>& seeds, std::FILE* console, std::FILE* errors, parse_report* parsed = nullptr,
               std::vector<std::string>* warnings = nullptr,
               const std::vector<override_setting>& overrides = {}, walk_params* walk = nullptr);

// What decides, once the file and the overrides are read, whether the console line may go to
// standard output: status_ok with console kept or set to null, or a refusal's status.
using console_check = std::function<int(const settings&, const parse_report&, std::FILE*& console)>;


// prepareRun() with the messages said through say, and check_console, when given, asked once the
// file and the overrides are read.
int prepareWith(messages& say, std::string_view text, settings& s, LList<drawrule>& rules, LList<particle>& seeds,
                std::FILE* console, parse_report* parsed, walk_params* walk,
                const std::vector<override_setting>& overrides, const console_check& check_console = {});

// Reads the variable file named name (standard input for "-") into text, and its identity into
// id: status_ok, or the status after a message that ends with advice ("; check the name").
int readVariableFile(messages& say, const std::string& name, std::string& text, file_identity& id,
                     std::string_view advice);

// The warning of a run given more threads than the CPUs it may use; spelled is how the count is
// given ("-j ", "threads="), option the name to leave out ("-j", "threads").
void warnAboutThreads(messages& say, int threads, const std::string& spelled, const std::string& option);

// The warnings of a finished run about its scene: cylinders left out, or no primitive at all.
void warnAboutScene(messages& say, const povout& scene, const std::string& scene_name, const parse_report& report,
                    const settings& s);

// Whether an override's text begins with the keyword.
bool setsKeyword(const override_setting& o, std::string_view keyword);

// A message about what a line of the file, or an override on the command line (place), set.
void atPlace(const messages& say, int line, const std::string& place, std::string_view text);

}  // namespace dla
