#pragma once

#include <cstddef>
#include <string>

// One line of a terminal on stderr, rewritten in place (the progress of a run, the point of a
// sweep) and cleared at the end; nothing is drawn when stderr is not a terminal.
class TerminalLine {
  public:
    TerminalLine();
    ~TerminalLine() { clear(); }
    TerminalLine(const TerminalLine&) = delete;
    TerminalLine& operator=(const TerminalLine&) = delete;

    bool active() const { return active_; }
    bool drawn() const { return width_ > 0; }
    void show(const std::string& text);
    void clear();

  private:
    bool active_;
    std::size_t width_ = 0;  // of the text on the line now
};
