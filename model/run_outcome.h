#pragma once

#include "model/mut_inf.h"

// How a run ended, as the JSON object and the sweep table name it: "converged", "stopped",
// "no_valid_point" or "invalid_channel".
const char* outcome_name(RunOutcome outcome);
