#pragma once

#include <string>

#include "model/held_check.h"
#include "model/mut_inf.h"
#include "optimiser/classic/run_options.h"
#include "optimiser/classic/run_summary.h"
#include "optimiser/search_request.h"
#include "optimiser/search_result.h"

// The search for the maximal accessible information: one request in (prepare, in
// optimiser/search_request.h, checks it), one result out.
//
// Independent starts of one local ascent (optimiser/ascent.h), on the request's threads, until
// enough of them agree on the best value (starts = 0) or that many starts ran. With nothing
// held, starts = 1 is the classic single search, calcMutualInformation, exactly.
//
// A held side: held states give the accessible information of that ensemble (only the
// measurement is searched), held outcomes the informational power of that measurement through
// the channel (only the states and priors are searched), both the mutual information of the
// pair, evaluated once. The held counts replace the request's J or K (a warning says so when
// they differ). Held matrices come back unchanged in the result and the report (whose
// "initial" and "optimised" blocks of the held side are both the held matrices), unless they
// had to be made exact (a warning says so).
//
// The tolerance is the accuracy of the value in bits: starts within it of the best agree, and
// a start has converged when two iterations in a row gain less than 1e-4 of it (for the classic
// single search, the relative tolerance of its convergence test).
SearchResult search(const PreparedSearch& prepared);

// Whether the search is one of the smallest (J K N^2 up to 256 and N up to 4: a qubit or a
// qutrit used once, a qubit used twice with up to four states and outcomes), run on one thread
// with at most the automatic count's starts: it ends within some tens of milliseconds, less
// than a front end's own loop takes to look at it, so that a front end may run it in place of
// a thread of its own.
bool brief_search(const PreparedSearch& prepared);

// Writes the run report of a result to `path`, whole or not at all, and records in the result
// where it went or why it could not (the message then says so too). A result without a point
// has no report.
void write_search_report(SearchResult& result, const std::string& path);
// The report's text, as write_search_report would write it.
std::string search_report_text(const SearchResult& result);

// The point of a result into a problem, for the window's grids: J states and K outcomes (the
// stores sized to them), MI and prob_table. Nothing else of the problem changes.
void take_result(MutInf& problem, const SearchResult& result);

// ---- the former face, for the tests of the search that predate the request ----

// Runs the problem's channel and settings (its tolerance for the classic single search, the
// options' otherwise), leaves the point found in the problem (states, POVM outcomes, MI,
// prob_table) and writes or keeps the report as the options say. Front ends build a
// SearchRequest instead.
RunSummary run_search(MutInf& problem, const RunOptions& options = {},
                      const HeldMatrices& held = {});

inline RunSummary run_held_search(MutInf& problem, const HeldMatrices& held,
                                  const RunOptions& options = {}) {
    return run_search(problem, options, held);
}
