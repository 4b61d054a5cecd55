#include "optimiser/sweep.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "io/json_output.h"
#include "model/mut_inf.h"
#include "model/run_outcome.h"
#include "optimiser/search.h"

namespace {

constexpr const char* table_columns =
    "parameter,mutual_information,seed,starts,agreeing_starts,iterations,outcome,"
    "measurement_bound,holevo_chi";
// The header of tables written before the checks' columns, still read.
constexpr const char* seven_columns =
    "parameter,mutual_information,seed,starts,agreeing_starts,iterations,outcome";


// A whole number from text, nothing else in it; false otherwise.
bool whole_number(const std::string& text, int& value) {
    const double x = convertString(text);
    if (!std::isfinite(x) || x != std::floor(x) || std::abs(x) > 1e9) return false;
    value = static_cast<int>(x);
    return true;
}

std::vector<std::string> cut(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(delimiter, start);
        pieces.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return pieces;
        start = at + 1;
    }
}

std::string format(const char* spec, double x) {
    char text[64];
    std::snprintf(text, sizeof text, spec, x);
    return text;
}

}  // namespace

bool parse_sweep_range(const std::string& text, SweepPlan& plan, std::string& error) {
    const std::vector<std::string> pieces = cut(text, ':');
    const auto refuse = [&](const std::string& why) {
        error = "the sweep '" + text + "' " + why;
        return false;
    };
    if (pieces.size() != 3) return refuse("is not FROM:TO:POINTS");
    const double from = convertString(pieces[0]), to = convertString(pieces[1]);
    if (!std::isfinite(from) || !std::isfinite(to)) {
        const std::string range = number_range_fault(pieces[std::isfinite(from) ? 1 : 0]);
        return refuse(range.empty() ? "has a bound that is not a number"
                                    : "has a bound that " + range);
    }
    int points = 0;
    if (!whole_number(pieces[2], points) || points < 1 || points > largest_sweep_points)
        return refuse("needs a whole number of points from 1 to " +
                      std::to_string(largest_sweep_points));
    if (points == 1 && from != to) return refuse("has one point, so FROM and TO must be equal");
    plan.from = from;
    plan.to = to;
    plan.points = points;
    return true;
}

bool parse_shard(const std::string& text, SweepPlan& plan, std::string& error) {
    const std::vector<std::string> pieces = cut(text, '/');
    int index = 0, count = 0;
    if (pieces.size() != 2 || !whole_number(pieces[0], index) || !whole_number(pieces[1], count) ||
        count < 1 || index < 1 || index > count) {
        error = "the shard '" + text + "' is not I/N with whole numbers 1 <= I <= N";
        return false;
    }
    plan.shard_index = index;
    plan.shard_count = count;
    return true;
}

double sweep_parameter(const SweepPlan& plan, int index) {
    if (index >= plan.points) return plan.to;
    return plan.from + (plan.to - plan.from) * (index - 1) / (plan.points - 1);
}

bool in_shard(const SweepPlan& plan, int index) {
    return (index - plan.shard_index) % plan.shard_count == 0;
}

std::string sweep_parameter_text(double x) {
    return format("%.10g", x);
}

std::string sweep_table_header() {
    return std::string(table_columns) + "\n";
}

namespace {

std::string optional_bits(const std::optional<double>& bits) {
    return bits ? format("%.10f", *bits) : "";
}

}  // namespace

std::string sweep_table_row(const SweepRow& row) {
    return sweep_parameter_text(row.parameter) + "," +
           optional_bits(row.mutual_information) + "," +
           std::to_string(row.seed) + "," + std::to_string(row.starts) + "," +
           std::to_string(row.agreeing_starts) + "," + std::to_string(row.iterations) + "," +
           row.outcome + "," + optional_bits(row.measurement_bound) + "," +
           optional_bits(row.holevo_chi) + "\n";
}

std::string sweep_json_row(const SweepRow& row) {
    nlohmann::json out;
    out["parameter"] = json_number(row.parameter);
    out["mutual_information"] =
        row.mutual_information ? json_number(*row.mutual_information) : nlohmann::json(nullptr);
    out["seed"] = row.seed;
    out["starts"] = row.starts;
    out["agreeing_starts"] = row.agreeing_starts;
    out["iterations"] = row.iterations;
    out["outcome"] = row.outcome;
    out["measurement_bound"] =
        row.measurement_bound ? json_number(*row.measurement_bound) : nlohmann::json(nullptr);
    out["holevo_chi"] = row.holevo_chi ? json_number(*row.holevo_chi) : nlohmann::json(nullptr);
    return out.dump() + "\n";
}

bool parse_sweep_table(const std::string& text, std::vector<SweepRow>& rows, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    std::vector<SweepRow> read;
    std::size_t columns = 9;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (number == 1) {
            if (line != table_columns && line != seven_columns) {
                error = "line 1 is not the header " + std::string(table_columns);
                return false;
            }
            if (line == seven_columns) columns = 7;
            continue;
        }
        if (line.empty()) continue;
        const std::vector<std::string> fields = cut(line, ',');
        SweepRow row;
        row.parameter = fields.empty() ? NAN : convertString(fields[0]);
        const double bits = fields.size() > 1 ? convertString(fields[1]) : NAN;
        // Optional numbers: an empty field or a finite number.
        const auto optional_number = [&](std::size_t i, std::optional<double>& value) {
            if (fields.size() <= i || fields[i].empty()) return true;
            const double x = convertString(fields[i]);
            if (std::isfinite(x)) value = x;
            return std::isfinite(x);
        };
        bool ok = fields.size() == columns && std::isfinite(row.parameter) &&
                  (fields[1].empty() || std::isfinite(bits)) &&
                  optional_number(7, row.measurement_bound) && optional_number(8, row.holevo_chi);
        ok = ok && whole_number(fields[2], row.seed) && whole_number(fields[3], row.starts) &&
             whole_number(fields[4], row.agreeing_starts) &&
             whole_number(fields[5], row.iterations);
        if (!ok) {
            error = "line " + std::to_string(number) + " is not a row of " +
                    (columns == 7 ? "seven" : "nine") + " fields: " + line;
            return false;
        }
        if (!fields[1].empty()) row.mutual_information = bits;
        row.outcome = fields[6];
        read.push_back(row);
    }
    if (number == 0) {
        error = "it is empty, not a sweep table";
        return false;
    }
    rows = std::move(read);
    return true;
}

namespace {

StandardChannelSpec spec_at(const SweepSettings& settings, double parameter) {
    StandardChannelSpec spec = settings.channel;
    if (spec.parameters.empty()) spec.parameters.push_back(parameter);
    spec.parameters[0] = parameter;
    return spec;
}

}  // namespace

bool check_sweep(const SweepSettings& settings, std::string& error) {
    const HeldMatrices& held = settings.held;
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

std::vector<SweepRow> run_sweep(const SweepSettings& settings, const SweepProgress& progress,
                                const std::function<void(const SweepRow&)>& on_row,
                                const std::function<bool()>& stop_requested) {
    std::vector<int> indices;
    for (int i = 1; i <= settings.plan.points; ++i)
        if (in_shard(settings.plan, i)) indices.push_back(i);

    std::vector<SweepRow> rows;
    for (std::size_t n = 0; n < indices.size(); ++n) {
        const double x = sweep_parameter(settings.plan, indices[n]);
        if (progress) progress(static_cast<int>(n + 1), static_cast<int>(indices.size()), x);
        ChannelFile channel;
        std::string error;
        make_standard_channel(spec_at(settings, x), settings.uses, settings.states,
                              settings.outcomes, channel, error);
        MutInf problem(channel.D, channel.N, channel.J, channel.K, channel.M, channel.C);
        apply_channel_file(problem, channel);
        problem.tolerance = settings.tolerance;
        problem.DG_percentage = settings.dg_percentage;

        RunOptions options;
        options.seed = settings.seed;
        options.starts = settings.starts;
        options.threads = settings.threads;
        options.write_report = false;
        options.keep_report_text = false;
        options.tolerance = settings.tolerance;
        options.stop_requested = stop_requested;
        options.observer = [&stop_requested](int, int, double) {
            return !(stop_requested && stop_requested());
        };
        options.start_observer = [&stop_requested](int, int, int, double) {
            return !(stop_requested && stop_requested());
        };
        const RunSummary summary = run_search(problem, options, settings.held);

        SweepRow row;
        row.parameter = x;
        if (summary.has_result()) row.mutual_information = summary.mutual_information;
        row.seed = summary.seed;
        row.starts = summary.starts;
        row.agreeing_starts = summary.agreeing_starts;
        row.iterations = summary.iterations;
        row.outcome = outcome_name(summary.outcome);
        if (summary.has_result() && !std::isnan(summary.measurement_bound)) {
            row.measurement_bound = summary.measurement_bound;
            row.holevo_chi = summary.holevo_chi;
        }
        rows.push_back(row);
        if (on_row) on_row(row);
        if (summary.outcome == RunOutcome::stopped) break;
    }
    return rows;
}
