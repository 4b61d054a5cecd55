#pragma once

// How a run ended.
enum class RunOutcome {
    converged,       // the relative gain fell below the tolerance
    stopped,         // the observer asked to stop; the accepted point is the result
    no_valid_point,  // every attempt failed (not-a-number, negative, or too many iterations)
    invalid_channel  // the sizes or the channel cannot be run (check_channel); nothing ran
};

// How a run ended, as the JSON object and the sweep table name it: "converged", "stopped",
// "no_valid_point" or "invalid_channel".
const char* outcome_name(RunOutcome outcome);
