/*
 * Turns the sweep and shard words of the command line into a SweepPlan. Each parser cuts its text
 * and reads the numbers. A count that cannot be read is set to 0, so the plan's own fault checks
 * word the refusal. The caller's plan changes only on success.
 */
#include "cli/sweep_grammar.h"

#include <cmath>
#include <vector>

#include "io/channel_file.h"
#include "io/sweep_table.h"

bool parse_sweep_range(const std::string& text, SweepPlan& plan, std::string& error) {
    const std::vector<std::string> pieces = cut_text(text, ':');
    const auto refuse = [&](const std::string& why) {
        error = "the sweep '" + text + "' " + why;
        return false;
    };
    if (pieces.size() != 3) return refuse("is not FROM:TO:POINTS");
    // Works on a copy, so a refused range leaves the caller's plan as it was.
    SweepPlan read = plan;
    read.from = convertString(pieces[0]);
    read.to = convertString(pieces[1]);
    if (!std::isfinite(read.from) || !std::isfinite(read.to)) {
        // When a bound is not finite, the piece to test is the first one that is not: to when from
        // is finite, else from. An empty answer leaves the judgement to sweep_range_fault.
        const std::string range = number_range_fault(pieces[std::isfinite(read.from) ? 1 : 0]);
        if (!range.empty()) return refuse("has a bound that " + range);
    }
    // A count that is not a whole number is one the plan refuses.
    if (!read_whole_number(pieces[2], read.points)) read.points = 0;
    if (const std::string fault = sweep_range_fault(read); !fault.empty()) return refuse(fault);
    plan = read;
    return true;
}

bool parse_shard(const std::string& text, SweepPlan& plan, std::string& error) {
    const std::vector<std::string> pieces = cut_text(text, '/');
    int index = 0, count = 0;
    // Text that is not two whole numbers is a shard the plan refuses.
    if (pieces.size() != 2 || !read_whole_number(pieces[0], index) ||
        !read_whole_number(pieces[1], count))
        index = count = 0;
    if (const std::string fault = sweep_shard_fault(index, count); !fault.empty()) {
        error = "the shard '" + text + "' " + fault;
        return false;
    }
    plan.shard_index = index;
    plan.shard_count = count;
    return true;
}
