// The manual page dla(1), in roff, written from the tables the help text is written from, so that
// an option or a keyword added there is in the page without more ado.
#pragma once

#include <string>
#include <string_view>

namespace dla {

std::string manPage();

// Text as roff takes it literally: a backslash as \e, a minus as \- (so that it is not a
// hyphen), and a line that would start with a control character behind \&.
std::string roffText(std::string_view text);

}  // namespace dla
