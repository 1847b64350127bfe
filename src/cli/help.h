// The help text of dla --help: complete in itself (an installed program has no README beside it),
// in one short table of the options, the exit statuses and the keywords.
#pragma once

#include <string>

namespace dla {

std::string helpText();

}  // namespace dla
