#include "walker.h"

namespace dla {

void construct(const settings&, LList<particle>&, LList<drawrule>&, povout&, std::FILE*) {}

}  // namespace dla
