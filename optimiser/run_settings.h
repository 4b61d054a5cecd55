#pragma once

#include <string>

// The settings of a run that the window and the command line both offer, and their defaults:
// the one place they are written down. Their text is read and shown by io/settings_text.h.
struct RunSettings {
    // The accuracy of the value (bits) for the default search; the relative tolerance of the
    // convergence test for the classic single search.
    double tolerance = 0.000001;
    std::string report_name = "output.txt";  // file name of the run report
    // Chance (0 to 100) that an iteration takes the plain (direct) gradient instead of the
    // quasi-Newton or, in the classic single search, the conjugate-gradient direction.
    int DG_percentage = 0;
};
