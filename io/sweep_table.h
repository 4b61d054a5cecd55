#pragma once

#include <optional>
#include <string>
#include <vector>

// A sweep's table: one row per point, written as CSV, as JSON lines and as Python dicts from
// the one list of its fields, and read back (the shards of a sweep are joined from their
// tables).

// One row of the sweep table.
struct SweepRow {
    double parameter = 0;
    std::optional<double> mutual_information;  // bits; empty when the run found no valid point
    int seed = 0;
    int starts = 0;
    int agreeing_starts = 0;
    int iterations = 0;
    std::string outcome;  // as outcome_name gives it
    // The checks beside the result (bits): the bound of its measurement on every ensemble, the
    // Holevo quantity of its ensemble and the capacity bound at its average output; empty
    // without a result or for the classic search (the capacity bound also with held states).
    std::optional<double> measurement_bound, holevo_chi, capacity_bound;
    // The Holevo capacity of the point's channel (bits), in a last column when the sweep asked.
    std::optional<double> holevo_capacity;
};

// One field of a row, in the order of the table's columns.
struct SweepField {
    enum class Kind {
        parameter,  // a number with ten significant digits
        bits,       // a number with ten decimals, or missing (an empty field, JSON null)
        count,      // a whole number
        word        // text
    };
    const char* name;
    Kind kind;
    std::optional<double> number;  // parameter, bits and count
    std::string word;
};
// The fields of a row: the one place a column is added. With holevo_capacity, the column of
// the Holevo capacity comes last.
std::vector<SweepField> sweep_row_fields(const SweepRow& row, bool holevo_capacity = false);

// A parameter as the table writes it (ten significant digits).
std::string sweep_parameter_text(double x);

// The column names, comma separated, and a line end.
std::string sweep_table_header(bool holevo_capacity = false);
// One line of the table; a missing value is an empty field.
std::string sweep_table_row(const SweepRow& row, bool holevo_capacity = false);
// The row as one line of JSON (an object with the table's column names as keys, the missing
// value as null) and a line end.
std::string sweep_json_row(const SweepRow& row, bool holevo_capacity = false);
// The rows of a table that sweep_table_header and sweep_table_row wrote (with or without the
// Holevo capacity's column: *holevo_capacity says which), or of one written before the later
// columns: the seven before measurement_bound and holevo_chi, the nine before capacity_bound.
// False with one sentence naming the line in error when the text is not such a table.
bool parse_sweep_table(const std::string& text, std::vector<SweepRow>& rows, std::string& error,
                       bool* holevo_capacity = nullptr);

// Text cut at every `delimiter` (n delimiters give n + 1 pieces).
std::vector<std::string> cut_text(const std::string& text, char delimiter);
// A whole number from text, nothing else in it, of at most 1e9 in size; false otherwise.
bool read_whole_number(const std::string& text, int& value);
