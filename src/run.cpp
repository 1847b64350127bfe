#include "run.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "cluster.h"
#include "indexed_walker.h"
#include "povout.h"
#include "random.h"
#include "varfile.h"
#include "walker.h"

namespace dla {

int runDla(int argc, char** argv, walker_kind kind) {
    settings s;
    std::string varfile = argc >= 2 ? argv[1] : "default.dla";

    std::string raw;
    {
        std::ifstream fin(varfile, std::ios::binary);
        raw.assign(std::istreambuf_iterator<char>(fin), std::istreambuf_iterator<char>());
    }
    parseVariables(raw, s, drawrules, structure);
    std::fputs("Parse complete.  Beginning construction.\n", stdout);
    std::fflush(stdout);
    applyDefaults(s);

    seedRandom(s.randomseed);
    povout scene(s.out_filename);
    scene.setup(s.camera, s.focus, s.light, s.lightstyle, s.bgstyle);
    if (kind == walker_kind::indexed)
        constructIndexed(s, structure, drawrules, scene, stdout);
    else
        construct(s, structure, drawrules, scene, stdout);
    return 0;
}

}  // namespace dla
