#include "man_page.h"

#include <string_view>

#include "help.h"
#include "keyword_help.h"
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

// The EXAMPLES section: a command and what it does.
struct man_example {
    const char* command;
    const char* does;
};
constexpr man_example man_examples[] = {
    {"cp -r /usr/local/share/dla/default.dla /usr/local/share/dla/examples .",
     "Copy the example run and the examples into the working folder (from the prefix dla was installed into):"},
    {"dla -q default.dla\ndla-render --fit -s 800x600 output.pov",
     "Grow default.dla's 400 particles into output.pov, quietly, and render output.png framed to the whole cluster:"},
    {"dla -q -n 20000 --randomize 7 -o big.pov default.dla",
     "A bigger cluster of another random sequence, in its own scene file:"},
    {"dla -q --set threshold=0.3 --set 'seed 5 0 0' examples/coral.dla",
     "Any keyword for one run, read as if written at the end of the file:"},
    {"dla -q --seeds ring.csv --points grown.ply examples/coral.dla",
     "Grow on seeds read from a file of points, and write every particle for other tools:"},
    {"dla -q --view coral.html examples/coral.dla",
     "A page to turn the cluster in the browser, watch it grow and copy its view back as the camera:"},
};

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
    m += ".nh\n";  // no hyphens: names and keywords stay whole, so that a search finds them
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
    for (const keyword& k : keywords) {
        std::string text;
        for (const keyword_help& h : keyword_help_table)
            if (h.name == k.name) text = roffText(std::string(h.meaning) + ".") + "\n.br\n" + roffText(std::string(h.range) + ".");
        m += ".TP\n.B " + roffText(std::string(k.name) + " " + std::string(k.values)) + "\n" + text + "\n";
    }
    m += ".PP\n" + roffText(help_rules) + "\n";
    m += ".SH \"EXIT STATUS\"\n";
    for (const status_help& s : exitStatusTable()) item(m, s.status, s.meaning);
    m += ".SH EXAMPLES\n";
    for (const auto& [command, does] : man_examples) {
        m += ".PP\n" + roffText(does) + "\n.PP\n.RS\n.nf\n" + roffText(command) + "\n.fi\n.RE\n";
    }
    m += ".SH FILES\n";
    item(m, "share/dla/default.dla", "under the installation's prefix: the example run, 400 particles as balls and sticks");
    item(m, "share/dla/examples/", "more variable files, one setting or drawing at a time; copy them to a folder of your own");
    item(m, "share/doc/dla/", "the README and the docs: every keyword and option at length, the outputs, rendering, the"
                              " page of --view, Python and sweeps");
    m += ".SH \"SEE ALSO\"\n";
    m += ".BR dla\\-render \" \\-\\-help\" ,\n.BR dla\\-fit\\-camera \" \\-\\-help\" ,\n"
         ".BR dla\\-colour\\-by\\-arrival \" \\-\\-help\" ,\n.BR dla\\-sweep \" \\-\\-help\" ,\n.BR povray (1)\n";
    return m;
}

}  // namespace dla
