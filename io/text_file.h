#pragma once

#include <string>

// Reads the whole of a small text file (a channel file, a file of held matrices, a run report)
// as bytes into `text`. False, with `why` set to the reason, when the path is a folder, cannot
// be opened or read, or holds more than 64 MB, which no such file does.
bool read_small_text_file(const std::string& path, std::string& text, std::string& why);
