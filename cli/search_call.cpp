/*
 * Reads the held states and POVM outcomes into one HeldMatrices, skipping an empty path and
 * stopping at the first file that fails.
 */
#include "cli/search_call.h"

#include <utility>

#include "io/held_file.h"

bool read_held_sides(const std::string& states_path, const std::string& outcomes_path, int N,
                     HeldMatrices& held, std::string& error, int N_out) {
    const std::pair<const std::string*, MatrixListKind> held_files[] = {
        {&states_path, MatrixListKind::states}, {&outcomes_path, MatrixListKind::outcomes}};
    HeldMatrices read;
    for (const auto& [path, kind] : held_files) {
        if (path->empty()) continue;
        const HeldFileRead held_read =
            read_held_file(*path, kind, kind == MatrixListKind::states || N_out == 0 ? N : N_out);
        if (!held_read.ok) {
            error = (held_read.names_path ? "" : *path + ": ") + held_read.error;
            return false;
        }
        const bool states = kind == MatrixListKind::states;
        (states ? read.states : read.outcomes) = held_read.matrices;
        (states ? read.states_tolerances : read.outcomes_tolerances) = held_read.tolerances;
    }
    // held is replaced only after every named file has been read, so a failure leaves it
    // untouched.
    held = std::move(read);
    return true;
}
