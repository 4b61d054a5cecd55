// Reading and showing the run settings of the front ends.
#include "io/settings_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "io/channel_file.h"

// Accepts 0 itself; a non-finite or negative value is refused, and the fault quotes the text
// exactly as it was typed.
bool read_tolerance(const std::string& text, double& value, std::string& fault) {
    const double x = convertString(text);
    if (!std::isfinite(x) || x < 0) {
        fault = "The tolerance '" + text + "' is not a number from 0 up.";
        return false;
    }
    value = x;
    return true;
}

std::string setting_text(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15f", value);
    std::string fixed = text;
    while (!fixed.empty() && fixed.back() == '0') fixed.pop_back();
    if (!fixed.empty() && fixed.back() == '.') fixed.pop_back();
    // Trailing zeros are kept off only when the shorter text reads back exactly: 1e-6 prints as
    // 0.000001000000000 and trims to 0.000001, while 1e-20 trims to 0 and falls through to %.17g,
    // which always reads back as the same double.
    if (std::strtod(fixed.c_str(), nullptr) == value) return fixed;
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}
