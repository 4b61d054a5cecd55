#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/channel_problem.h"
#include "model/held_check.h"
#include "model/mut_inf.h"
#include "optimiser/run_settings.h"

// How a front end asks for a search: one value, checked once by prepare() (every setting, the
// sizes, the channel and the held sides), then run by search() (optimiser/search.h).

// Called with the progress of every start, one call at a time: the start (from 1), the attempt
// (the classic single search's; 1 otherwise), the iteration and the value in bits. Return false
// to end every start at its best point so far.
using ProgressCallback = std::function<bool(int start, int attempt, int iteration, double bits)>;
// Asked before every evaluation, from the starts' threads: true ends every start at its best
// point within one evaluation. Must be cheap and thread-safe (an atomic flag, a signal's flag).
using StopFlag = std::function<bool()>;

struct SearchRequest {
    // The sizes and the single-use Kraus operators (D_out x D); J and K as asked (a held side's
    // count replaces its size; searched outcomes are at least N_out, the outputs' dimension).
    ChannelProblem channel;
    HeldMatrices held;
    // The tolerance (bits) and the plain-gradient percentage; report_name is the front ends'.
    RunSettings settings;
    std::optional<int> seed;    // the clock when empty
    int starts = 0;             // 0: until enough starts agree; 1 without a held side: classic
    int threads = 0;            // 0: every core (one for a small problem)
    ProgressCallback progress;  // optional
    StopFlag stop;              // optional

    // The question: the largest mutual information (with the held sides), or the Holevo
    // capacity of the channel used C times (states only: nothing held, K unused, J pure states
    // of the ensemble, starts = 0 until the bounds meet or the most ascents).
    enum class Question { accessible_information, holevo_capacity };
    Question question = Question::accessible_information;
    // Whether the user gave J and K. A size not given follows the held side: held states are
    // measured with min(N_out^2, 64) outcomes (an optimal measurement may need N_out^2), a held
    // measurement of K outcomes is fed K states; the Holevo capacity's ensemble has
    // min(N, N_out)^2 states, at most 64.
    bool states_given = true, outcomes_given = true;
};

// The settings' ranges, the one place they are written down.
inline constexpr int most_starts = 1000;
inline constexpr int most_threads = 1024;

// The threads a search runs its starts on at most: those asked for (0: one a core), never more
// than the cores, since more would run no faster and each one needs memory for its stack and
// for the thread-local data of every library in the process.
int threads_at_once(int requested);
// Whether what is left of the address space (under ulimit -v) holds one more thread.
bool another_thread_fits();

// Why a request cannot be run. Front ends tell refusals apart by this code, never by the words
// of the sentence.
enum class RefusalCode {
    tolerance,                  // not a finite number from 0 up
    plain_gradient_percentage,  // not 0 to 100
    starts,                     // not 0 to most_starts
    threads,                    // not 0 to most_threads
    sizes,                      // a size outside 1 to MutInf::largest_size, too many Kraus,
                                // or more memory than run_memory_limit()
    channel,                    // not finite, N != D^C, or not trace preserving
    held_states,                // held states that are not a state ensemble of dimension N
    held_outcomes,              // held outcomes that are not a POVM of dimension N_out
    question                    // a setting the question has no use for (or the classic
                                // single search of a channel that is not square)
};

struct Refusal {
    RefusalCode code;
    std::string sentence;  // one sentence naming the setting or the fault, ending with "."
};

// A request that passed every check, with what the checks derived: the run's sizes, the held
// sides made exact, the Kraus operators made exactly trace preserving where they were so only
// approximately, the sentences about the input that go with the result, and the seed.
struct PreparedSearch {
    SearchRequest request;
    MutInf problem;          // J, K of the run; its settings and channel; for the classic search
    ChannelProblem channel;  // J, K of the run; the Kraus operators the search uses
    HeldMatrices held;       // made exact
    std::vector<std::string> warnings;
    int seed = 0;
    bool classic = false;  // starts = 1 with nothing held: the classic single search
};

// Either a prepared search or the reason it cannot run.
struct Prepared {
    std::optional<PreparedSearch> search;
    std::optional<Refusal> refusal;
    bool ok() const { return search.has_value(); }
};

// The most memory a run may use: 4 GB, or half the physical memory where that is less. A
// request whose estimate is above it is refused by prepare() (RefusalCode::sizes) before
// anything is allocated. The classic single search (starts = 1) is the one that reaches it: it
// keeps the M^C composite Kraus operators of N x N (6 Kraus operators of a qubit used 6 times,
// about 13 GB).
inline constexpr double most_run_memory = 4e9;  // bytes
double run_memory_limit();
// The memory (bytes) the run of a request with these sizes (J and K of the run) may take at
// its peak: the classic search's composite Kraus operators, or the default search's channel
// and its starts running at once.
double estimated_run_memory(const SearchRequest& request, const ChannelProblem& sizes);
// The refusal of a request whose estimate is above the limit, with both in its sentence.
std::optional<Refusal> memory_refusal(const SearchRequest& request, const ChannelProblem& sizes);

// The checks of the request's settings alone (the tolerance, the plain-gradient percentage,
// the starts and the threads): what a sweep checks before its first point.
std::optional<Refusal> settings_refusal(const SearchRequest& request);

// Every check of a request, once, in the order the sentences name them: the settings, the
// sizes, the channel, the held sides.
Prepared prepare(const SearchRequest& request);

// The channel of a problem as a request holds it: its sizes as they are (K not raised to N) and
// the single-use Kraus operators Cap[0].
ChannelProblem requested_channel(const MutInf& problem);

// A request for the Kraus operators of one use (D_out x D each, D_out their rows) used C times
// in parallel, with J = N = D^C, K = N_out = D_out^C and the other settings at their defaults.
SearchRequest request_for(const ComplexMatrix3D& kraus, int C = 1);

// The size of the searched side where the user gave none, next to a held side or for the
// Holevo capacity: min(N^2, 64).
int full_size(int N);
