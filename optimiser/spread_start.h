#pragma once

#include "model/mut_inf.h"

// A starting point drawn over the whole space, unlike gen_A_dagger and gen_rho whose points all
// lie within 0.001 of one point: every entry of A-dagger has its real and imaginary parts drawn
// uniformly from [-1, 1] before the rows are normalised into a complete POVM; every state is
// G G^dagger for a G drawn the same way, the states then scaled so that their traces sum to 1.
// Draws from problem.generator; fills the leading K x N block of A_dagger and the leading
// N x N blocks of the J states.
void gen_spread_start(MutInf& problem, ComplexMatrix& A_dagger, ComplexMatrix3D& states);

// Merges input states that the table cannot tell apart, as merge_POVM_outcomes does for
// outcomes: states whose prior is below min_prior are dropped, and a state whose row of
// prob_table (columns k < K) is nearly parallel to an earlier one is added into it; then, while
// more than max_states are left, the two states of the most nearly parallel rows are merged.
// The traces are scaled to sum to 1 again. prob_table must belong to problem.rho; it is not
// recomputed. Returns the number of states left, which becomes problem.J.
int merge_input_states(MutInf& problem, double min_prior, int max_states);

// Gathers the K rows of A_dagger into at most max_rows: while there are more, the two rows whose
// columns of prob_table are most nearly parallel become one, the longer of the two lengthened to
// carry both weights; the rows are then normalised into a complete POVM again. prob_table must
// belong to A_dagger. Sets problem.K to the rows left (never fewer than N).
void gather_POVM_rows(MutInf& problem, ComplexMatrix& A_dagger, int max_rows);
