// Text taken from a file (names, strings) on its way to an output: no control
// character reaches a text, TSV or JSON line raw, and HTML gets its markup
// characters escaped.
#pragma once

#include <string>
#include <string_view>

namespace conv {

// \n, \t, \r, \", \\ and \xNN for every other byte below 20, for 7F and for
// bytes from 80 that are not a UTF-8 character from U+00A0 on.
std::string EscapeText(std::string_view bytes);
// <, >, & and " as entities.
std::string EscapeHtml(std::string_view text);

}  // namespace conv
