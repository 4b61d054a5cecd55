// The trial step from the current point (A-dagger, rho) for the two step sizes, and the line
// search that chooses them: alpha for the POVM parameters first, then epsilon for the states,
// each by bracketing and a shrinking two-point search.
#include <cmath>

#include "model/mut_inf.h"
#include "optimiser/classic/trial_step.h"

namespace {

// The leading rows x cols block of `from` into `to`.
void copy_leading(ComplexMatrix& to, const ComplexMatrix& from, int rows, int cols) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) to[r][c] = from[r][c];
}

// The point (A_dagger, rho) at the problem's sizes, with its own table and value.
SearchPoint point_of(const MutInf& p, TrialStep& step, const ComplexMatrix& A_dagger,
                     const ComplexMatrix3D& rho) {
    SearchPoint point(p);
    copy_leading(point.A_dagger, A_dagger, p.K, p.N);
    for (int j = 0; j < p.J; ++j) copy_leading(point.rho[j], rho[j], p.N, p.N);
    step.fill_table_and_MI(point);
    return point;
}

// Hands a trial point back through a caller's containers: its A-dagger and states into their
// leading blocks, its table into prob_table.
void hand_back(MutInf& p, SearchPoint& trial, ComplexMatrix& new_A_dagger,
               ComplexMatrix3D& new_rho) {
    copy_leading(new_A_dagger, trial.A_dagger, p.K, p.N);
    for (int j = 0; j < p.J; ++j) copy_leading(new_rho[j], trial.rho[j], p.N, p.N);
    p.prob_table.swap(trial.prob_table);
}

// Bracketing of one step size, from its first value `step` whose mutual information is in
// `latest`. Expansion while the value does not fall (at most to 1001),
// otherwise halving until a step beats `reference` (then the step before it is taken) or the
// step falls below `floor`. Every evaluation is stored in `latest`.
template <typename Evaluate>
double bracket(double step, double& latest, double reference, double floor, Evaluate f) {
    if (latest > reference) {
        double best = latest;
        for (;;) {
            step = step + 1;
            latest = f(step);
            if (std::isnan(latest) || best > latest) return step - 1;
            best = latest;
            if (step > 1000) return step;
        }
    }
    for (;;) {
        step = step * 0.5;
        if (floor > step) return step;
        latest = f(step);
        if (latest > reference) return step * 2;
    }
}

// Slides a pair of points around the bracketed step towards the larger value, the gap shrinking
// by golden_ratio - 1 each time, until it is below `tolerance` relative to the points' sum;
// returns the midpoint. The points stay within about 0.236 and 2 times the bracketed step.
template <typename Evaluate>
double refine(double step, double golden_ratio, double tolerance, Evaluate f) {
    double x1 = golden_ratio * step;
    double x2 = (golden_ratio - 1) * step;
    double f1 = f(x1);
    double f2 = f(x2);
    double d = step / (2 * golden_ratio + 1);
    while (d > (x1 + x2) * tolerance) {
        d = d * (golden_ratio - 1);
        if (f1 > f2) {
            x2 = x1;
            f2 = f1;
            x1 = x1 + d;
            f1 = f(x1);
        } else {
            x1 = x2;
            f1 = f2;
            x2 = x2 - d;
            f2 = f(x2);
        }
    }
    return (x1 + x2) * 0.5;
}

}  // namespace

StepChoice choose_steps(TrialStep& step, const SearchPoint& current, SearchPoint& trial,
                        const LineSearchSettings& settings) {
    auto f = [&](double a, double e) { return step.evaluate(a, e, trial); };

    // alpha with the states held (epsilon 0), bracketed against the current point's MI.
    double alpha = 1;
    double latest = f(alpha, 0);
    alpha = bracket(alpha, latest, current.MI, settings.alpha_tolerance,
                    [&](double a) { return f(a, 0); });
    alpha = refine(alpha, settings.golden_ratio, settings.alpha_tolerance,
                   [&](double a) { return f(a, 0); });

    // epsilon with that alpha, bracketed against the value at (alpha, 0).
    const double base = f(alpha, 0);
    double epsilon = 1;
    latest = f(alpha, 1);
    epsilon = bracket(epsilon, latest, base, settings.epsilon_tolerance,
                      [&](double e) { return f(alpha, e); });
    epsilon = refine(epsilon, settings.golden_ratio, settings.epsilon_tolerance,
                     [&](double e) { return f(alpha, e); });
    return {alpha, epsilon, f(alpha, epsilon)};
}

double MutInf::calc_MI(double alpha, double epsilon, ComplexMatrix& new_A_dagger,
                       const ComplexMatrix& A_dagger, const ComplexMatrix& delta_A_dagger,
                       ComplexMatrix3D& new_rho, const ComplexMatrix3D& rho) {
    const CompositeChannel channel = composite_channel();
    TrialStep step(*this, channel);
    const SearchPoint current = point_of(*this, step, A_dagger, rho);
    step.prepare(current, delta_A_dagger);
    SearchPoint trial(*this);
    const double value = step.evaluate(alpha, epsilon, trial);
    hand_back(*this, trial, new_A_dagger, new_rho);
    return value;
}

void MutInf::calc_new_A_dagger(double alpha, ComplexMatrix& new_A_dagger,
                               const ComplexMatrix& A_dagger,
                               const ComplexMatrix& delta_A_dagger) const {
    StepWork work(N);
    calc_new_A_dagger(alpha, new_A_dagger, A_dagger, delta_A_dagger, work);
}

void MutInf::calc_new_A_dagger(double alpha, ComplexMatrix& new_A_dagger,
                               const ComplexMatrix& A_dagger, const ComplexMatrix& delta_A_dagger,
                               StepWork& w) const {
    for (int k = 0; k < K; ++k)
        for (int n = 0; n < N; ++n)
            new_A_dagger[k][n] = A_dagger[k][n] + alpha * delta_A_dagger[k][n];

    // Renormalise: with S = sum_k b_k b_k^dagger = L L^dagger, every row b_k becomes L^-1 b_k,
    // after which the trial outcomes sum to the identity.
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) w.S[r][c] = 0;
    for (int k = 0; k < K; ++k) outer_product_add(w.S, new_A_dagger[k], new_A_dagger[k]);
    calc_L_inverse(w.L, w.L_inv, w.S);
    for (int k = 0; k < K; ++k) {
        matrix_times_vector(w.row, w.L_inv, new_A_dagger[k]);
        scalar_times_vector(new_A_dagger[k], 1.0, w.row);
    }
}

void MutInf::calc_new_rho(double epsilon, double current_MI, ComplexMatrix3D& new_rho,
                          const ComplexMatrix3D& rho, ComplexMatrix3D& T) const {
    StepWork work(N);
    ComplexMatrix shift = Init2DMatrix(N, N);
    scalar_times_matrix(shift, -current_MI, work.identity);
    for (int j = 0; j < J; ++j) matrix_add_matrix(T[j], shift);
    calc_new_rho_from_shifted_T(epsilon, new_rho, rho, T, work);
}

void MutInf::calc_new_rho_from_shifted_T(double epsilon, ComplexMatrix3D& new_rho,
                                         const ComplexMatrix3D& rho,
                                         const ComplexMatrix3D& T_shifted, StepWork& w) const {
    // Multiplicative ascent step: new_rho_j = Q_j^dagger rho_j Q_j with Q_j = epsilon T_j' + I,
    // then every state divided by the sum s of their traces (as conj(s) / |s|^2), so that the
    // traces of the trial states sum to 1.
    Complex trace_sum = 0;
    for (int j = 0; j < J; ++j) {
        scalar_times_matrix(w.Q, epsilon, T_shifted[j]);
        matrix_add_matrix(w.Q, w.identity);
        matrix_times_matrix(w.P, rho[j], w.Q);
        transpose_conjugate(w.Q);
        matrix_times_matrix(new_rho[j], w.Q, w.P);
        trace_sum += cal_trace(new_rho[j]);
    }
    const double squared_modulus = cal_modulus(trace_sum) * cal_modulus(trace_sum);
    for (int j = 0; j < J; ++j) {
        complex_times_matrix(new_rho[j], std::conj(trace_sum), new_rho[j]);
        scalar_times_matrix(new_rho[j], 1 / squared_modulus, new_rho[j]);
    }
}

void MutInf::find_alpha_and_epsilon(ComplexMatrix& new_A_dagger, const ComplexMatrix& A_dagger,
                                    const ComplexMatrix& delta_A_dagger, ComplexMatrix3D& new_rho,
                                    const ComplexMatrix3D& rho) {
    const CompositeChannel channel = composite_channel();
    TrialStep step(*this, channel);
    const SearchPoint current = point_of(*this, step, A_dagger, rho);
    step.prepare(current, delta_A_dagger);
    SearchPoint trial(*this);
    const StepChoice choice = choose_steps(step, current, trial, LineSearchSettings(*this));
    alpha = choice.alpha;
    epsilon = choice.epsilon;
    new_MI = choice.MI;
    hand_back(*this, trial, new_A_dagger, new_rho);
}
