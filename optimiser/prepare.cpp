// Every check of a search request, once: the settings, the sizes, the channel and the held
// sides; then what the run needs of them (its sizes, held sides made exact, the channel made
// exactly trace preserving) and the sentences that go with its result.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <tuple>
#include <utility>

#include "io/report.h"
#include "io/settings_text.h"
#include "model/channel_check.h"
#include "optimiser/search_request.h"

std::optional<Refusal> settings_refusal(const SearchRequest& request) {
    const double tolerance = request.settings.tolerance;
    if (!std::isfinite(tolerance) || tolerance < 0)
        return Refusal{RefusalCode::tolerance, "The tolerance '" + setting_text(tolerance) +
                                                   "' is not a number from 0 up."};
    const auto whole = [](RefusalCode code, const char* name, int value, int highest) {
        return Refusal{code, std::string(name) + " must be a whole number from 0 to " +
                                 std::to_string(highest) + ", not " + std::to_string(value) + "."};
    };
    const int percentage = request.settings.DG_percentage;
    if (percentage < 0 || percentage > 100)
        return whole(RefusalCode::plain_gradient_percentage, "dg_percentage", percentage, 100);
    if (request.starts < 0 || request.starts > most_starts)
        return whole(RefusalCode::starts, "starts", request.starts, most_starts);
    if (request.threads < 0 || request.threads > most_threads)
        return whole(RefusalCode::threads, "threads", request.threads, most_threads);
    return std::nullopt;
}

namespace {

// A held side's count replaces the asked size; a count out of range is left to the held
// checks, which name it.
int count_of(const std::optional<ComplexMatrix3D>& matrices, int otherwise) {
    if (!matrices) return otherwise;
    const int count = static_cast<int>(matrices->size());
    return count >= 1 && count <= MutInf::largest_size ? count : otherwise;
}

std::string count_warning(const char* file, int held, const char* noun, const char* size,
                          int problem_size) {
    return std::string("The ") + file + " file holds " + counted(held, noun) + ", in place of " +
           size + " = " + std::to_string(problem_size) + ".";
}

// The request's channel as a problem of its own: sizes, settings and Kraus operators (every
// use the same). Only for sizes that passed the size check.
// A channel between spaces of different dimension leaves Cap at zero: its D_out x D operators
// do not fit it, and no classic routine runs on it (the report takes them from the channel).
MutInf problem_of(const SearchRequest& request, const ChannelProblem& c) {
    MutInf problem(c.D, c.N, c.J, c.K, c.M, c.C);
    for (int use = 0; use < c.C && !c.rectangular(); ++use)
        for (int m = 0; m < c.M && m < static_cast<int>(c.kraus.size()); ++m)
            for (int r = 0; r < c.D; ++r)
                for (int col = 0; col < c.D; ++col)
                    problem.Cap[use][m][r][col] = c.kraus[m][r][col];
    problem.tolerance = request.settings.tolerance;
    problem.DG_percentage = request.settings.DG_percentage;
    return problem;
}

// The held sides made exact (states of dimension N, outcomes of N_out), with a sentence for
// each that moved or was read from a report.
void make_held_exact(HeldMatrices& held, int N, int N_out, std::vector<std::string>& warnings) {
    for (const auto& [matrices, tolerances, what] :
         {std::tuple(&held.states, held.states_tolerances, "states"),
          std::tuple(&held.outcomes, held.outcomes_tolerances, "POVM outcomes")}) {
        if (!*matrices) continue;
        if (tolerances.sum != exact_held_input.sum)
            warnings.push_back(std::string("The held ") + what +
                               " were checked to the rounding of a run report's numbers (1e-4), "
                               "not to 1e-9.");
        const std::string repaired = matrices == &held.states
                                         ? make_states_exact(**matrices, N)
                                         : make_outcomes_exact(**matrices, N_out);
        if (!repaired.empty()) warnings.push_back(repaired);
    }
}

// The request's channel with the sizes the user did not give made what the question needs:
// min(N_out^2, 64) outcomes for held states, min(N, N_out)^2 (at most 64) states for the
// Holevo capacity, as many states as a held measurement has outcomes.
ChannelProblem with_default_sizes(const SearchRequest& request) {
    ChannelProblem sizes = request.channel;
    const HeldMatrices& held = request.held;
    if (request.question == SearchRequest::Question::holevo_capacity) {
        if (!request.states_given) sizes.J = full_size(std::min(sizes.N, sizes.output_N()));
        return sizes;
    }
    if (held.states && !held.outcomes && !request.outcomes_given)
        sizes.K = full_size(sizes.output_N());
    if (held.outcomes && !held.states && !request.states_given)
        sizes.J = count_of(held.outcomes, sizes.J);
    return sizes;
}

}  // namespace

int full_size(int N) {
    return N > 8 ? 64 : N * N;
}

ChannelProblem requested_channel(const MutInf& problem) {
    ChannelProblem channel = channel_problem(problem);
    channel.K = problem.K;
    return channel;
}

Prepared prepare(const SearchRequest& request) {
    Prepared prepared;
    const auto refuse = [&](RefusalCode code, std::string sentence) {
        prepared.refusal = Refusal{code, std::move(sentence)};
        return prepared;
    };
    if (std::optional<Refusal> fault = settings_refusal(request)) {
        prepared.refusal = std::move(fault);
        return prepared;
    }
    const HeldMatrices& held = request.held;
    const bool holevo = request.question == SearchRequest::Question::holevo_capacity;
    if (holevo && held.any())
        return refuse(RefusalCode::question,
                      "The Holevo capacity searches ensembles of states only: held states or "
                      "POVM outcomes have no use with it.");
    if (holevo && request.starts == 1)
        return refuse(RefusalCode::question,
                      "The Holevo capacity has no classic single search: starts must be 0 or "
                      "from 2, not 1.");
    const ChannelProblem asked = with_default_sizes(request);
    {
        // Sizes only: a problem of one dimension carries them to the size check.
        MutInf sized(1, 1, 1, 1, 1, 1);
        sized.D = asked.D, sized.N = asked.N, sized.M = asked.M, sized.C = asked.C;
        sized.J = count_of(held.states, asked.J);
        sized.K = count_of(held.outcomes, asked.K);
        if (std::string fault = problem_size_fault(sized); !fault.empty())
            return refuse(RefusalCode::sizes, fault);
        if (static_cast<int>(asked.kraus.size()) != asked.M)
            return refuse(RefusalCode::sizes,
                          "The channel has " +
                              counted(static_cast<int>(asked.kraus.size()), "Kraus operator") +
                              " where M = " + std::to_string(asked.M) + ".");
        if (asked.rectangular())
            for (const auto& [name, size] :
                 {std::pair("D_out", asked.output_D()), std::pair("N_out", asked.output_N())})
                if (size < 1 || size > MutInf::largest_size)
                    return refuse(
                        RefusalCode::sizes,
                        std::string("The size ") + name + " = " +
                            (size > MutInf::largest_size
                                 ? std::to_string(asked.output_D()) + "^" + std::to_string(asked.C)
                                 : std::to_string(size)) +
                            " is outside 1 to " + std::to_string(MutInf::largest_size) + ".");
    }
    if (asked.rectangular() && request.starts == 1 && !held.any())
        return refuse(RefusalCode::question,
                      "The classic single search works on square channels only: for a channel "
                      "from dimension " +
                          std::to_string(asked.D) + " to " + std::to_string(asked.output_D()) +
                          ", starts must be 0 or from 2, not 1.");
    MutInf problem = problem_of(request, asked);
    ChannelCheck check = asked.rectangular() ? check_channel(asked) : check_channel(problem);
    if (!check.refusal.empty()) return refuse(RefusalCode::channel, check.refusal);
    const int N = asked.N, N_out = asked.output_N();
    if (held.states)
        if (std::string fault = held_states_fault(*held.states, N, held.states_tolerances);
            !fault.empty())
            return refuse(RefusalCode::held_states, fault);
    if (held.outcomes)
        if (std::string fault =
                held_outcomes_fault(*held.outcomes, N_out, held.outcomes_tolerances);
            !fault.empty())
            return refuse(RefusalCode::held_outcomes, fault);

    PreparedSearch search{request, problem, asked, held, {}, 0, false};
    search.classic = request.starts == 1 && !held.any();
    search.seed = request.seed ? *request.seed : static_cast<int>(std::time(nullptr));
    if (search.classic) {  // the classic search makes its own sentences
        prepared.search = std::move(search);
        return prepared;
    }
    const bool approximately_trace_preserving = !check.warnings.empty();
    search.warnings = std::move(check.warnings);
    make_held_exact(search.held, N, N_out, search.warnings);
    const int run_J = search.held.states ? static_cast<int>(search.held.states->size()) : asked.J;
    const int run_K = search.held.outcomes ? static_cast<int>(search.held.outcomes->size())
                                           : std::max(asked.K, N_out);
    // A count the user never gave is not replaced: it followed the held side.
    if (search.held.states && request.states_given && run_J != asked.J)
        search.warnings.push_back(count_warning("states", run_J, "state", "J", asked.J));
    if (search.held.outcomes && request.outcomes_given && run_K != asked.K)
        search.warnings.push_back(count_warning("POVM", run_K, "outcome", "K", asked.K));
    search.problem.UpdaterhoDimension(run_J, N);
    search.problem.UpdatePOVMDimension(run_K, N);
    search.problem.K = run_K;  // held outcomes may be fewer than N: they need no rank-one form
    search.problem.fit_stores();
    search.channel.J = run_J;
    search.channel.K = run_K;
    if (approximately_trace_preserving) {
        search.channel.kraus = exactly_trace_preserving(search.channel.kraus, asked.D);
        search.warnings.push_back(
            "The search used the Kraus operators made exactly trace preserving, K_m S^-1/2 with "
            "S = sum K^dagger K.");
    }
    prepared.search = std::move(search);
    return prepared;
}

SearchRequest request_for(const ComplexMatrix3D& kraus, int C) {
    SearchRequest request;
    const int D = static_cast<int>(kraus.front().cols());
    const int D_out = static_cast<int>(kraus.front().size());
    request.channel.D = D;
    if (D_out != D) request.channel.D_out = D_out;
    request.channel.M = static_cast<int>(kraus.size());
    request.channel.C = C;
    request.channel.N = MutInf::cal_power(D, C);
    request.channel.J = request.channel.N;
    request.channel.K = request.channel.output_N();
    request.channel.kraus = kraus;
    return request;
}
