// Every check of a search request, once: the settings, the sizes, the channel and the held
// sides; then what the run needs of them (its sizes, held sides made exact, the channel made
// exactly trace preserving) and the sentences that go with its result.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "io/report.h"
#include "io/settings_text.h"
#include "model/channel_check.h"
#include "optimiser/multistart.h"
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
    const std::size_t count = matrices->size();
    return count >= 1 && count <= static_cast<std::size_t>(MutInf::largest_size)
               ? static_cast<int>(count)
               : otherwise;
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

// Bytes of a number of entries of a type.
double bytes_of(double entries, double entry_bytes) {
    return entries * entry_bytes;
}

// The non-zero entries of the single-use Kraus operators together: the composite operators of
// C uses have this number to the power C of them.
double kraus_entries(const ChannelProblem& c) {
    double entries = 0;
    for (const ComplexMatrix& kraus : c.kraus)
        for (const auto& row : kraus)
            for (const Complex& entry : row) entries += entry != Complex(0.0);
    return entries;
}

// The classic single search's memory: the M^C composite Kraus operators built N x N, the
// last of them and the M^(C-1) before them at once, then kept as lists of their non-zero
// entries twice (by row and by column, 24 bytes an entry, N lists of each per operator); and
// its points and gradient operators.
double classic_memory(const ChannelProblem& c) {
    const double N2 = 1.0 * c.N * c.N;
    const double composite = std::pow(c.M, c.C);
    const double before = c.C > 1 ? std::pow(c.M, c.C - 1) : 0;
    const double entries = std::min(std::pow(kraus_entries(c), c.C), composite * N2);
    return bytes_of(N2 * (composite + before), sizeof(Complex)) +
           bytes_of(2 * entries, sizeof(MutInf::KrausEntry)) +
           bytes_of(2 * composite * c.N, sizeof(std::vector<MutInf::KrausEntry>)) +
           bytes_of(N2 * (4.0 * c.J + 2.0 * c.K), sizeof(Complex));
}

// The default search's memory: the channel's passes on N^2 Hermitian coordinates, one per use
// moving up to D^2 coordinates into each (N^2 D^2 moves), built through lists of complex and
// real moves and a sort (about 150 bytes a move at the peak of one pass) and kept forward and
// adjoint (24 bytes); and for each start running at once its objective's dozen matrices of N^2
// coordinates by J or K and its parameters' history.
// A channel between spaces of different dimension counts the larger of each pair.
double default_memory(const ChannelProblem& c, int concurrent) {
    const double N = std::max(c.N, c.output_N()), D = std::max(c.D, c.output_D());
    const double N2 = N * N;
    const double moves = N2 * std::min(N2, D * D);
    const double channel = bytes_of(moves, 150) + bytes_of(c.C * moves, 24);
    const double parameters = 2.0 * N * (c.J + c.K);
    const double start =
        bytes_of(12 * N2 * std::max(c.J, c.K), sizeof(double)) + bytes_of(40 * parameters, 8);
    return channel + concurrent * start;
}

bool is_classic(const SearchRequest& request) {
    return request.starts == 1 && !request.held.any() &&
           request.question == SearchRequest::Question::accessible_information;
}

// The starts a request may run at once.
int concurrent_starts(const SearchRequest& request) {
    const int starts = request.starts > 0 ? request.starts : SearchPlan{}.max_starts;
    return std::max(1, std::min(starts, threads_at_once(request.threads)));
}

std::string gigabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    return text;
}

}  // namespace

double run_memory_limit() {
    double limit = most_run_memory;
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGE_SIZE)
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page > 0) limit = std::min(limit, 0.5 * pages * page);
#endif
    return limit;
}

double estimated_run_memory(const SearchRequest& request, const ChannelProblem& sizes) {
    return is_classic(request) ? classic_memory(sizes)
                               : default_memory(sizes, concurrent_starts(request));
}

std::optional<Refusal> memory_refusal(const SearchRequest& request, const ChannelProblem& sizes) {
    const double memory = estimated_run_memory(request, sizes);
    const double limit = run_memory_limit();
    if (memory <= limit) return std::nullopt;
    const std::string what = is_classic(request)
                                 ? " (the classic single search keeps the " +
                                       std::to_string(sizes.M) + "^" + std::to_string(sizes.C) +
                                       " composite Kraus operators of the channel used C times)"
                                 : "";
    return Refusal{RefusalCode::sizes, "The run would need about " + gigabytes(memory) +
                                           " of memory" + what + ", more than the " +
                                           gigabytes(limit) + " a run may use."};
}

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
    // The Kraus operators' shapes before the sizes, which a front end may have taken from them.
    for (std::size_t m = 0; m < asked.kraus.size(); ++m) {
        const int rows = static_cast<int>(asked.kraus[m].size());
        const int columns = static_cast<int>(asked.kraus[m].cols());
        const std::string shape = "Kraus operator " + std::to_string(m + 1) + " is " +
                                  std::to_string(rows) + " x " + std::to_string(columns);
        if (rows < 1 || columns < 1)
            return refuse(RefusalCode::sizes,
                          shape + ": a Kraus operator has at least one row and one column.");
        if (rows != asked.output_D() || columns != asked.D)
            return refuse(RefusalCode::sizes,
                          shape + (asked.rectangular() ? ", not D_out x D = " : ", not D x D = ") +
                              std::to_string(asked.output_D()) + " x " + std::to_string(asked.D) +
                              ".");
    }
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
        ChannelProblem run_sizes = asked;
        run_sizes.J = sized.J;
        run_sizes.K = std::max(sized.K, asked.output_N());
        if (std::optional<Refusal> fault = memory_refusal(request, run_sizes)) {
            prepared.refusal = std::move(fault);
            return prepared;
        }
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
    // A measurement of one outcome is the identity: it runs, and its value is 0 bits.
    if (search.held.outcomes && run_K == 1)
        search.warnings.push_back(
            "The POVM file holds a single outcome, the identity, which carries no information: "
            "the mutual information is 0 bits whatever the states.");
    else if (search.held.outcomes && request.outcomes_given && run_K != asked.K)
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

namespace {

// Under a limit on the address space (ulimit -v), the threads that fit in what is left of it.
// A thread takes its stack and, at its first allocation, an arena of the C library's allocator
// (64 MB of address space on 64-bit systems); one that then finds no memory for the
// thread-local data of a library in the process ends the whole process, which no code of ours
// can catch. Without a limit, as many as asked for.
int threads_the_address_space_allows() {
    constexpr int unlimited = most_threads;
    rlimit address_space{};
    if (getrlimit(RLIMIT_AS, &address_space) != 0 || address_space.rlim_cur == RLIM_INFINITY)
        return unlimited;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return unlimited;
    unsigned long pages = 0;
    const bool read = std::fscanf(statm, "%lu", &pages) == 1;
    std::fclose(statm);
    if (!read) return unlimited;
    const double used = static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
    constexpr double megabyte = 1024.0 * 1024;
    constexpr double default_stack = 8 * megabyte;   // glibc's, where the limit says none
    constexpr double arena = 64 * megabyte;          // the allocator's arena of a new thread
    constexpr double thread_margin = 16 * megabyte;  // its thread-local data and first blocks
    rlimit stack{};
    const double stack_bytes =
        getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
            ? static_cast<double>(stack.rlim_cur)
            : default_stack;
    const double per_thread = stack_bytes + arena + thread_margin;
    const double left = static_cast<double>(address_space.rlim_cur) - used;
    // The calling thread runs starts too: it needs no new stack.
    return 1 + static_cast<int>(std::clamp(left / per_thread - 1, 0.0, double(unlimited)));
}

}  // namespace

bool another_thread_fits() {
    return threads_the_address_space_allows() > 1;
}

int threads_at_once(int requested) {
    // Read once: the C library reads the count from a file of the kernel's each time, which
    // cost a tenth of a small search's time through Python.
    static const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int wanted = requested > 0 ? std::min(requested, cores) : cores;
    return std::max(1, std::min(wanted, threads_the_address_space_allows()));
}
