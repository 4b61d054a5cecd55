#pragma once

#include <string>

// The settings of a run that the window and the command line both offer, and their defaults:
// the one place they are written down. Their text is read and shown by io/settings_text.h.
struct RunSettings {
    double tolerance = 0.000001;             // relative tolerance of the convergence test
    std::string report_name = "output.txt";  // file name of the run report
    int DG_percentage = 0;  // chance (0 to 100) that an iteration takes the direct gradient
};
