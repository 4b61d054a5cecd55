#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/matrix_list_file.h"
#include "model/mut_inf.h"

// Searches with one side of the problem held as given:
//  - states held: the accessible information of a given ensemble; only the measurement is
//    searched (rank-one outcomes, K of them, from several random starts);
//  - outcomes held: the informational power of a given measurement through the channel; only
//    the states and their priors are searched (from several random starts of pure states);
//  - both held: the mutual information of that ensemble and that measurement, evaluated once.
// Held outcomes may be of any rank. Held matrices come back unchanged in the problem, the
// result and the report (whose "initial" and "optimised" blocks of the held side are both the
// held matrices).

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

struct HeldMatrices {
    std::optional<ComplexMatrix3D> states;    // J input states, N x N; traces are the priors
    std::optional<ComplexMatrix3D> outcomes;  // K POVM outcomes, N x N, any rank
    HeldTolerances states_tolerances = exact_held_input;
    HeldTolerances outcomes_tolerances = exact_held_input;
    bool any() const { return states.has_value() || outcomes.has_value(); }
};

// Why held states or outcomes cannot be used with the problem's dimension N, as one sentence
// naming the matrix (rho2, Pi3) or the sum at fault; "" when they can. Every matrix must be
// N x N and Hermitian without a negative eigenvalue; the traces of the states must sum to 1 and
// the outcomes to the identity (each within the tolerances); there must be 1 to
// MutInf::capacity of them.
std::string held_states_fault(const ComplexMatrix3D& states, int N,
                              const HeldTolerances& tolerances = exact_held_input);
std::string held_outcomes_fault(const ComplexMatrix3D& outcomes, int N,
                                const HeldTolerances& tolerances = exact_held_input);

// A file of held states or outcomes, read and checked for the dimension N: a run report's
// matrices with report_held_input, any other file's with exact_held_input.
struct HeldFileRead {
    bool ok = false;
    ComplexMatrix3D matrices;
    HeldTolerances tolerances = exact_held_input;
    // One sentence when !ok: the reader's (it names the line, or the path when the file cannot
    // be read) or the check's (it names the matrix).
    std::string error;
};
HeldFileRead read_held_file(const std::string& path, MatrixListKind kind, int N);

// The eigenvalues of the leading n x n block of a Hermitian matrix, in ascending order (the
// Hermitian part is used when the matrix is not quite Hermitian).
std::vector<double> hermitian_eigenvalues(const ComplexMatrix& X, int n);

// Runs the search that `held` asks for on the problem's channel and N. The held counts replace
// the problem's J or K (a sentence in RunSummary::warnings says so when they differ); a side
// that is searched keeps the problem's count (K raised to N for the rank-one outcomes). Held
// matrices that fail the checks above are refused before anything runs (outcome
// invalid_channel, the sentence in message, no report). options.starts chooses the number of
// random starts (0: at least 6, until 3 of them agree on the best value to 1e-6 bits, at most
// 40); options.observer is called after each iteration with the start's number as the attempt.
// The result is left in the problem (rho, POVM, J, K, MI) and the report written as by
// calcMutualInformation; the outcomes found for held states are merged as a run merges them.
RunSummary run_held_search(MutInf& problem, const HeldMatrices& held,
                           const RunOptions& options = {});

// The adjoint channel on an outcome of any rank: out = sum_l K_l^dagger X K_l over the leading
// N x N block, with the problem's composite Kraus operators; out is overwritten. With it
// p(j,k) = tr(E(rho_j) Pi_k) = tr(rho_j E^dagger(Pi_k)).
void apply_adjoint_channel(const MutInf& problem, ComplexMatrix& out, const ComplexMatrix& X);

// problem.prob_table of the states with the effects F_k = E^dagger(Pi_k) (K of them, any
// rank): p(j,k) = Re tr(rho_j F_k), the marginals in the last row and column, as
// calc_prob_table fills it for rank-one outcomes.
void calc_prob_table_from_effects(MutInf& problem, const ComplexMatrix3D& states,
                                  const ComplexMatrix3D& effects);

// The state gradient for held outcomes: T_j = sum_k w(j,k) F_k with w(j,k) =
// LOG2(p(j,k) / (p_j q_k)) from problem.prob_table (which must belong to this point) and F_k
// the effects above. It is calc_T for outcomes of any rank.
void calc_T_from_effects(const MutInf& problem, ComplexMatrix3D& T, const ComplexMatrix3D& effects);
