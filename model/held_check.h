#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/matrix.h"

// Checks of held states and POVM outcomes: matrices a user gives for one side of the problem.

// Tolerances of the checks of held matrices.
struct HeldTolerances {
    double hermitian;   // largest |X_rc - conj(X_cr)|
    double eigenvalue;  // no eigenvalue below -eigenvalue
    double sum;         // largest deviation of the traces' sum from 1 or the outcomes' from I
};
// Matrices typed or computed: only the rounding of their arithmetic is allowed for.
inline constexpr HeldTolerances exact_held_input{1e-9, 1e-9, 1e-6};
// Matrices read from a run report, whose numbers have six significant digits: an entry may be
// off by 5e-7, an eigenvalue by N times that, a sum of 30 matrices by 1.5e-5.
inline constexpr HeldTolerances report_held_input{1e-4, 1e-4, 1e-4};

// Why held states or outcomes cannot be used with the dimension N, as one sentence naming the
// matrix (rho2, Pi3) or the sum at fault; "" when they can. Every matrix must be N x N, finite
// and Hermitian without a negative eigenvalue; the traces of the states must sum to 1 and the
// outcomes to the identity (each within the tolerances); there must be 1 to
// MutInf::largest_size of them.
std::string held_states_fault(const ComplexMatrix3D& states, int N,
                              const HeldTolerances& tolerances = exact_held_input);
std::string held_outcomes_fault(const ComplexMatrix3D& outcomes, int N,
                                const HeldTolerances& tolerances = exact_held_input);

// The eigenvalues of the leading n x n block of a Hermitian matrix, in ascending order (the
// Hermitian part is used when the matrix is not quite Hermitian).
std::vector<double> hermitian_eigenvalues(const ComplexMatrix& X, int n);

// Held matrices that passed the checks, made exact: each Hermitian, eigenvalues below 0 (within
// the tolerance) set to 0, and then the states' traces scaled to sum to 1, or the outcomes
// congruent to a sum of exactly I (Pi_k -> S^-1/2 Pi_k S^-1/2). Matrices already exact to
// 1e-12 are left as they are. Returns one sentence for a warning when anything moved by more,
// naming how much; "" otherwise.
std::string make_states_exact(ComplexMatrix3D& states, int N);
std::string make_outcomes_exact(ComplexMatrix3D& outcomes, int N);

// One side of the problem held as given, for run_search (optimiser/search.h).
struct HeldMatrices {
    std::optional<ComplexMatrix3D> states;    // J input states, N x N; traces are the priors
    std::optional<ComplexMatrix3D> outcomes;  // K POVM outcomes, N x N, any rank
    HeldTolerances states_tolerances = exact_held_input;
    HeldTolerances outcomes_tolerances = exact_held_input;
    bool any() const { return states.has_value() || outcomes.has_value(); }
};
