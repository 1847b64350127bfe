#include "help.h"

#include <cstdio>

#include "options.h"
#include "exit_status.h"
#include "varfile.h"

namespace dla {

namespace {

void row(std::string& out, const char* left, std::string_view right) {
    char text[64];
    std::snprintf(text, sizeof text, "  %-22s", left);
    out += text;
    out += right;
    out += '\n';
}

}  // namespace

const char* const help_description =
    "Grows a cluster of particles by diffusion-limited aggregation as the variable file FILE says\n"
    "(default: default.dla in the working folder) and writes what its draw rules draw as a\n"
    "POV-Ray scene (default: output.pov). FILE - reads standard input.\n";

const char* const help_options_note =
    "-n, --randomize, -o, --set and --seeds read as if written at the end of FILE, by its rules:\n"
    "the last setting wins, seed and rule add. --points - writes CSV to standard output, and then\n"
    "the console lines go nowhere, as with -q. A second FILE is ignored, with a warning; a second\n"
    "--points or --view is refused.\n";

const char* const help_rules =
    "A rule's TYPE is s (sphere, 1 point), c (cylinder, 2 points) or t (triangle, 3 points);\n"
    "point 0 is the glider, 1 to WHEN the particles it touched.";

std::vector<status_help> exitStatusTable() {
    return {
        {std::to_string(status_ok), "the run finished (warnings, if any, were printed)"},
        {std::to_string(status_varfile_unreadable), "the variable file cannot be read, or the command line is wrong"},
        {std::to_string(status_varfile_refused), "a value in the variable file is refused, or the file is over 256 MiB"},
        {std::to_string(status_cannot_grow), "the cluster can never grow"},
        {std::to_string(status_scene_unopenable), "an output file cannot be opened, or another run is writing it"},
        {std::to_string(status_scene_write_failed), "a write to an output file (scene, --points, --stats, --view) failed"},
        {std::to_string(status_console_write_failed), "a write to standard output failed"},
        {std::to_string(status_out_of_memory), "the run ran out of memory"},
        {std::to_string(status_internal_error), "an internal error: a fault in dla, to report"},
        {"128+N", "stopped by signal N (130 for Ctrl-C)"},
    };
}

std::string helpText() {
    std::string t = std::string(usage_line) + "\n";
    t += help_description;
    t += "\nOptions (anywhere before --):\n";
    for (const option_help& o : option_table) row(t, o.written, o.does);
    t += help_options_note;
    t += "\nExit status:\n";
    for (const status_help& s : exitStatusTable()) row(t, s.status.c_str(), s.meaning);
    t += "\nKeywords of the variable file, each followed by its values (_ in a style is a space):\n";
    std::string line(1, ' ');
    for (const keyword& k : keywords) {
        std::string item(1, ' ');
        item += k.name;
        item += ' ';
        item += k.values;
        item += ';';
        if (line.size() + item.size() > 94) {
            t += line;
            t += '\n';
            line.assign(1, ' ');
        }
        line += item;
    }
    t += line + "\n";
    t += help_rules;
    t += " man dla tells more, and the docs\n"
         "installed with dla tell all (share/doc/dla under its prefix: /usr/local/share/doc/dla by default).\n"
         "A variable file named like an option is given with its folder (dla ./--help) or after --.\n";
    return t;
}

}  // namespace dla
