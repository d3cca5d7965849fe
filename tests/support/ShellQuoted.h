// A text as one word of a shell command line (sh -c, popen): in single quotes, each single quote
// in it closed, escaped and opened again, so that a path holding a blank, a quote, a '$' or a
// newline reaches the program as it is. Where a command can take the path as an argument of its
// own ("$0", "$@"), that needs no quoting at all.
#pragma once

#include <string>
#include <string_view>

namespace oxtest {

inline std::string ShellQuoted(std::string_view inText) {
  std::string quoted = "'";
  for (const char c : inText) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace oxtest
