// Searches with one side held: the measurement for given states, the states and priors for a
// given measurement, or neither (one evaluation). Each search is a local ascent from several
// random starts, with a step search along each direction (doubling or halving to a bracket, then
// golden-section refinement); the best start is kept.
#include "optimiser/fixed_side.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <tuple>
#include <utility>

#include "io/report.h"
#include "model/channel_check.h"

namespace {

// Iterations one start may make; a start that reaches them ends at the point it reached.
constexpr int max_iterations = 5000;
// A start has converged when its last `gain_window` iterations gained less than this in all.
constexpr double converged_gain = 1e-10;  // bits
constexpr int gain_window = 20;
// Starts whose values lie within this of the best agree with it.
constexpr double agreement = 1e-6;  // bits
// When the caller leaves the count of starts to the search: at least `least_starts`, then more
// until `agreeing_wanted` of them agree with the best, but never more than `most_starts`.
constexpr int least_starts = 6;
constexpr int agreeing_wanted = 3;
constexpr int most_starts = 40;

std::string number_text(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3g", value);
    std::string shown = text;
    const auto exponent = shown.find("e-0");  // 1e-9, not 1e-09
    if (exponent != std::string::npos) shown.erase(exponent + 2, 1);
    return shown;
}

// A draw of the run's generator in [-1, 1].
double signed_draw(DrawGenerator& generator) {
    return generator.draw() / 16383.5 - 1;
}

// The checks every held matrix must pass: N x N (the reader ensures it; a matrix handed in
// directly is checked here too), finite, Hermitian, no eigenvalue below the floor.
std::string matrix_fault(const ComplexMatrix& X, int N, const std::string& name,
                         const HeldTolerances& tolerances) {
    const auto wrong_size = [&](std::size_t size) { return static_cast<int>(size) != N; };
    if (wrong_size(X.size()) || wrong_size(X.cols()))
        return name + " is not " + std::to_string(N) + " x " + std::to_string(N) +
               ", the dimension N of the channel's states.";
    for (int r = 0; r < N; ++r) {
        for (int c = 0; c < N; ++c)
            if (!std::isfinite(X[r][c].real()) || !std::isfinite(X[r][c].imag()))
                return name + ": row " + std::to_string(r + 1) + ", column " +
                       std::to_string(c + 1) + " is not a number.";
    }
    for (int r = 0; r < N; ++r)
        for (int c = r; c < N; ++c) {
            const double gap = std::abs(X[r][c] - std::conj(X[c][r]));
            if (gap > tolerances.hermitian)
                return name + " is not Hermitian: the entries (" + std::to_string(r + 1) + "," +
                       std::to_string(c + 1) + ") and (" + std::to_string(c + 1) + "," +
                       std::to_string(r + 1) + ") are not complex conjugates (they differ by " +
                       number_text(gap) + ").";
        }
    const double smallest = hermitian_eigenvalues(X, N).front();
    if (smallest < -tolerances.eigenvalue)
        return name + " has the eigenvalue " + number_text(smallest) + ", below -" +
               number_text(tolerances.eigenvalue) + ": it is not positive semidefinite.";
    return "";
}

std::string count_fault(int count, const char* what) {
    if (count < 1) return std::string("No ") + what + " were given.";
    if (count > MutInf::capacity)
        return std::string("There are ") + std::to_string(count) + " " + what + ", more than " +
               std::to_string(MutInf::capacity) + ".";
    return "";
}

// ---- the step search along one direction ----

struct StepResult {
    double step;   // 0 when no step improves on the current value
    double value;  // bits, at that step
};

// The step s >= 0 with the largest f(s) that doubling or halving from `first` and then a
// golden-section search of the bracket find; {0, current} when no step beats `current`, the
// value at s = 0. A value that is not a number counts as no better.
template <typename Evaluate>
StepResult search_step(Evaluate f, double current, double first) {
    double x = first;
    double fx = f(x);
    double a = 0, b = 0;  // the bracket: f(a) and f(b) below f(x)
    if (fx > current) {
        b = 2 * x;
        for (int i = 0; i < 60; ++i) {
            const double fb = f(b);
            if (!(fb > fx)) break;
            a = x, x = b, fx = fb, b = 2 * x;
        }
    } else {
        bool found = false;
        for (int i = 0; i < 60 && !found; ++i) {
            b = x;
            x = x * 0.5;
            fx = f(x);
            found = fx > current;
        }
        if (!found) return {0, current};
    }
    // Golden section: a new point in the larger part of the bracket at 0.382 of its length.
    const double fraction = 0.3819660112501051;
    for (int i = 0; i < 60 && b - a > 1e-6 * x; ++i) {
        const bool right = b - x > x - a;
        const double u = right ? x + fraction * (b - x) : x - fraction * (x - a);
        const double fu = f(u);
        if (fu > fx) {
            (right ? a : b) = x;
            x = u, fx = fu;
        } else {
            (right ? b : a) = u;
        }
    }
    return {x, fx};
}

// Whether a start has converged: the total gain of its last iterations is below the threshold.
class GainHistory {
  public:
    void add(double gain) {
        gains_[next_ % gain_window] = gain;
        ++next_;
    }
    bool converged() const {
        if (next_ < gain_window) return false;
        double total = 0;
        for (double g : gains_) total += g;
        return total < converged_gain;
    }

  private:
    double gains_[gain_window] = {};
    int next_ = 0;
};

// How one start ended.
enum class StartEnd { converged, stopped, failed };

// One start's result. The point is rank-one outcome parameters (states held) or states
// (outcomes held).
struct StartResult {
    StartEnd end = StartEnd::failed;
    double MI = 0;  // bits
    int iterations = 0;
    ComplexMatrix A_dagger;        // K x N, states held
    ComplexMatrix3D rho;           // J states, outcomes held
    ComplexMatrix3D initial_rho;   // the start's states, outcomes held
    std::vector<double> progress;  // the value after each accepted iteration
};

// Calls the observer and tells whether the run may go on.
bool go_on(const RunOptions& options, int start, int iteration, double MI) {
    return !options.observer || options.observer(start, iteration, MI);
}

// The bookkeeping of an accepted step that brought the start from `MI` to `found.value`. False
// when the start ends there: the observer stopped it, or it has converged.
bool record_step(StartResult& result, GainHistory& history, double& MI, double& step,
                 const StepResult& found, const RunOptions& options, int start, int iteration) {
    history.add(found.value - MI);
    MI = found.value;
    step = found.step;
    result.progress.push_back(MI);
    if (!go_on(options, start, iteration, MI)) {
        result.end = StartEnd::stopped;
        return false;
    }
    return !history.converged();
}

// The value and count of a start that ended; a value that is not a number or is negative
// fails the start.
void finish_start(StartResult& result, double MI, int iterations) {
    if (!std::isfinite(MI) || MI < 0) result.end = StartEnd::failed;
    result.MI = MI;
    result.iterations = iterations;
}

// ---- the measurement for held states ----

StartResult search_outcomes(MutInf& p, const ComplexMatrix3D& outputs, const RunOptions& options,
                            int start) {
    const int K = p.K, N = p.N;
    StartResult result;
    // Random rank-one outcomes, made complete by the normalisation of a step of size 0.
    ComplexMatrix raw = MutInf::Init2DMatrix(K, N);
    const ComplexMatrix zero = MutInf::Init2DMatrix(K, N);
    for (int k = 0; k < K; ++k)
        for (int n = 0; n < N; ++n)
            raw[k][n] = Complex(signed_draw(p.generator), signed_draw(p.generator));
    ComplexMatrix A = MutInf::Init2DMatrix(K, N);
    p.calc_new_A_dagger(0, A, raw, zero);

    ComplexMatrix trial = MutInf::Init2DMatrix(K, N);
    ComplexMatrix G = MutInf::Init2DMatrix(K, N), G_old = MutInf::Init2DMatrix(K, N);
    ComplexMatrix direction = MutInf::Init2DMatrix(K, N),
                  old_direction = MutInf::Init2DMatrix(K, N);
    ComplexMatrix3D R = MutInf::Init3DMatrix(K, N, N);
    G_old[0][0] = 1;  // the first conjugate-gradient coefficient has a denominator of 1
    int cg_counter = 0;
    double step = 1;
    GainHistory history;

    const auto value_at = [&](const ComplexMatrix& point) {
        p.calc_prob_table_from_outputs(point, outputs);
        return p.calc_MI_from_prob_table(p.prob_table);
    };
    double MI = value_at(A);
    result.end = StartEnd::converged;
    int iteration = 0;
    while (std::isfinite(MI) && iteration < max_iterations) {
        ++iteration;
        // prob_table belongs to A: value_at was the last to fill it.
        p.calc_R(R, p.rho);
        p.calc_grad_MI(G, R, A);
        p.calc_delta_A_dagger_CG(cg_counter, G, G_old, direction, old_direction);
        const bool conjugate = cg_counter > 0;
        const StepResult found = search_step(
            [&](double alpha) {
                p.calc_new_A_dagger(alpha, trial, A, direction);
                return value_at(trial);
            },
            MI, step);
        if (found.step == 0) {
            if (!conjugate) break;   // not even the gradient ascends: a maximum
            cg_counter = 2 * K * N;  // the next direction is the gradient
        } else {
            p.calc_new_A_dagger(found.step, trial, A, direction);
            MutInf::swap2D(trial, A);
            if (!record_step(result, history, MI, step, found, options, start, iteration)) break;
        }
        value_at(A);
    }
    finish_start(result, MI, iteration);
    result.A_dagger = std::move(A);
    return result;
}

// ---- the states for held outcomes ----

// Whether X + shift I (leading N x N block, taken as Hermitian) is positive definite: its
// Cholesky factorisation has positive pivots throughout.
bool positive_definite_after_shift(const ComplexMatrix& X, int N, double shift) {
    ComplexMatrix L = MutInf::Init2DMatrix(N, N);
    for (int i = 0; i < N; ++i)
        for (int j = 0; j <= i; ++j) {
            Complex sum = (i == j ? X[i][i].real() + shift : X[i][j]);
            for (int t = 0; t < j; ++t) sum -= L[i][t] * std::conj(L[j][t]);
            if (i > j) {
                L[i][j] = sum / L[j][j].real();
            } else {
                if (!(sum.real() > 0)) return false;
                L[i][i] = std::sqrt(sum.real());
            }
        }
    return true;
}

// Whether trial states are spoilt by rounding: not Hermitian, or with an eigenvalue below
// -1e-12. A very large step multiplies a state's rounding-level negative part by far more than
// its positive part, and Q_j^dagger rho_j Q_j is then mostly rounding: such a step is not taken.
bool rounding_spoilt(const ComplexMatrix3D& states, int J, int N) {
    constexpr double slack = 1e-10;  // the traces sum to 1
    for (int j = 0; j < J; ++j) {
        for (int r = 0; r < N; ++r)
            for (int c = r; c < N; ++c)
                if (!(std::abs(states[j][r][c] - std::conj(states[j][c][r])) <= slack)) return true;
        if (!positive_definite_after_shift(states[j], N, 1e-12)) return true;
    }
    return false;
}

// Replaces each state by its Hermitian part, removing the rounding of the step.
void make_hermitian(ComplexMatrix3D& states, int J, int N) {
    for (int j = 0; j < J; ++j)
        for (int r = 0; r < N; ++r) {
            states[j][r][r] = states[j][r][r].real();
            for (int c = r + 1; c < N; ++c) {
                const Complex mean = 0.5 * (states[j][r][c] + std::conj(states[j][c][r]));
                states[j][r][c] = mean;
                states[j][c][r] = std::conj(mean);
            }
        }
}

StartResult search_states(MutInf& p, const ComplexMatrix3D& effects, const RunOptions& options,
                          int start) {
    const int J = p.J, N = p.N;
    StartResult result;
    // Random pure states with random priors: an optimal ensemble can always be taken pure, and
    // the state step keeps a pure state pure.
    ComplexMatrix3D rho = MutInf::Init3DMatrix(J, N, N);
    std::vector<double> prior(J);
    double prior_sum = 0;
    for (int j = 0; j < J; ++j) {
        ComplexVector v = MutInf::InitVector(N);
        double norm = 0;
        for (int n = 0; n < N; ++n) {
            v[n] = Complex(signed_draw(p.generator), signed_draw(p.generator));
            norm += std::norm(v[n]);
        }
        prior[j] = 1.5 + signed_draw(p.generator) * 0.5;
        prior_sum += prior[j];
        p.outer_product_add(rho[j], v, v);
        p.scalar_times_matrix(rho[j], prior[j] / norm, rho[j]);
    }
    for (int j = 0; j < J; ++j) p.scalar_times_matrix(rho[j], 1 / prior_sum, rho[j]);
    result.initial_rho = rho;

    ComplexMatrix3D trial = MutInf::Init3DMatrix(J, N, N);
    ComplexMatrix3D T = MutInf::Init3DMatrix(J, N, N);
    MutInf::StepWork work(N);
    double step = 1;
    GainHistory history;
    const auto value_at = [&](const ComplexMatrix3D& point) {
        calc_prob_table_from_effects(p, point, effects);
        return p.calc_MI_from_prob_table(p.prob_table);
    };
    double MI = value_at(rho);
    result.end = StartEnd::converged;
    int iteration = 0;
    while (std::isfinite(MI) && iteration < max_iterations) {
        ++iteration;
        // prob_table belongs to rho. T_j - MI I: the shift that keeps the total trace 1 to
        // first order.
        calc_T_from_effects(p, T, effects);
        for (int j = 0; j < J; ++j)
            for (int n = 0; n < N; ++n) T[j][n][n] -= MI;
        const StepResult found = search_step(
            [&](double epsilon) {
                p.calc_new_rho_from_shifted_T(epsilon, trial, rho, T, work);
                return rounding_spoilt(trial, J, N) ? std::nan("") : value_at(trial);
            },
            MI, step);
        if (found.step == 0) break;
        p.calc_new_rho_from_shifted_T(found.step, trial, rho, T, work);
        make_hermitian(trial, J, N);
        MutInf::swap3D(trial, rho);
        if (!record_step(result, history, MI, step, found, options, start, iteration)) break;
        value_at(rho);
    }
    finish_start(result, MI, iteration);
    result.rho = std::move(rho);
    return result;
}

// Copies count matrices of size N into the problem's store.
void store(ComplexMatrix3D& destination, const ComplexMatrix3D& source, int count, int N) {
    for (int i = 0; i < count; ++i)
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) destination[i][r][c] = source[i][r][c];
}

std::string count_warning(const char* file, int held, const char* noun, const char* size,
                          int channel_size) {
    return std::string("The ") + file + " file holds " + counted(held, noun) +
           "; the channel file's " + size + " = " + std::to_string(channel_size) + " is not used.";
}

// Why the channel's sizes cannot be run, or "": a size outside the stores, or more composite
// Kraus operators (M^C) than a run holds. check_channel then checks the operators themselves.
std::string channel_fault(const MutInf& problem) {
    for (const int size : {problem.M, problem.C, problem.D})
        if (size < 1 || size > MutInf::capacity)
            return "The channel's sizes M = " + std::to_string(problem.M) +
                   ", C = " + std::to_string(problem.C) + ", D = " + std::to_string(problem.D) +
                   " are not all within 1 to " + std::to_string(MutInf::capacity) + ".";
    const double composite = std::pow(static_cast<double>(problem.M), problem.C);
    if (composite > 100000)
        return "The channel used C = " + std::to_string(problem.C) +
               " times has M^C = " + std::to_string(problem.M) + "^" + std::to_string(problem.C) +
               " Kraus operators, more than 100000.";
    return "";
}

}  // namespace

std::vector<double> hermitian_eigenvalues(const ComplexMatrix& X, int n) {
    // The real symmetric matrix [[Re H, -Im H], [Im H, Re H]] of size 2n has every eigenvalue of
    // H = (X + X^dagger) / 2 twice; cyclic Jacobi rotations diagonalise it.
    const int m = 2 * n;
    std::vector<std::vector<double>> S(m, std::vector<double>(m));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const Complex h = 0.5 * (X[r][c] + std::conj(X[c][r]));
            S[r][c] = S[r + n][c + n] = h.real();
            S[r][c + n] = -h.imag();
            S[r + n][c] = h.imag();
        }
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0, scale = 0;
        for (int r = 0; r < m; ++r)
            for (int c = 0; c < m; ++c) (r == c ? scale : off) += S[r][c] * S[r][c];
        if (off <= 1e-30 * (scale + off) || off == 0) break;
        for (int p = 0; p < m; ++p)
            for (int q = p + 1; q < m; ++q) {
                if (S[p][q] == 0) continue;
                const double theta = (S[q][q] - S[p][p]) / (2 * S[p][q]);
                const double t =
                    (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
                const double cs = 1 / std::sqrt(t * t + 1), sn = t * cs;
                for (int k = 0; k < m; ++k) {  // columns p and q
                    const double a = S[k][p], b = S[k][q];
                    S[k][p] = cs * a - sn * b;
                    S[k][q] = sn * a + cs * b;
                }
                for (int k = 0; k < m; ++k) {  // rows p and q
                    const double a = S[p][k], b = S[q][k];
                    S[p][k] = cs * a - sn * b;
                    S[q][k] = sn * a + cs * b;
                }
            }
    }
    std::vector<double> doubled(m);
    for (int i = 0; i < m; ++i) doubled[i] = S[i][i];
    std::sort(doubled.begin(), doubled.end());
    std::vector<double> values(n);
    for (int i = 0; i < n; ++i) values[i] = 0.5 * (doubled[2 * i] + doubled[2 * i + 1]);
    return values;
}

std::string held_states_fault(const ComplexMatrix3D& states, int N,
                              const HeldTolerances& tolerances) {
    const int J = static_cast<int>(states.size());
    if (std::string fault = count_fault(J, "states"); !fault.empty()) return fault;
    double total = 0;
    for (int j = 0; j < J; ++j) {
        const std::string fault =
            matrix_fault(states[j], N, held_matrix_name(MatrixListKind::states, j + 1), tolerances);
        if (!fault.empty()) return fault;
        for (int n = 0; n < N; ++n) total += states[j][n][n].real();
    }
    if (std::abs(total - 1) > tolerances.sum)
        return "The traces of the states (their priors) sum to " + std::to_string(total) +
               ", not 1 (within " + number_text(tolerances.sum) + ").";
    return "";
}

std::string held_outcomes_fault(const ComplexMatrix3D& outcomes, int N,
                                const HeldTolerances& tolerances) {
    const int K = static_cast<int>(outcomes.size());
    if (std::string fault = count_fault(K, "POVM outcomes"); !fault.empty()) return fault;
    for (int k = 0; k < K; ++k) {
        const std::string fault = matrix_fault(
            outcomes[k], N, held_matrix_name(MatrixListKind::outcomes, k + 1), tolerances);
        if (!fault.empty()) return fault;
    }
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) {
            Complex sum = 0;
            for (int k = 0; k < K; ++k) sum += outcomes[k][r][c];
            const double gap = std::abs(sum - Complex(r == c ? 1.0 : 0.0));
            if (gap > tolerances.sum)
                return "The POVM outcomes do not sum to the identity: entry (" +
                       std::to_string(r + 1) + "," + std::to_string(c + 1) + ") of the sum is " +
                       number_text(std::abs(sum)) + ", off by " + number_text(gap) + " (allowed " +
                       number_text(tolerances.sum) + ").";
        }
    return "";
}

HeldFileRead read_held_file(const std::string& path, MatrixListKind kind, int N) {
    HeldFileRead result;
    const MatrixListReadResult read = read_matrix_list_file(path, kind, N);
    if (!read.ok) {
        result.error = read.error + ".";
        return result;
    }
    result.tolerances = read.from_report ? report_held_input : exact_held_input;
    result.error = kind == MatrixListKind::states
                       ? held_states_fault(read.matrices, N, result.tolerances)
                       : held_outcomes_fault(read.matrices, N, result.tolerances);
    if (!result.error.empty()) return result;
    result.matrices = read.matrices;
    result.ok = true;
    return result;
}

void apply_adjoint_channel(const MutInf& problem, ComplexMatrix& out, const ComplexMatrix& X) {
    // out = sum_l K_l^dagger X K_l, through the non-zero entries of each K_l as
    // povm_after_Capacitor applies it to rank-one outcomes.
    const int N = problem.N;
    const MutInf::CompositeChannel& channel = problem.composite_channel();
    ComplexMatrix T1 = MutInf::Init2DMatrix(N, N);
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) out[r][c] = 0;
    for (const auto& columns : channel.columns) {
        for (int i = 0; i < N; ++i)
            for (int c = 0; c < N; ++c) {
                Complex sum = 0;
                for (const MutInf::KrausEntry& e : columns[i])
                    sum += std::conj(e.value) * X[e.index][c];
                T1[i][c] = sum;
            }
        for (int i = 0; i < N; ++i)
            for (int c = 0; c < N; ++c) {
                Complex sum = 0;
                for (const MutInf::KrausEntry& e : columns[c]) sum += T1[i][e.index] * e.value;
                out[i][c] += sum;
            }
    }
}

void calc_prob_table_from_effects(MutInf& problem, const ComplexMatrix3D& states,
                                  const ComplexMatrix3D& effects) {
    const int J = problem.J, K = problem.K, N = problem.N;
    RealMatrix& table = problem.prob_table;
    if (static_cast<int>(table.size()) != J + 1 || static_cast<int>(table[0].size()) != K + 1)
        table = MutInf::Init2DRealMatrix(J + 1, K + 1);
    for (int j = 0; j < J; ++j)
        for (int k = 0; k < K; ++k) {
            double p = 0;  // Re tr(rho_j F_k)
            for (int r = 0; r < N; ++r)
                for (int c = 0; c < N; ++c) p += (states[j][r][c] * effects[k][c][r]).real();
            if (p < 0) p = 0;  // rounding; a not-a-number stays as it is
            table[j][k] = p;
        }
    MutInf::fill_prob_table_marginals(table, J, K);
}

void calc_T_from_effects(const MutInf& problem, ComplexMatrix3D& T,
                         const ComplexMatrix3D& effects) {
    const int J = problem.J, K = problem.K, N = problem.N;
    const RealMatrix& table = problem.prob_table;
    std::vector<double> w(K);
    for (int j = 0; j < J; ++j) {
        for (int k = 0; k < K; ++k) w[k] = MutInf::LOG2(table[j][k] / (table[j][K] * table[J][k]));
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) {
                Complex sum = 0;
                for (int k = 0; k < K; ++k) sum += effects[k][r][c] * w[k];
                T[j][r][c] = sum;
            }
    }
}

RunSummary run_held_search(MutInf& problem, const HeldMatrices& held, const RunOptions& options) {
    RunSummary summary;
    summary.report_path = problem.output_file;
    const int N = problem.N;
    const auto refuse = [&](const std::string& why) {
        summary.outcome = RunOutcome::invalid_channel;
        summary.message = why;
        return summary;
    };
    if (N < 1 || N > MutInf::capacity)
        return refuse("The dimension N = " + std::to_string(N) + " is outside 1 to " +
                      std::to_string(MutInf::capacity) + ".");
    if (std::string fault = channel_fault(problem); !fault.empty()) return refuse(fault);
    const ChannelCheck check = check_channel(problem);
    if (!check.refusal.empty()) return refuse(check.refusal);
    summary.warnings = check.warnings;
    if (held.states)
        if (std::string fault = held_states_fault(*held.states, N, held.states_tolerances);
            !fault.empty())
            return refuse(fault);
    if (held.outcomes)
        if (std::string fault = held_outcomes_fault(*held.outcomes, N, held.outcomes_tolerances);
            !fault.empty())
            return refuse(fault);

    // The sizes of the run: a held side's count replaces the problem's; a searched POVM has at
    // least N rank-one outcomes.
    const int run_J = held.states ? static_cast<int>(held.states->size()) : problem.J;
    const int run_K =
        held.outcomes ? static_cast<int>(held.outcomes->size()) : std::max(problem.K, N);
    if (run_J < 1 || run_J > MutInf::capacity || run_K < 1 || run_K > MutInf::capacity)
        return refuse("The sizes J = " + std::to_string(run_J) + ", K = " + std::to_string(run_K) +
                      " are outside 1 to " + std::to_string(MutInf::capacity) + ".");

    const auto rounded = [](const HeldTolerances& t) {
        return t.hermitian != exact_held_input.hermitian ||
               t.eigenvalue != exact_held_input.eigenvalue || t.sum != exact_held_input.sum;
    };
    for (const auto& [given, tolerances, what] :
         {std::tuple(held.states.has_value(), held.states_tolerances, "states"),
          std::tuple(held.outcomes.has_value(), held.outcomes_tolerances, "POVM outcomes")})
        if (given && rounded(tolerances))
            summary.warnings.push_back(std::string("The held ") + what +
                                       " were checked to the rounding of a run report's "
                                       "numbers (" +
                                       number_text(tolerances.sum) + "), not to 1e-9.");

    if (held.states && run_J != problem.J)
        summary.warnings.push_back(count_warning("states", run_J, "state", "J", problem.J));
    if (held.outcomes && run_K != problem.K)
        summary.warnings.push_back(count_warning("POVM", run_K, "outcome", "K", problem.K));
    problem.UpdaterhoDimension(run_J, N);
    problem.UpdatePOVMDimension(run_K, N);
    problem.K = run_K;  // held outcomes may be fewer than N: they need no rank-one form
    if (held.states) store(problem.rho, *held.states, run_J, N);
    if (held.outcomes) store(problem.POVM, *held.outcomes, run_K, N);

    const int seed = options.seed ? *options.seed : static_cast<int>(std::time(nullptr));
    summary.seed = seed;
    problem.generator.seed(static_cast<unsigned int>(seed));
    RunReport report(problem.output_file);
    report.write_header(problem, seed);

    // The effects F_k = E^dagger(Pi_k) of held outcomes; the channel's outputs of held states.
    ComplexMatrix3D effects, outputs;
    if (held.outcomes) {
        effects = MutInf::Init3DMatrix(problem.K, N, N);
        for (int k = 0; k < problem.K; ++k)
            apply_adjoint_channel(problem, effects[k], problem.POVM[k]);
    }
    if (held.states) {
        outputs = MutInf::Init3DMatrix(problem.J, N, N);
        problem.rho_after_Capacitor(outputs, problem.rho);
    }

    StartResult best;
    best.end = StartEnd::failed;
    best.MI = -1;
    int starts = 0;
    bool stopped = false;
    if (held.states && held.outcomes) {
        calc_prob_table_from_effects(problem, problem.rho, effects);
        best.MI = problem.calc_MI_from_prob_table(problem.prob_table);
        best.end = std::isfinite(best.MI) && best.MI >= 0 ? StartEnd::converged : StartEnd::failed;
        starts = 1;
        summary.start_values.push_back(best.MI);
    } else {
        const int wanted = options.starts > 0 ? options.starts : most_starts;
        while (starts < wanted && !stopped) {
            ++starts;
            StartResult result = held.states ? search_outcomes(problem, outputs, options, starts)
                                             : search_states(problem, effects, options, starts);
            for (std::size_t i = 0; i < result.progress.size(); ++i)
                report.write_progress(static_cast<int>(i) + 1, result.progress[i]);
            summary.start_values.push_back(result.end == StartEnd::failed ? std::nan("")
                                                                          : result.MI);
            stopped = result.end == StartEnd::stopped;
            if (result.end != StartEnd::failed && result.MI > best.MI) best = std::move(result);
            if (options.starts > 0 || starts < least_starts) continue;
            int agreeing = 0;
            for (double v : summary.start_values) agreeing += v >= best.MI - agreement;
            if (agreeing >= agreeing_wanted) break;
        }
    }
    summary.attempts = starts;
    summary.starts = starts;
    summary.agreeing_starts = 0;
    for (double v : summary.start_values) summary.agreeing_starts += v >= best.MI - agreement;
    summary.iterations = best.iterations;

    if (best.end == StartEnd::failed) {
        problem.MI = 0;
        summary.outcome = RunOutcome::no_valid_point;
        summary.message = "No valid point found after " + counted(starts, "start") +
                          ": every start gave a mutual information that is not a number or "
                          "negative; no report was written.";
        return summary;
    }

    // The result into the problem, the held side exactly as it was given.
    if (!held.states) store(problem.rho, best.rho, problem.J, N);
    report.write_channel_and_states(problem, held.states ? *held.states : best.initial_rho);
    if (!held.outcomes) {
        for (int k = 0; k < problem.K; ++k) {
            for (int r = 0; r < N; ++r)
                for (int c = 0; c < N; ++c) problem.POVM[k][r][c] = 0;
            problem.outer_product_add(problem.POVM[k], best.A_dagger[k], best.A_dagger[k]);
        }
        report.write_outcomes_before_merging(problem);
        problem.calc_prob_table_from_outputs(best.A_dagger, outputs);
        problem.merge_POVM_outcomes();
    } else {
        report.write_outcomes_before_merging(problem);
    }
    report.write_outcomes_after_merging(problem);
    problem.MI = best.MI;
    if (options.write_report) {
        summary.report_written = report.commit();
        summary.report_error = report.error();
    } else {
        summary.report_text = report.text();
    }

    summary.outcome = stopped ? RunOutcome::stopped : RunOutcome::converged;
    summary.mutual_information = best.MI;
    std::string message;
    if (held.states && held.outcomes)
        message =
            "Mutual information of the held states and POVM outcomes: " + fixed_bits(best.MI) +
            " bits";
    else
        message =
            std::string(held.states ? "Accessible information of the held states"
                                    : "Largest mutual information with the held POVM outcomes") +
            (stopped ? " when stopped: " : ": ") + fixed_bits(best.MI) + " bits (seed " +
            std::to_string(seed) + ", " + counted(starts, "start") + ", " +
            std::to_string(summary.agreeing_starts) + " within 1e-6 bits of the best)";
    if (options.write_report && !summary.report_written)
        message += "; the report could not be written to " + problem.output_file + ": " +
                   summary.report_error;
    summary.message = message + ".";
    return summary;
}
