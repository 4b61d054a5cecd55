/*
 * Reads a file of held states or POVM outcomes for dimension N and then checks its matrices.
 * Tolerances come from whether the text was a run report. A read failure returns the reader's
 * sentence with a period added.
 */
#include "io/held_file.h"

HeldFileRead read_held_file(const std::string& path, MatrixListKind kind, int N) {
    HeldFileRead result;
    const MatrixListReadResult read = read_matrix_list_file(path, kind, N);
    if (!read.ok) {
        result.error = read.error + ".";
        result.names_path = read.names_path;
        return result;
    }
    result.tolerances = read.from_report ? report_held_input : exact_held_input;
    result.error = kind == MatrixListKind::states
                       ? held_states_fault(read.matrices, N, result.tolerances)
                       : held_outcomes_fault(read.matrices, N, result.tolerances);
    // When the check finds a fault, matrices stay empty and ok stays false, but the chosen
    // tolerances are kept.
    if (!result.error.empty()) return result;
    result.matrices = read.matrices;
    result.ok = true;
    return result;
}
