// The trial step from the current point (A-dagger, rho) for the two step sizes, and the line
// search that chooses them: alpha for the POVM parameters first, then epsilon for the states,
// each by bracketing and a shrinking two-point search.
#include <cmath>

#include "model/mut_inf.h"

namespace {

bool has_shape(const ComplexMatrix& m, int rows, int columns) {
    return static_cast<int>(m.size()) == rows &&
           (rows == 0 || static_cast<int>(m[0].size()) == columns);
}

// Bracketing of one step size, from its first value `step` whose mutual information is in
// `latest` (the problem's new_MI). Expansion while the value does not fall (at most to 1001),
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

void MutInf::fit_trial_scratch() const {
    TrialScratch& w = trial_scratch;
    if (!has_shape(w.identity, N, N)) {
        w.identity = Init2DMatrix(N, N);
        for (int n = 0; n < N; ++n) w.identity[n][n] = 1;
        w.P = w.Q = w.S = w.L = w.L_inv = Init2DMatrix(N, N);
        w.row = w.image = InitVector(N);
    }
    if (static_cast<int>(w.T_shifted.size()) != J || (J > 0 && !has_shape(w.T_shifted[0], N, N))) {
        w.T_shifted = w.zero_epsilon_states = w.zero_epsilon_outputs = Init3DMatrix(J, N, N);
        w.have_zero_epsilon_states = false;
    }
}

double MutInf::calc_MI(double alpha, double epsilon, ComplexMatrix& new_A_dagger,
                       const ComplexMatrix& A_dagger, const ComplexMatrix& delta_A_dagger,
                       ComplexMatrix3D& new_rho, const ComplexMatrix3D& rho) {
    prepare_trial_step(A_dagger, rho);
    return calc_trial_MI(alpha, epsilon, new_A_dagger, A_dagger, delta_A_dagger, new_rho, rho);
}

void MutInf::prepare_trial_step(const ComplexMatrix& A_dagger, const ComplexMatrix3D& rho) {
    // calc_T reads the table, so the current point's table comes first.
    fit_trial_scratch();
    TrialScratch& w = trial_scratch;
    calc_prob_table(A_dagger, rho);
    w.current_MI = calc_MI_from_prob_table(prob_table);
    calc_T(w.T_shifted, A_dagger);
    ComplexMatrix shift = Init2DMatrix(N, N);
    scalar_times_matrix(shift, -w.current_MI, w.identity);
    for (int j = 0; j < J; ++j) matrix_add_matrix(w.T_shifted[j], shift);
    w.have_zero_epsilon_states = false;
}

double MutInf::calc_trial_MI(double alpha, double epsilon, ComplexMatrix& new_A_dagger,
                             const ComplexMatrix& A_dagger, const ComplexMatrix& delta_A_dagger,
                             ComplexMatrix3D& new_rho, const ComplexMatrix3D& rho) {
    TrialScratch& w = trial_scratch;
    if (epsilon != 0) {
        calc_new_rho_from_shifted_T(epsilon, new_rho, rho, w.T_shifted);
        calc_new_A_dagger(alpha, new_A_dagger, A_dagger, delta_A_dagger);
        calc_prob_table(new_A_dagger, new_rho);
        return calc_MI_from_prob_table(prob_table);
    }
    // The alpha search: every evaluation has the same trial states, so the channel is applied
    // to them once per prepared point. The numbers are those of the path above.
    if (!w.have_zero_epsilon_states) {
        calc_new_rho_from_shifted_T(0, w.zero_epsilon_states, rho, w.T_shifted);
        for (int j = 0; j < J; ++j)
            for (int r = 0; r < N; ++r)
                for (int c = 0; c < N; ++c) w.zero_epsilon_outputs[j][r][c] = 0;
        rho_after_Capacitor(w.zero_epsilon_outputs, w.zero_epsilon_states);
        w.have_zero_epsilon_states = true;
    }
    for (int j = 0; j < J; ++j)
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) new_rho[j][r][c] = w.zero_epsilon_states[j][r][c];
    calc_new_A_dagger(alpha, new_A_dagger, A_dagger, delta_A_dagger);
    calc_prob_table_from_outputs(new_A_dagger, w.zero_epsilon_outputs);
    return calc_MI_from_prob_table(prob_table);
}

void MutInf::calc_new_A_dagger(double alpha, ComplexMatrix& new_A_dagger,
                               const ComplexMatrix& A_dagger,
                               const ComplexMatrix& delta_A_dagger) const {
    fit_trial_scratch();
    TrialScratch& w = trial_scratch;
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
    fit_trial_scratch();
    ComplexMatrix shift = Init2DMatrix(N, N);
    scalar_times_matrix(shift, -current_MI, trial_scratch.identity);
    for (int j = 0; j < J; ++j) matrix_add_matrix(T[j], shift);
    calc_new_rho_from_shifted_T(epsilon, new_rho, rho, T);
}

void MutInf::calc_new_rho_from_shifted_T(double epsilon, ComplexMatrix3D& new_rho,
                                         const ComplexMatrix3D& rho,
                                         const ComplexMatrix3D& T_shifted) const {
    // Multiplicative ascent step: new_rho_j = Q_j^dagger rho_j Q_j with Q_j = epsilon T_j' + I,
    // then every state divided by the sum s of their traces (as conj(s) / |s|^2), so that the
    // traces of the trial states sum to 1.
    fit_trial_scratch();
    TrialScratch& w = trial_scratch;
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
    // The current point is the same for every evaluation: prepare it once.
    prepare_trial_step(A_dagger, rho);
    auto f = [&](double a, double e) {
        return calc_trial_MI(a, e, new_A_dagger, A_dagger, delta_A_dagger, new_rho, rho);
    };

    // alpha with the states held (epsilon 0), bracketed against the current point's MI.
    alpha = 1;
    epsilon = 0;
    new_MI = f(alpha, 0);
    alpha = bracket(alpha, new_MI, MI, alpha_tolerance, [&](double a) { return f(a, 0); });
    alpha = refine(alpha, golden_ratio, alpha_tolerance, [&](double a) { return f(a, 0); });

    // epsilon with that alpha, bracketed against the value at (alpha, 0).
    const double base = f(alpha, 0);
    epsilon = 1;
    new_MI = f(alpha, 1);
    epsilon =
        bracket(epsilon, new_MI, base, epsilon_tolerance, [&](double e) { return f(alpha, e); });
    epsilon =
        refine(epsilon, golden_ratio, epsilon_tolerance, [&](double e) { return f(alpha, e); });
}
