#pragma once

#include <string>

#include "io/matrix_list_file.h"
#include "model/held_check.h"

// A file of held states or outcomes, read and checked for the dimension N: a run report's
// matrices with report_held_input, any other file's with exact_held_input.
struct HeldFileRead {
    bool ok = false;
    ComplexMatrix3D matrices;
    HeldTolerances tolerances = exact_held_input;
    // One sentence when !ok: the reader's (it names the line, or the path when the file cannot
    // be read) or the check's (it names the matrix).
    std::string error;
    bool names_path = false;  // the file could not be read: the sentence names it
};
HeldFileRead read_held_file(const std::string& path, MatrixListKind kind, int N);
