// The trial step of a search from its current point, its evaluations for pairs of step sizes,
// and the points they fill.
#include "optimiser/classic/trial_step.h"

#include <cmath>

namespace {

void clear_leading(ComplexMatrix3D& list, int count, int n) {
    for (int j = 0; j < count; ++j)
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) list[j][r][c] = 0;
}

}  // namespace

SearchPoint::SearchPoint(const MutInf& problem)
    : A_dagger(problem.K, problem.N),
      rho(MutInf::Init3DMatrix(problem.J, problem.N, problem.N)),
      prob_table(problem.J + 1, problem.K + 1) {}

MutInf::StepWork::StepWork(int N)
    : identity(N, N), P(N, N), Q(N, N), S(N, N), L(N, N), L_inv(N, N), row(N) {
    for (int n = 0; n < N; ++n) identity[n][n] = 1;
}

TrialStep::TrialStep(const MutInf& problem, const MutInf::CompositeChannel& channel)
    : problem_(problem),
      channel_(channel),
      T_shifted_(MutInf::Init3DMatrix(problem.J, problem.N, problem.N)),
      zero_epsilon_states_(T_shifted_),
      zero_epsilon_outputs_(T_shifted_),
      outputs_(T_shifted_),
      work_(problem.N),
      shift_(problem.N, problem.N),
      channel_work_(problem.N, problem.N),
      image_(problem.N) {}

void TrialStep::fill_table_and_MI(SearchPoint& point) {
    const MutInf& p = problem_;
    clear_leading(outputs_, p.J, p.N);
    p.rho_after_Capacitor(outputs_, point.rho, channel_, channel_work_);
    p.fill_prob_table(point.prob_table, point.A_dagger, outputs_, image_);
    point.MI = p.calc_MI_from_prob_table(point.prob_table);
}

void TrialStep::prepare(const SearchPoint& current, const ComplexMatrix& direction) {
    const MutInf& p = problem_;
    current_ = &current;
    direction_ = &direction;
    // calc_T reads the current point's table, which belongs to it.
    p.calc_T(T_shifted_, current.A_dagger, current.prob_table, channel_);
    p.scalar_times_matrix(shift_, -current.MI, work_.identity);
    for (int j = 0; j < p.J; ++j) p.matrix_add_matrix(T_shifted_[j], shift_);
    have_zero_epsilon_states_ = false;
}

double TrialStep::evaluate(double alpha, double epsilon, SearchPoint& trial) {
    // After a stop every evaluation is discarded: the line search runs out at once.
    if (channel_.stop && channel_.stop()) return std::nan("");
    const MutInf& p = problem_;
    const SearchPoint& current = *current_;
    if (epsilon != 0) {
        p.calc_new_rho_from_shifted_T(epsilon, trial.rho, current.rho, T_shifted_, work_);
        p.calc_new_A_dagger(alpha, trial.A_dagger, current.A_dagger, *direction_, work_);
        fill_table_and_MI(trial);
        return trial.MI;
    }
    // The alpha search: every evaluation has the same trial states, so the channel is applied
    // to them once per prepared point. The numbers are those of the path above.
    if (!have_zero_epsilon_states_) {
        p.calc_new_rho_from_shifted_T(0, zero_epsilon_states_, current.rho, T_shifted_, work_);
        clear_leading(zero_epsilon_outputs_, p.J, p.N);
        p.rho_after_Capacitor(zero_epsilon_outputs_, zero_epsilon_states_, channel_, channel_work_);
        have_zero_epsilon_states_ = true;
    }
    for (int j = 0; j < p.J; ++j)
        for (int r = 0; r < p.N; ++r)
            for (int c = 0; c < p.N; ++c) trial.rho[j][r][c] = zero_epsilon_states_[j][r][c];
    p.calc_new_A_dagger(alpha, trial.A_dagger, current.A_dagger, *direction_, work_);
    p.fill_prob_table(trial.prob_table, trial.A_dagger, zero_epsilon_outputs_, image_);
    trial.MI = p.calc_MI_from_prob_table(trial.prob_table);
    return trial.MI;
}
