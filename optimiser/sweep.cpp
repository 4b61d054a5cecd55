/*
 * Runs a sweep over a standard channel's first parameter. check_sweep checks the plan's every
 * point before anything runs, and run_sweep relies on that to build each channel without looking
 * at its error. For each point of this shard in turn, run_sweep builds the channel, puts it into
 * one shared request and prepares and searches it, then turns the result into a row. All points
 * share the request's seed and stop callback, and a stopped search ends the sweep once its row has
 * been handed on.
 */
#include "optimiser/sweep.h"

#include <cmath>
#include <ctime>

#include "model/mut_inf.h"

std::string sweep_range_fault(const SweepPlan& plan) {
    // NaN or infinite bounds are refused first, since the point count checks below cannot catch
    // them.
    if (!std::isfinite(plan.from) || !std::isfinite(plan.to))
        return "has a bound that is not a number";
    if (plan.points < 1 || plan.points > largest_sweep_points)
        return "needs a whole number of points from 1 to " + std::to_string(largest_sweep_points);
    // With one point, sweep_parameter returns TO for index 1, so FROM would never be swept unless
    // it equals TO.
    if (plan.points == 1 && plan.from != plan.to)
        return "has one point, so FROM and TO must be equal";
    return "";
}

std::string sweep_shard_fault(int index, int count) {
    // Shards count from 1: 2/3 is accepted, while 0/3 and 4/3 are refused.
    if (count < 1 || index < 1 || index > count) return "is not I/N with whole numbers 1 <= I <= N";
    return "";
}

double sweep_parameter(const SweepPlan& plan, int index) {
    // The last point returns TO itself rather than an interpolation that could round off it; this
    // also avoids dividing by zero when points is 1. With from 0, to 1 and 5 points, index 2 gives
    // 1 * 1 / 4 = 0.25.
    if (index >= plan.points) return plan.to;
    return plan.from + (plan.to - plan.from) * (index - 1) / (plan.points - 1);
}

bool in_shard(const SweepPlan& plan, int index) {
    // Shard 2 of 3 takes indices 2, 5, 8 and so on; index 1 gives -1 % 3 = -1, so it is left out.
    return (index - plan.shard_index) % plan.shard_count == 0;
}

namespace {

StandardChannelSpec spec_at(const SweepSettings& settings, double parameter) {
    StandardChannelSpec spec = settings.channel;
    // An empty parameter list gets one entry, so that index 0 exists for the assignment below.
    if (spec.parameters.empty()) spec.parameters.push_back(parameter);
    spec.parameters[0] = parameter;
    return spec;
}

// The Holevo capacity of a point's channel, with the request's seed and tolerance; empty when
// no ensemble was found or a stop ended the search (the next point's run then ends the sweep).
std::optional<double> holevo_capacity_of(const SearchRequest& point) {
    SearchRequest request;
    request.channel = point.channel;
    request.settings = point.settings;
    request.seed = point.seed;
    request.stop = point.stop;
    request.question = SearchRequest::Question::holevo_capacity;
    request.states_given = false;
    const Prepared prepared = prepare(request);
    if (!prepared.ok()) return std::nullopt;
    const SearchResult result = search(*prepared.search);
    // Only a converged search gives a capacity; a refused, stopped or failed one leaves the row's
    // capacity empty.
    if (result.outcome != RunOutcome::converged) return std::nullopt;
    return result.holevo_capacity;
}

}  // namespace

bool check_sweep(const SweepSettings& settings, std::string& error) {
    if (const std::optional<Refusal> refusal = settings_refusal(settings.request)) {
        error = refusal->sentence;
        // The refusal's closing full stop is dropped so the caller can end the sentence itself.
        if (!error.empty() && error.back() == '.') error.pop_back();  // the callers end it
        return false;
    }
    const HeldMatrices& held = settings.request.held;
    // When both sides are held, the states give N.
    const ComplexMatrix3D* held_side = held.states     ? &*held.states
                                       : held.outcomes ? &*held.outcomes
                                                       : nullptr;
    const int held_N = held_side ? static_cast<int>(held_side->front().size()) : 0;
    for (int i = 1; i <= settings.plan.points; ++i) {
        const double x = sweep_parameter(settings.plan, i);
        const StandardChannelSpec spec = spec_at(settings, x);
        if (!check_standard_channel(spec, settings.uses, settings.states, settings.outcomes,
                                    error)) {
            error = "point " + std::to_string(i) + " of the sweep: " + error;
            return false;
        }
        // Building a channel costs more than checking its spec, so it is done at most twice per
        // sweep.
        if (held_side && (i == 1 || i == settings.plan.points)) {
            // Only a sweep of the dimension changes N, and it changes it between its ends.
            ChannelFile channel;
            make_standard_channel(spec, settings.uses, settings.states, settings.outcomes, channel,
                                  error);
            if (channel.N != held_N) {
                error = "point " + std::to_string(i) +
                        " of the sweep has dimension N = " + std::to_string(channel.N) +
                        ", but the held matrices are " + std::to_string(held_N) + " x " +
                        std::to_string(held_N);
                return false;
            }
        }
    }
    return true;
}

SweepRow sweep_row(double parameter, const SearchResult& result) {
    SweepRow row;
    row.parameter = parameter;
    // Without a result, the row keeps its default mutual information.
    if (result.has_result()) row.mutual_information = result.mutual_information;
    row.seed = result.seed;
    row.starts = result.starts;
    row.agreeing_starts = result.agreeing_starts;
    row.iterations = result.iterations;
    row.outcome = outcome_name(result.outcome);
    if (result.has_result() && result.checked()) {
        row.measurement_bound = result.measurement_bound;
        row.holevo_chi = result.holevo_chi;
        // A NaN capacity bound leaves the row's bound unset.
        if (!std::isnan(result.capacity_bound)) row.capacity_bound = result.capacity_bound;
    }
    return row;
}

std::vector<SweepRow> run_sweep(const SweepSettings& settings, const SweepProgress& progress,
                                const std::function<void(const SweepRow&)>& on_row,
                                const std::function<bool()>& stop_requested) {
    std::vector<int> indices;
    for (int i = 1; i <= settings.plan.points; ++i)
        if (in_shard(settings.plan, i)) indices.push_back(i);

    SearchRequest request = settings.request;
    request.stop = stop_requested;
    // Every point searches with the same seed.
    if (!request.seed) request.seed = static_cast<int>(std::time(nullptr));
    std::vector<SweepRow> rows;
    for (std::size_t n = 0; n < indices.size(); ++n) {
        const double x = sweep_parameter(settings.plan, indices[n]);
        // Positions count within this shard, not over the whole plan.
        if (progress) progress(static_cast<int>(n + 1), static_cast<int>(indices.size()), x);
        ChannelFile channel;
        std::string error;
        // The error is not read, because check_sweep accepted this point's channel.
        make_standard_channel(spec_at(settings, x), settings.uses, settings.states,
                              settings.outcomes, channel, error);
        request.channel = channel_problem_of(channel);
        const Prepared prepared = prepare(request);
        SearchResult result;
        if (prepared.ok()) {
            result = search(*prepared.search);
        } else {
            // check_sweep accepted every point's channel: only a setting can be refused here.
            result.outcome = RunOutcome::invalid_channel;
            result.message = prepared.refusal->sentence;
            // A refused point still reports the seed, with 0 when none is set.
            result.seed = request.seed.value_or(0);
        }
        SweepRow row = sweep_row(x, result);
        // No Holevo search follows a stop, since the same stop callback would end it at once.
        if (settings.holevo_capacity && result.outcome != RunOutcome::stopped)
            row.holevo_capacity = holevo_capacity_of(request);
        rows.push_back(row);
        if (on_row) on_row(row);
        // The stopped point's row is kept and delivered before the loop ends.
        if (result.outcome == RunOutcome::stopped) break;
    }
    return rows;
}
