/*
 * Writes a SweepRow as a CSV line or a JSON line, and reads CSV tables back into rows. Both
 * writers and the reader take their columns from the one list that sweep_row_fields returns. The
 * header is built from that list for an empty row, so the names and order of the header always
 * match the rows. parse_sweep_table also accepts the older seven- and nine-column headers, and
 * checks each row against the column count its header set.
 */
#include "io/sweep_table.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "io/channel_file.h"
#include "io/json_output.h"

namespace {

// The headers of tables written before the checks' columns, still read: a table's columns are
// the first n of today's.
constexpr const char* seven_columns =
    "parameter,mutual_information,seed,starts,agreeing_starts,iterations,outcome";
constexpr const char* nine_columns =
    "parameter,mutual_information,seed,starts,agreeing_starts,iterations,outcome,"
    "measurement_bound,holevo_chi";

std::string format(const char* spec, double x) {
    char text[64];
    std::snprintf(text, sizeof text, spec, x);
    return text;
}

// A word field is written as it is and a missing number as an empty field. Parameters keep ten
// significant digits and bits ten decimals (0.5 becomes "0.5000000000"). Counts are cast to long
// long so that no decimal point appears.
std::string field_text(const SweepField& field) {
    using Kind = SweepField::Kind;
    if (field.kind == Kind::word) return field.word;
    if (!field.number) return "";
    if (field.kind == Kind::parameter) return sweep_parameter_text(*field.number);
    if (field.kind == Kind::bits) return format("%.10f", *field.number);
    return std::to_string(static_cast<long long>(*field.number));
}

// Uses the fields of a default row only for their names, so the header always matches what
// sweep_table_row writes.
std::string table_columns(bool holevo_capacity = false) {
    std::string header;
    for (const SweepField& field : sweep_row_fields(SweepRow{}, holevo_capacity))
        header += (header.empty() ? "" : ",") + std::string(field.name);
    return header;
}

}  // namespace

// At the last piece find returns npos, and substr with npos - start takes the rest. So "a,,b"
// gives "a", "", "b", and an empty text gives one empty piece.
std::vector<std::string> cut_text(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(delimiter, start);
        pieces.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return pieces;
        start = at + 1;
    }
}

// Rejects not-a-number, fractions and magnitudes over 1e9, which keeps the cast within the range
// of int.
bool read_whole_number(const std::string& text, int& value) {
    const double x = convertString(text);
    if (!std::isfinite(x) || x != std::floor(x) || std::abs(x) > 1e9) return false;
    value = static_cast<int>(x);
    return true;
}

std::vector<SweepField> sweep_row_fields(const SweepRow& row, bool holevo_capacity) {
    using Kind = SweepField::Kind;
    std::vector<SweepField> fields{{"parameter", Kind::parameter, row.parameter, ""},
                                   {"mutual_information", Kind::bits, row.mutual_information, ""},
                                   {"seed", Kind::count, row.seed, ""},
                                   {"starts", Kind::count, row.starts, ""},
                                   {"agreeing_starts", Kind::count, row.agreeing_starts, ""},
                                   {"iterations", Kind::count, row.iterations, ""},
                                   {"outcome", Kind::word, std::nullopt, row.outcome},
                                   {"measurement_bound", Kind::bits, row.measurement_bound, ""},
                                   {"holevo_chi", Kind::bits, row.holevo_chi, ""},
                                   {"capacity_bound", Kind::bits, row.capacity_bound, ""}};
    // The Holevo column is appended last, so a table without it differs only by its missing final
    // column.
    if (holevo_capacity) fields.push_back({"holevo_capacity", Kind::bits, row.holevo_capacity, ""});
    return fields;
}

std::string sweep_parameter_text(double x) {
    return format("%.10g", x);
}

std::string sweep_table_header(bool holevo_capacity) {
    return table_columns(holevo_capacity) + "\n";
}

std::string sweep_table_row(const SweepRow& row, bool holevo_capacity) {
    std::string line;
    bool first = true;
    for (const SweepField& field : sweep_row_fields(row, holevo_capacity)) {
        line += (first ? "" : ",") + field_text(field);
        first = false;
    }
    return line + "\n";
}

std::string sweep_json_row(const SweepRow& row, bool holevo_capacity) {
    nlohmann::json out;
    for (const SweepField& field : sweep_row_fields(row, holevo_capacity)) {
        if (field.kind == SweepField::Kind::word)
            out[field.name] = field.word;
        else if (!field.number)
            out[field.name] = nullptr;
        else if (field.kind == SweepField::Kind::count)
            out[field.name] = static_cast<long long>(*field.number);
        else
            out[field.name] = json_number(*field.number);
    }
    return out.dump() + "\n";
}

bool parse_sweep_table(const std::string& text, std::vector<SweepRow>& rows, std::string& error,
                       bool* holevo_capacity) {
    const std::string columns_header = table_columns();
    const std::string holevo_header = table_columns(true);
    std::istringstream in(text);
    std::string line;
    int number = 0;
    std::vector<SweepRow> read;
    std::size_t columns = sweep_row_fields(SweepRow{}).size();
    const std::size_t columns_with_capacity = sweep_row_fields(SweepRow{}, true).size();
    while (std::getline(in, line)) {
        ++number;
        // Drops a trailing carriage return, so tables with CRLF line ends parse too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (number == 1) {
            if (line == seven_columns)
                columns = 7;
            else if (line == nine_columns)
                columns = 9;
            else if (line == holevo_header)
                columns = columns_with_capacity;
            else if (line != columns_header) {
                error = "line 1 is not the header " + columns_header;
                return false;
            }
            continue;
        }
        // Blank lines after the header are skipped.
        if (line.empty()) continue;
        const std::vector<std::string> fields = cut_text(line, ',');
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
        // The width test comes first in the && chain. Since columns is at least 7, fields[1]
        // through fields[6] exist before anything indexes them.
        bool ok = fields.size() == columns && std::isfinite(row.parameter) &&
                  (fields[1].empty() || std::isfinite(bits)) &&
                  optional_number(7, row.measurement_bound) && optional_number(8, row.holevo_chi) &&
                  optional_number(9, row.capacity_bound) &&
                  optional_number(10, row.holevo_capacity);
        ok = ok && read_whole_number(fields[2], row.seed) &&
             read_whole_number(fields[3], row.starts) &&
             read_whole_number(fields[4], row.agreeing_starts) &&
             read_whole_number(fields[5], row.iterations);
        if (!ok) {
            // Names the width the header chose: 7, 9, 10 or otherwise 11.
            error = "line " + std::to_string(number) + " is not a row of " +
                    (columns == 7    ? "seven"
                     : columns == 9  ? "nine"
                     : columns == 10 ? "ten"
                                     : "eleven") +
                    " fields: " + line;
            return false;
        }
        // An empty mutual-information field leaves the optional empty, as sweep_table_row writes
        // it for a run with no valid point.
        if (!fields[1].empty()) row.mutual_information = bits;
        row.outcome = fields[6];
        read.push_back(row);
    }
    // This is reached only by a text with no line at all. A header alone succeeds with zero rows.
    if (number == 0) {
        error = "it is empty, not a sweep table";
        return false;
    }
    // rows is replaced only on success, so on any error the caller's rows stay as they were.
    rows = std::move(read);
    if (holevo_capacity) *holevo_capacity = columns == columns_with_capacity;
    return true;
}
