#include "indexed_walker.h"

#include "walker.h"

namespace dla {

void constructIndexed(const settings& s, LList<particle>& cluster, LList<drawrule>& rules,
                      povout& scene, std::FILE* console) {
    construct(s, cluster, rules, scene, console);
}

}  // namespace dla
