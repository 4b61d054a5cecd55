#pragma once

#include "model/mut_inf.h"

// One point of the search and everything computed from it. The table and the mutual
// information belong to exactly this A-dagger and these states: whoever changes one of them
// recomputes the others (TrialStep::fill_table_and_MI, TrialStep::evaluate).
struct SearchPoint {
    SearchPoint() = default;
    explicit SearchPoint(const MutInf& problem);  // zeros of the problem's sizes

    ComplexMatrix A_dagger;  // K x N; row k gives the rank-one outcome a_k a_k^dagger
    ComplexMatrix3D rho;     // J states, N x N; traces are the priors
    RealMatrix prob_table;   // (J+1) x (K+1): p(j,k) of exactly this point
    double MI = 0;           // bits, of exactly this point
};

// The trial step from the current point of a search: what every step size needs of that
// point, prepared once (the per-state operators T_j - MI * I, and for the alpha search the
// trial states and their channel images, which do not depend on alpha), and every work matrix
// of an evaluation, so that evaluations allocate nothing. The problem and the channel must
// outlive it; one TrialStep serves one thread.
class TrialStep {
  public:
    TrialStep(const MutInf& problem, const MutInf::CompositeChannel& channel);

    // The table and mutual information of point's A-dagger and states.
    void fill_table_and_MI(SearchPoint& point);
    // Takes `current` (whose table and MI must be its own) and the search direction (K x N);
    // both are read by every evaluation until the next prepare and must outlive them.
    void prepare(const SearchPoint& current, const ComplexMatrix& direction);
    // The trial point of step sizes (alpha, epsilon), filled whole into `trial` (sized like
    // the current point); returns its mutual information. Not a number, and nothing filled,
    // once the channel's stop holds.
    double evaluate(double alpha, double epsilon, SearchPoint& trial);

  private:
    const MutInf& problem_;
    const MutInf::CompositeChannel& channel_;
    const SearchPoint* current_ = nullptr;
    const ComplexMatrix* direction_ = nullptr;
    ComplexMatrix3D T_shifted_;  // J x N x N: T_j - current MI * I
    // With epsilon 0 the trial states are the same for every alpha: the current states over
    // their trace sum. They and their channel images are kept once computed.
    bool have_zero_epsilon_states_ = false;
    ComplexMatrix3D zero_epsilon_states_;   // J x N x N
    ComplexMatrix3D zero_epsilon_outputs_;  // J x N x N: E of the above
    ComplexMatrix3D outputs_;               // J x N x N: E of the trial states
    MutInf::StepWork work_;
    ComplexMatrix shift_;         // N x N: -current MI * I
    ComplexMatrix channel_work_;  // N x N
    ComplexVector image_;         // N: E(rho_j) a_k
};

// What the line search's stopping rules are made of; the problem's values by default.
struct LineSearchSettings {
    explicit LineSearchSettings(const MutInf& problem)
        : golden_ratio(problem.golden_ratio),
          alpha_tolerance(problem.alpha_tolerance),
          epsilon_tolerance(problem.epsilon_tolerance) {}
    double golden_ratio;
    double alpha_tolerance;    // smallest alpha bracketed, relative width of its refinement
    double epsilon_tolerance;  // the same for epsilon
};

// The step sizes a line search chose, and the mutual information (bits) of the trial point
// they give.
struct StepChoice {
    double alpha;
    double epsilon;
    double MI;
};

// The line search from the prepared step's current point: alpha for the POVM parameters first
// (bracketed against current.MI), then epsilon for the states (against the value at (alpha,
// 0)), each by bracketing and a shrinking two-point search. Leaves the trial point of the
// choice in `trial`, whole.
StepChoice choose_steps(TrialStep& step, const SearchPoint& current, SearchPoint& trial,
                        const LineSearchSettings& settings);
