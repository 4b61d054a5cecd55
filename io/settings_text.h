#pragma once

#include <string>

// The run settings as the front ends read and show them (the settings are RunSettings,
// optimiser/run_settings.h).

// The tolerance as a user types it: true and the value when the whole text is one finite
// number from 0 up (read as a channel file's elements are, see convertString); otherwise false
// and one sentence in `fault` that quotes the text.
bool read_tolerance(const std::string& text, double& value, std::string& fault);

// A setting's number as the front ends show it: the fixed-point text (0.000001) when it reads
// back as the same number, otherwise the shortest exact form (1e-20).
std::string setting_text(double value);
