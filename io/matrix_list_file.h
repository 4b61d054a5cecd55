#pragma once

#include <string>
#include <vector>

#include "model/matrix.h"

// Files of held matrices: the input states of an ensemble (rho1, rho2, ...) or the outcomes of
// a measurement (Pi1, Pi2, ...), one N x N matrix per line in the element syntax of a channel
// file's Kraus-operator lines, for example
//
//     rho1={{0.5,0},{0,0}}
//     rho2={{0.25,0.25-0.1I},{0.25+0.1I,0.25}}
//
// A name is the kind's ASCII name (rho or Pi, any case), its Greek letter in UTF-8 or the run
// report's GB2312 letter, followed by the matrix's number; the numbers run 1, 2, 3, ... in
// order. Blank lines and lines starting with '#' are skipped. A run report is accepted as a
// whole: its other lines are skipped, and of its blocks of the kind (initial and optimised
// states; outcomes before and after merging) the last one is read.

enum class MatrixListKind {
    states,   // rho1, rho2, ...: the traces are the priors
    outcomes  // Pi1, Pi2, ...: POVM outcomes of any rank
};

struct MatrixListReadResult {
    bool ok = false;
    ComplexMatrix3D matrices;  // in the order of their numbers, N x N each
    bool from_report = false;  // read from a run report (numbers of six significant digits)
    std::string error;         // one sentence naming the line and the fault, when !ok
    bool names_path = false;   // the file could not be read: the sentence names it
};

// The ASCII name of matrix `number` (counted from 1): "rho2", "Pi3".
std::string held_matrix_name(MatrixListKind kind, int number);

// Reads the matrices of `kind` from a file's text, each of dimension N.
MatrixListReadResult parse_matrix_list_text(const std::string& text, MatrixListKind kind, int N);
// The same from the file at path; names the path when it cannot be read.
MatrixListReadResult read_matrix_list_file(const std::string& path, MatrixListKind kind, int N);
