// The run driver: the phases of one run, from the command line to the exit status.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "exit_status.h"
#include "file_identity.h"
#include "messages.h"
#include "llist.h"
#include "particle.h"
#include "overrides.h"
#include "povout.h"
#include "varfile.h"
#include "walk_params.h"

namespace dla {

enum class walker_kind { indexed, plain };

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

// Runs the program on its command line and returns the exit status.
int runDla(int argc, char** argv, walker_kind kind);

}  // namespace dla
