#include "cli/terminal_line.h"

#include <unistd.h>

#include <iostream>

TerminalLine::TerminalLine() : active_(isatty(STDERR_FILENO) == 1) {}

void TerminalLine::show(const std::string& text) {
    if (!active_) return;
    // Blanks over what is left of a longer previous line, then back to the line's start.
    const std::size_t pad = width_ > text.size() ? width_ - text.size() : 0;
    std::cerr << '\r' << text << std::string(pad, ' ') << '\r' << std::flush;
    width_ = text.size();
}

void TerminalLine::clear() {
    if (drawn()) show("");
}
