#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model/mut_inf.h"

// A fast local ascent of the mutual information from one start: quasi-Newton (L-BFGS) with a
// Wolfe line search over a smooth unconstrained parameterisation of Tarnel's point,
//   rho_j = G_j G_j^dagger / sum_i tr(G_i G_i^dagger)   (G_j: N x r),
//   a_k   = L^-1 b_k with S = sum_k b_k b_k^dagger = L L^dagger   (Cholesky),
// so that every point it visits has traces summing to 1 and a POVM summing to the identity,
// with an exact analytic gradient. One evaluation costs about 3 J K N^2 real multiply-adds
// (every operator is Hermitian and kept as N^2 real coordinates), plus J N^2 r complex ones
// twice and the channel, a sparse real matrix on those coordinates: each use acting on its own
// tensor factor through its D^2 x D^2 superoperator, or the composite superoperator when that
// is sparser, never the M^C composite Kraus operators.
//
// Threads: a FastAscent is immutable after construction; run(), spread_start() and
// AscentObjective keep all they change in objects of their own, so any number of threads may
// share one FastAscent.

// The problem an ascent needs: sizes and the single-use Kraus operators (M of them, D x D).
// The channel is used C times in parallel on N = D^C; any other N falls back to the composite
// Kraus operators' leading N x N blocks, as MutInf builds them.
struct AscentProblem {
    int D = 0, N = 0, J = 0, K = 0, M = 0, C = 0;
    ComplexMatrix3D kraus;  // M x D x D: Kraus operator m of one use
};

// The sizes and Cap[0] of a problem (K is raised to N, as every run does).
AscentProblem ascent_problem(const MutInf& problem);

// A point in Tarnel's containers.
struct AscentPoint {
    ComplexMatrix3D rho;     // J x N x N input states; their traces are the priors, sum 1
    ComplexMatrix A_dagger;  // K x N; row k gives the rank-one outcome a_k a_k^dagger
};

// Called after each iteration with the iteration count and the current value (bits); return
// false to give the start up (it ends with AscentEnd::gave_up at its current point).
using AscentObserver = std::function<bool(int iteration, double mutual_information)>;

struct AscentSettings {
    int max_iterations = 5000;  // of each ascent (the first and each revival)
    // Converged when two iterations in a row each gain less than this (bits); the ascent is
    // superlinear near a maximum, so the value is then well within 1e-6 bits of it.
    double gain_tolerance = 1e-9;
    int memory = 8;  // L-BFGS correction pairs
    // Columns r of each G_j; 0 means N. With J states fixed, the information is convex in each
    // state (it is convex in each row p(.|j), which is affine in the state), so its maximum is
    // reached with pure states: r = 1 loses nothing, costs J N^2 instead of J N^3, and from
    // spread starts reaches the global maximum more often. A mixed start keeps, for r < N, the
    // eigenvectors of its r largest eigenvalues.
    int state_rank = 1;
    // After converging, the ascent replaces its most redundant state (a near copy of another,
    // or one of almost no prior) by a random pure state and ascends again, keeping the better
    // point; it ends after this many such revivals in a row gain nothing. Local maxima of this
    // problem mostly spend a state on such a copy: revivals turn many of them into the global
    // maximum at a fraction of the cost of a fresh start. 0: a plain local ascent.
    int revivals = 3;
    std::uint64_t revival_seed = 1;  // the random states of the revivals
    // The best value (bits) other starts of the same search reached, when given: asked once,
    // when this start first converges (the call may wait for those starts), and revivals run
    // only while the start trails it by more than agreement_tolerance, since a start that
    // agrees, or leads, needs no lifting.
    std::function<double()> best_of_other_starts;
    double agreement_tolerance = 1e-6;
    // Called with the iterations so far (revivals included) and the start's best value.
    AscentObserver observer;
    // Asked before every evaluation inside the line search; true ends the ascent at once
    // (AscentEnd::gave_up) at its last accepted point, and ends its revivals. Optional.
    std::function<bool()> should_stop;
};

enum class AscentEnd {
    converged,        // the gain fell below the tolerance, or no step could gain any more
    gave_up,          // the observer or should_stop asked to stop
    iteration_limit,  // max_iterations reached
    failed            // the start was not a valid point (zero states, incomplete POVM, NaN)
};

class AscentObjective;

struct AscentResult {
    AscentEnd end = AscentEnd::failed;
    AscentPoint point;      // the final point (the start's containers when it failed)
    RealMatrix prob_table;  // (J+1) x (K+1) of the final point: marginals in column K, row J
    double MI = 0;          // bits, of exactly this point
    int iterations = 0;
    int evaluations = 0;  // of the value and gradient together
};

class FastAscent {
  public:
    explicit FastAscent(const AscentProblem& problem);
    explicit FastAscent(const MutInf& problem);
    ~FastAscent();
    FastAscent(const FastAscent&) = delete;
    FastAscent& operator=(const FastAscent&) = delete;

    const AscentProblem& problem() const { return problem_; }

    // The local ascent from start to a local maximum, with its revivals.
    AscentResult run(const AscentPoint& start, const AscentSettings& settings = {}) const;

    // A start spread over the whole space: pure states and outcome vectors b_k with
    // independent complex Gaussian entries (states uniform on the unit sphere, priors drawn
    // with them), the same for the same seed on every platform.
    AscentPoint spread_start(std::uint64_t seed) const;

    // For C >= 2 uses on N = D^C: the best single-use ensemble and measurement (J = K = D,
    // found by the ascent from three spread starts) taken C times over, states and outcomes as
    // tensor products; the value C times the single-use one, which is the maximum whenever the
    // information is additive. States beyond N (J > N) and outcomes beyond N (K > N) are small
    // spread ones, so the ascent can still use them. A spread start for one use.
    AscentPoint product_start(std::uint64_t seed) const;

    struct Channel;  // the channel's action, built once

  private:
    // One local ascent; iteration numbers continue from iterations_before.
    AscentResult ascend(AscentObjective& objective, const AscentPoint& start,
                        const AscentSettings& settings, const AscentObserver& observer,
                        int iterations_before) const;

    AscentProblem problem_;
    std::unique_ptr<const Channel> channel_;
    friend class AscentObjective;
};

// Tarnel's classic start of a run with this seed: gen_A_dagger then gen_rho from the problem's
// generator, seeded with it, on the problem's current states, as calcMutualInformation begins.
// Changes only problem.generator; give each thread its own problem copy.
AscentPoint classic_start(MutInf& problem, int seed);

// An observer that gives a start up when, after `after_iterations` iterations, its value trails
// `best` (the best final value of the search so far, bits, updated by the caller) by more than
// `margin` bits.
AscentObserver give_up_when_trailing(const std::atomic<double>& best, double margin,
                                     int after_iterations);

// The mutual information as a function of the ascent's real parameters (the real and imaginary
// parts of G_1..G_J, then of b_1..b_K, interleaved), with its exact gradient: for tests and
// benchmarks of one evaluation. Holds its own work space; one object per thread.
class AscentObjective {
  public:
    explicit AscentObjective(const FastAscent& ascent, int state_rank = 0);
    ~AscentObjective();

    int size() const;
    // The parameters of a point; empty when it is not a valid point.
    std::vector<double> parameters(const AscentPoint& point) const;
    double value(const double* x);  // bits
    // The value (bits) and its gradient with respect to every parameter.
    double value_and_gradient(const double* x, double* gradient);
    AscentPoint point(const double* x);

    struct Work;

  private:
    std::unique_ptr<Work> work_;
    friend class FastAscent;
};
