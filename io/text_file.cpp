#include "io/text_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr std::uintmax_t largest_file_bytes = 64u << 20;

}  // namespace

bool read_small_text_file(const std::string& path, std::string& text, std::string& why) {
    std::error_code status;
    if (std::filesystem::is_directory(path, status)) {
        why = "it is a folder";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    const auto bytes = std::filesystem::file_size(path, status);
    if (!status && bytes > largest_file_bytes) {
        why = "it is larger than " + std::to_string(largest_file_bytes >> 20) + " MB";
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) {
        why = std::strerror(errno);
        return false;
    }
    text = content.str();
    return true;
}
