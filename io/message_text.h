#pragma once

#include <cstddef>
#include <string>

// Text from outside (a file's line, an argument, a path) made fit to stand inside a one-line
// message: bytes that a terminal would act on (C0 and C1 control characters, DEL, bytes that
// are not UTF-8) are shown as escapes such as \x1b, \t and \n; a backslash stays as it is.
std::string escape_for_message(const std::string& text);

// The first `limit` characters of text, escaped as above, with "..." when there was more: what
// a message quotes of a refused value, however long the value is.
std::string quote_for_message(const std::string& text, std::size_t limit = 40);
