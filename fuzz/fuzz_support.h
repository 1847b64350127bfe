// What the fuzz targets share: the check that stops a run, the scratch files, a stream in memory,
// and one construction on a copy of the seeds with its console lines and scene bytes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "drawrules.h"
#include "indexed_walker.h"
#include "llist.h"
#include "particle.h"
#include "povout.h"
#include "random.h"
#include "run_observer.h"
#include "varfile.h"
#include "walker.h"
#include "walk_setup.h"

namespace fuzz {

// A broken promise stops the fuzzer, which keeps the input.
inline void require(bool holds) {
    if (!holds) std::abort();
}

// Where the messages and console lines nobody reads go.
inline std::FILE* sink() {
    static std::FILE* null = std::fopen("/dev/null", "w");
    return null;
}

// A scratch file of this process: the temporary folder, the target's name, the extension.
inline std::string scratchPath(const std::string& target, const std::string& extension) {
    return (std::filesystem::temp_directory_path() / ("dla-" + target + "-" + std::to_string(getpid()) + extension))
        .string();
}

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A stream in memory, read back as text.
struct memory_stream {
    char* text = nullptr;
    size_t length = 0;
    std::FILE* file = open_memstream(&text, &length);
    ~memory_stream() {
        std::fclose(file);
        std::free(text);
    }
    memory_stream() = default;
    memory_stream(const memory_stream&) = delete;
    memory_stream& operator=(const memory_stream&) = delete;
    std::string read() {
        std::fflush(file);
        return std::string(text, length);
    }
};

struct construction {
    bool finished = false;  // false when the observer ended it by throwing Stop
    std::string console, scene;
};

// One construction by either loop on a copy of the given seeds (in their order), with the scene
// at scene_path, read back and removed; the observer, when given, may end it by throwing Stop.
template <typename Stop>
construction construct(const dla::settings& s, dla::LList<dla::particle>& given, dla::LList<dla::drawrule>& rules,
                       bool indexed, const std::string& scene_path, dla::run_observer* observer = nullptr) {
    std::vector<dla::particle> in_order;
    for (dla::LListIter<dla::particle> it(given); !it.atEnd(); it.step()) in_order.push_back(it.item());
    dla::LList<dla::particle> seeds;
    for (auto it = in_order.rbegin(); it != in_order.rend(); ++it) seeds.insert(*it, false);
    construction o;
    memory_stream console;
    {
        dla::povout scene(scene_path.c_str());
        scene.setup(s.camera, s.focus, s.light, s.lightstyle, s.bgstyle);
        dla::seedRandom(s.randomseed);
        // As a run of the program: the count line and the scene's lines first.
        dla::count_lines counts(console.file);
        dla::rule_drawing drawing(scene, rules);
        dla::observer_list observers;
        observers.add(counts);
        observers.add(drawing);
        if (observer != nullptr) observers.add(*observer);
        try {
            if (indexed)
                dla::constructIndexed(dla::setUpWalk(s).params, dla::random_state, seeds, observers);
            else
                dla::construct(dla::setUpWalk(s).params, dla::random_state, seeds, observers);
            o.finished = true;
        } catch (const Stop&) {
        }
    }
    o.console = console.read();
    o.scene = readAll(scene_path);
    std::filesystem::remove(scene_path);
    return o;
}

}  // namespace fuzz
