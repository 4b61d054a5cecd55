#pragma once

#include <chrono>
#include <string>

// The most a small text file may hold: no channel file, file of held matrices, run report or
// sweep table comes near it.
inline constexpr std::size_t largest_text_file_bytes = std::size_t{64} << 20;

// How long a pipe or a device may give nothing before its reading is given up.
inline constexpr std::chrono::milliseconds text_file_idle_limit{30000};

// Reads the whole of a small text file (a channel file, a file of held matrices, a run report,
// a sweep table) as bytes into `text`. A regular file, a pipe or FIFO (a shell's <(...)) and a
// character device are all read the same way, with the same bounds: at most
// largest_text_file_bytes, and at most idle_limit without a byte arriving (a FIFO no program
// writes to, a terminal nobody types on). False, with `why` set to the reason, when the path is
// a folder or a socket, cannot be opened or read, or passes a bound; no read ever blocks for
// longer than idle_limit.
bool read_small_text_file(const std::string& path, std::string& text, std::string& why,
                          std::chrono::milliseconds idle_limit = text_file_idle_limit);
