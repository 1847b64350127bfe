/*
 * Returns input text as an unchanged owned copy; parsing and defaulting leave their arguments
 * untouched.
 */
#include "varfile.h"

namespace dla {

std::string cleanInput(std::string_view raw) { return std::string(raw); }
parse_report parseVariables(std::string_view, settings&, LList<drawrule>&, LList<particle>&) { return {}; }
void applyDefaults(settings&) {}

}  // namespace dla
