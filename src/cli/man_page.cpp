#include "man_page.h"

#include <string_view>

#include "help.h"
#include "options.h"
#include "varfile.h"

namespace dla {

std::string roffText(std::string_view text) {
    std::string out;
    bool line_start = true;
    for (const char c : text) {
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        line_start = c == '\n';
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

namespace {

// A tagged paragraph: the tag in bold, the text under it.
void item(std::string& out, std::string_view tag, std::string_view text) {
    out += ".TP\n.B ";
    out += roffText(tag);
    out += '\n';
    out += roffText(text);
    out += '\n';
}

}  // namespace

std::string manPage() {
    std::string m;
    m += ".TH DLA 1 \"\" \"dla " DLA_VERSION "\" \"User Commands\"\n";
    m += ".SH NAME\ndla \\- grow a cluster by diffusion\\-limited aggregation and write it as a POV\\-Ray scene\n";
    m += ".SH SYNOPSIS\n.B dla\n[\\fIOPTIONS\\fR] [\\fB\\-\\-\\fR] [\\fIFILE\\fR]\n";
    m += ".SH DESCRIPTION\n" + roffText(help_description);
    m += "The console shows a line when the file is read, then the count of gliders placed, one number per\n"
         "line; messages and warnings go to standard error, one line each, starting with \"dla: \".\n";
    m += ".SH OPTIONS\n";
    for (const option_help& o : option_table) item(m, o.written, o.does);
    m += ".PP\n" + roffText(help_options_note);
    m += ".SH \"VARIABLE FILE\"\n";
    m += "Keywords, each followed by its values, separated by whitespace, in any order; for a setting the\n"
         "last one wins, and each seed and rule adds one. In a style word, _ stands for a space.\n";
    for (const keyword& k : keywords) item(m, k.name, k.values);
    m += ".PP\n" + roffText(help_rules) + "\n";
    m += ".SH \"EXIT STATUS\"\n";
    for (const status_help& s : exitStatusTable()) item(m, s.status, s.meaning);
    m += ".SH FILES\n";
    item(m, "share/dla/default.dla", "under the installation's prefix: the example run, 400 particles as balls and sticks");
    item(m, "share/dla/examples/", "more variable files, one setting or drawing at a time");
    m += ".SH \"SEE ALSO\"\n";
    m += ".BR dla\\-render \" \\-\\-help\" ,\n.BR dla\\-colour\\-by\\-arrival \" \\-\\-help\" ,\n.BR povray (1)\n";
    return m;
}

}  // namespace dla
