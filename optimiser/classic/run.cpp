// One complete search for the maximal accessible information: random starting points, the
// iterations of gradient, direction rule, line search and trial step, restarts from a new seed
// when an attempt fails, the convergence test, the POVM outcomes of the optimum and their
// merging, and the run report.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <utility>

#include "io/report.h"
#include "model/channel_check.h"
#include "model/mut_inf.h"
#include "optimiser/classic/run_options.h"
#include "optimiser/classic/run_summary.h"
#include "optimiser/classic/trial_step.h"

namespace {

// Iterations an attempt may make; one more makes it fail.
constexpr int max_iterations = 1000;
// Iterations an attempt always makes before convergence may be declared.
constexpr int min_iterations = 21;
// Bits: a mutual information this little below 0 is 0 with rounding, as every point of a
// channel that carries no information gives (a 1 x 1 channel, amplitude damping with gamma =
// 1); it is a valid point, not a failed attempt. The default search's starts allow the same.
constexpr double rounding_below_zero = 1e-12;

// 2^-53 for IEEE doubles: the largest power of two x for which 1 + x, stored as a double,
// is 1. The absolute slack of the convergence test.
double machine_epsilon() {
    double x = 1;
    volatile double t = x + 1;  // rounded to double at every step
    while (t != 1) {
        x = x * (1 / 2.0);
        t = x + 1;
    }
    return x;
}

// A not-a-number entry in a search direction reaches every row of the trial POVM parameters
// through their normalisation (alpha times it is not a number, whatever alpha), and from there
// every probability of the trial table.
bool has_not_a_number(const ComplexMatrix& direction, int K, int N) {
    for (int k = 0; k < K; ++k)
        for (int n = 0; n < N; ++n)
            if (std::isnan(direction[k][n].real()) || std::isnan(direction[k][n].imag()))
                return true;
    return false;
}

// Whether every entry of a K x N matrix is exactly 0.
bool is_zero(const ComplexMatrix& matrix, int K, int N) {
    for (int k = 0; k < K; ++k)
        for (int n = 0; n < N; ++n)
            if (matrix[k][n] != Complex(0.0)) return false;
    return true;
}

// The run's state, created at its start and discarded at its end; none is cleared when an
// attempt restarts. K x N matrices are shaped like A-dagger. The current point and the trial
// point each carry their own table and mutual information.
struct SearchBuffers {
    SearchBuffers(const MutInf& p, const std::function<bool()>& stop)
        : channel(p.composite_channel(stop)),
          current(p),
          trial(p),
          step(p, channel),
          start_scratch(MutInf::Init2DMatrix(p.N, p.N)),
          grad_MI(MutInf::Init2DMatrix(p.K, p.N)),
          delta_A_dagger(MutInf::Init2DMatrix(p.K, p.N)),
          old_delta_A_dagger(MutInf::Init2DMatrix(p.K, p.N)),
          old_grad_MI(MutInf::Init2DMatrix(p.K, p.N)),
          R(MutInf::Init3DMatrix(p.K, p.N, p.N)) {
        // The first conjugate-gradient coefficient then has a denominator of 1.
        old_grad_MI[0][0] = 1;
    }

    const MutInf::CompositeChannel channel;  // the channel used C times, built once
    SearchPoint current;               // the accepted point; its A-dagger starts every attempt
    SearchPoint trial;                 // the line search's point
    TrialStep step;                    // the trial step from the current point
    ComplexMatrix start_scratch;       // N x N, second argument of gen_A_dagger
    ComplexMatrix grad_MI;             // gradient with respect to A-dagger
    ComplexMatrix delta_A_dagger;      // search direction
    ComplexMatrix old_delta_A_dagger;  // previous direction
    ComplexMatrix old_grad_MI;         // previous gradient of the conjugate-gradient rule
    ComplexMatrix3D R;                 // K per-outcome operators of the gradient
    ComplexMatrix3D initial_rho;       // starting states of the current attempt
    int cg_counter = 0;                // consecutive conjugate steps, kept across restarts
};

// stopped_without_point: a stop came before the run had a valid point.
enum class AttemptEnd { converged, stopped, stopped_without_point, failed };

}  // namespace

RunSummary MutInf::calcMutualInformation(const RunOptions& options) {
    RunSummary summary;
    summary.report_path = output_file;

    const std::string size_fault = problem_size_fault(*this);
    if (!size_fault.empty()) {
        summary.outcome = RunOutcome::invalid_channel;
        summary.message = size_fault;
        return summary;
    }
    ChannelCheck check = check_channel(*this);
    if (!check.refusal.empty()) {
        summary.outcome = RunOutcome::invalid_channel;
        summary.message = check.refusal;
        return summary;
    }
    summary.warnings = std::move(check.warnings);
    // The POVM parameterisation needs at least N outcomes (a merge of an earlier run may have
    // left fewer); this is what UpdatePOVMDimension establishes before every calculation.
    if (K < N) K = N;
    fit_stores();

    const double slack = machine_epsilon();
    int seed = options.seed ? *options.seed : static_cast<int>(std::time(nullptr));
    summary.seed = seed;
    MI = new_MI = alpha = epsilon = 0;
    generator.seed(static_cast<unsigned int>(seed));

    RunReport report(output_file);
    report.write_header(*this, seed);

    // The stop is asked inside every application of the channel (which takes minutes for the
    // largest channels), and once seen it holds: an evaluation it cut short is discarded, and
    // the run ends at its accepted point.
    bool stop_seen = false;
    const std::function<bool()> stop = [&stop_seen, &options] {
        if (!stop_seen && options.stop_requested && options.stop_requested()) stop_seen = true;
        return stop_seen;
    };
    SearchBuffers b(*this, stop);
    // The first start draws into the problem's own states (gen_rho keeps and scales what is off
    // their diagonals); a restart draws into the last point.
    const auto make_start = [&](ComplexMatrix3D& states) {
        gen_A_dagger(b.current.A_dagger, b.start_scratch);
        gen_rho(states);
        b.current.rho = states;
        b.initial_rho = b.current.rho;
        b.trial.rho = b.current.rho;
    };
    make_start(rho);

    const int max_attempts = options.max_attempts > 0 ? options.max_attempts : 1;
    int attempt = 0;
    int counter = 0;
    AttemptEnd end = AttemptEnd::failed;
    while (end == AttemptEnd::failed) {
        if (attempt > 0) {
            if (attempt >= max_attempts) break;
            // A restart perturbs the last point: the buffers are not cleared first.
            counter = 0;
            seed = static_cast<int>(static_cast<unsigned int>(seed) + 1u);
            generator.seed(static_cast<unsigned int>(seed));
            make_start(b.current.rho);
        }
        ++attempt;
        // The attempt's first point is whole unless the stop cut its evaluation short (a
        // short evaluation always ends whole): then the run has no point to end at.
        if (!stop_seen) b.step.fill_table_and_MI(b.current);
        if (stop_seen) {
            end = AttemptEnd::stopped_without_point;
            break;
        }
        MI = b.current.MI;
        if (std::isnan(MI) || MI < -rounding_below_zero) continue;

        for (;;) {
            ++counter;
            if (counter > max_iterations) break;
            // The table travels with its point: the attempt's start, or the trial point just
            // accepted.
            calc_R(b.R, b.current.rho, b.current.prob_table, b.channel);
            calc_grad_MI(b.grad_MI, b.R, b.current.A_dagger);
            if (stop()) {
                end = AttemptEnd::stopped;
                break;
            }
            if (is_zero(b.grad_MI, K, N)) {
                // Nothing to climb (a channel that carries no information): every direction
                // would be 0/0, and the point is the maximum.
                end = AttemptEnd::converged;
                break;
            }
            if (generator.draw() % 100 < DG_percentage) {
                for (int k = 0; k < K; ++k)
                    for (int n = 0; n < N; ++n)
                        b.delta_A_dagger[k][n] = b.old_delta_A_dagger[k][n] = b.grad_MI[k][n];
            } else {
                calc_delta_A_dagger_CG(b.cg_counter, b.grad_MI, b.old_grad_MI, b.delta_A_dagger,
                                       b.old_delta_A_dagger);
            }
            if (has_not_a_number(b.delta_A_dagger, K, N)) {
                // Every trial point along it would have a table of not-a-number entries (a
                // zero marginal makes the weights 0/0, e.g. a channel that maps everything to
                // 0): the attempt fails as the line search would find, without its cost.
                new_MI = std::nan("");
                break;
            }
            b.step.prepare(b.current, b.delta_A_dagger);
            const StepChoice choice =
                choose_steps(b.step, b.current, b.trial, LineSearchSettings(*this));
            if (stop()) {
                end = AttemptEnd::stopped;
                break;
            }
            alpha = choice.alpha;
            epsilon = choice.epsilon;
            new_MI = choice.MI;
            if (std::isnan(new_MI) || new_MI < -rounding_below_zero) break;
            report.write_progress(counter, new_MI);
            const bool go_on = !options.observer || options.observer(attempt, counter, new_MI);

            // Relative gain below the tolerance; no absolute value, so a step that lowers the
            // mutual information passes too. The trial point is then not accepted.
            if ((new_MI + MI) * tolerance + slack >= 2 * (new_MI - MI) &&
                counter >= min_iterations) {
                end = AttemptEnd::converged;
                break;
            }
            if (!go_on) {
                end = AttemptEnd::stopped;
                break;
            }
            std::swap(b.trial, b.current);
            MI = new_MI;
        }
    }
    rho = b.current.rho;  // the states of the point the run ends at
    summary.attempts = attempt;
    summary.iterations = counter > max_iterations ? max_iterations : counter;

    if (end == AttemptEnd::failed || end == AttemptEnd::stopped_without_point) {
        MI = 0;
        for (int k = 0; k < K; ++k)
            for (int r = 0; r < N; ++r)
                for (int c = 0; c < N; ++c) POVM[k][r][c] = 0;
        summary.outcome = RunOutcome::no_valid_point;
        summary.message =
            end == AttemptEnd::stopped_without_point
                ? "Stopped before a valid point was found; no report was written."
                : "No valid point found after " + counted(attempt, "attempt") +
                      ": every attempt gave a mutual information that is not a number or "
                      "negative, or did not converge in " +
                      std::to_string(max_iterations) + " iterations; no report was written.";
        return summary;
    }

    report.write_channel_and_states(*this, b.initial_rho);
    for (int k = 0; k < K; ++k) {
        // POVM[k] = a_k a_k^dagger (the store is normally zero already; clearing it keeps an
        // outcome typed in or left by an earlier run out of the result).
        for (int r = 0; r < N; ++r)
            for (int c = 0; c < N; ++c) POVM[k][r][c] = 0;
        outer_product_add(POVM[k], b.current.A_dagger[k], b.current.A_dagger[k]);
    }
    report.write_outcomes_before_merging(*this);
    // The merge's table: that of the point the run ends at, whose states and outcomes it
    // returns (the numbers calc_prob_table would give, without building the channel again).
    prob_table = b.current.prob_table;
    merge_POVM_outcomes();
    report.write_outcomes_after_merging(*this);
    if (options.write_report) {
        summary.report_written = report.commit();
        summary.report_error = report.error();
    } else {
        summary.report_text = report.text();
    }

    summary.outcome = end == AttemptEnd::converged ? RunOutcome::converged : RunOutcome::stopped;
    if (MI < 0) MI = 0;  // rounding_below_zero
    summary.mutual_information = MI;
    std::string message =
        (summary.outcome == RunOutcome::converged ? "Maximal mutual information "
                                                  : "Stopped at mutual information ") +
        fixed_bits(MI) + " bits (seed " + std::to_string(summary.seed) + ", " +
        counted(attempt, "attempt") + ", " + counted(counter, "iteration") + ")";
    if (options.write_report && !summary.report_written)
        message +=
            "; the report could not be written to " + output_file + ": " + summary.report_error;
    summary.message = message + ".";
    return summary;
}
