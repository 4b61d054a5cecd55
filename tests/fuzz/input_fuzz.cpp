// input_fuzz: feeds the readers of everything a user hands tarnel-cli (channel files, held
// files, sweep tables, standard-channel names, sweep ranges and shards, the plot helper's curve)
// with inputs mutated at random from small valid ones, and checks what must hold of each:
// no crash (run it in a sanitizer build to catch memory faults too), a sweep table and a curve
// read back as written, a standard channel checked exactly as it is made.
//
//     input_fuzz [INPUTS [SEED]]     INPUTS per reader (default 2000), SEED of the mutations
//
// Exit status 0 when every input passed, 1 with the first failing input on stderr.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cli/sweep_grammar.h"
#include "cli/sweep_plot.h"
#include "io/channel_file.h"
#include "io/held_file.h"
#include "io/matrix_list_file.h"
#include "io/standard_channels.h"
#include "optimiser/search.h"
#include "optimiser/sweep.h"

namespace {

// Fragments that reach the readers' corners: numbers at and beyond the ends of a double, sizes
// at and beyond the stores, the report's Greek letters, separators and line ends.
const std::vector<std::string> fragments = {
    "1e309", "-1e309", "1e-400",   "nan",      "inf",         "0x1p3",
    "65",    "64",     "0",        "-1",       "99999999999", "1e154",
    "1e200", "{",      "}",        ",",        "I",           "+",
    "-",     "=",      ":",        "/",        "\n",          "\r\n",
    " ",     "#",      "\xA6\xD1", "\xA6\xB0", "\xCF\x81",    "\xEF\xBB\xBF",
    "rho",   "Pi",     "Cap",      "e",        ".",           "\0"};

std::string mutate(const std::vector<std::string>& seeds, std::mt19937_64& random) {
    std::string text = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 6) {
            case 0:  // a byte changed
                if (!text.empty()) text[random() % text.size()] = static_cast<char>(random());
                break;
            case 1:  // a fragment put in
                text.insert(at, fragments[random() % fragments.size()]);
                break;
            case 2:  // a piece taken out
                text.erase(at, random() % 8);
                break;
            case 3: {  // a piece repeated
                const std::string piece = text.substr(at, random() % 16);
                for (int n = static_cast<int>(random() % 4); n >= 0; --n) text.insert(at, piece);
                break;
            }
            case 4: {  // spliced with another seed
                const std::string& other = seeds[random() % seeds.size()];
                text = text.substr(0, at) + other.substr(random() % (other.size() + 1));
                break;
            }
            default:  // a digit changed to another
                for (char& c : text)
                    if (c >= '0' && c <= '9' && random() % 4 == 0)
                        c = static_cast<char>('0' + random() % 10);
        }
    }
    return text;
}

struct Reader {
    const char* name;
    std::vector<std::string> seeds;
    // "" when the input passed, else what failed.
    std::function<std::string(const std::string&)> check;
};

std::string channel_reader(const std::string& text) {
    const ChannelReadResult read = parse_channel_text(text);
    if (!read.ok && read.error.empty()) return "refused without a sentence";
    if (read.ok && read.channel.kraus.size() != static_cast<std::size_t>(read.channel.M))
        return "accepted with a Kraus count other than M";
    return "";
}

std::string held_reader(const std::string& text) {
    for (const MatrixListKind kind : {MatrixListKind::states, MatrixListKind::outcomes}) {
        for (const int N : {1, 2, 3}) {
            const MatrixListReadResult read = parse_matrix_list_text(text, kind, N);
            if (!read.ok && read.error.empty()) return "refused without a sentence";
            if (!read.ok) continue;
            for (const ComplexMatrix& matrix : read.matrices)
                if (static_cast<int>(matrix.size()) < N) return "a matrix smaller than N";
            // The checks of held input must come to a verdict on anything the reader accepts.
            if (kind == MatrixListKind::states)
                held_states_fault(read.matrices, N);
            else
                held_outcomes_fault(read.matrices, N);
        }
    }
    return "";
}

std::string table_reader(const std::string& text) {
    std::vector<SweepRow> rows, again;
    std::string error;
    if (!parse_sweep_table(text, rows, error)) return error.empty() ? "refused silently" : "";
    std::string written = sweep_table_header();
    for (const SweepRow& row : rows) written += sweep_table_row(row);
    if (!parse_sweep_table(written, again, error)) return "a table written does not read back";
    if (again.size() != rows.size()) return "a table written reads back with other rows";
    return "";
}

std::string standard_channel_reader(const std::string& text) {
    // The text's last byte chooses the uses, so that sizes grow too.
    const int uses = text.empty() ? 1 : 1 + static_cast<unsigned char>(text.back()) % 8;
    StandardChannelSpec spec;
    std::string error, checked;
    if (!parse_standard_channel_spec(text, spec, error)) return "";
    const bool check = check_standard_channel(spec, uses, 0, 0, checked);
    ChannelFile channel;
    const bool made = make_standard_channel(spec, uses, 0, 0, channel, error);
    if (check != made) return "checked and made differ: " + (check ? error : checked);
    if (!check && checked != error) return "checked and made refuse differently";
    return "";
}

std::string sweep_range_reader(const std::string& text) {
    SweepPlan plan;
    std::string error;
    if (parse_sweep_range(text, plan, error) &&
        (plan.points < 1 || plan.points > largest_sweep_points || !std::isfinite(plan.from)))
        return "a sweep accepted outside its bounds";
    parse_shard(text, plan, error);
    return "";
}

std::string curve_reader(const std::string& text) {
    CurvePlot plot;
    std::string error;
    if (!read_curve_plot_text(text, plot, error)) return "";
    CurvePlot again;
    if (!read_curve_plot_text(curve_plot_text(plot), again, error) ||
        again.x.size() != plot.x.size())
        return "a curve written does not read back";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    const long inputs = argc > 1 ? std::atol(argv[1]) : 2000;
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const std::string identity = "D = 2\nN = 2\nJ = 2\nK = 2\nM = 1\nC = 1\nCap1={{1,0},{0,1}}\n";
    const std::string depolarising =
        "D = 2\nN = 4\nJ = 4\nK = 4\nM = 2\nC = 2\n"
        "Cap1={{0.9,0},{0,0.9}}\nCap2={{0,0.3-0.1I},{0.2+0.1I,0}}\n";
    CurvePlot curve;
    curve.x_label = "p";
    curve.x = {0, 0.5, 1};
    curve.y = {1, 0.3, 0};
    const std::vector<Reader> readers = {
        {"channel files", {identity, depolarising}, channel_reader},
        {"held files",
         {"rho1={{0.5,0},{0,0}}\nrho2={{0.25,0.25-0.1I},{0.25+0.1I,0.25}}\n",
          "Pi1={{1,0},{0,0}}\nPi2={{0,0},{0,1}}\n# remark\n",
          "\xA6\xD1"
          "1={{1,0},{0,0}}\n"},
         held_reader},
        {"sweep tables",
         {"parameter,mutual_information,seed,starts,agreeing_starts,iterations,outcome\n"
          "0,1.0000000000,4,4,4,18,converged\n0.5,,4,0,0,0,no_valid_point\n"},
         table_reader},
        {"standard channels",
         {"depolarising:0.2:4", "identity:8", "generalized-amplitude-damping:0.1:0.2",
          "erasure:0.3", "dephasing::", "bit-flip:1"},
         standard_channel_reader},
        {"sweep ranges and shards",
         {"0:1:21", "0.5:0.5:1", "3/8", "0:1e3:100000"},
         sweep_range_reader},
        {"curves", {curve_plot_text(curve)}, curve_reader},
    };
    std::mt19937_64 random(seed);
    for (const Reader& reader : readers) {
        for (long i = 0; i < inputs; ++i) {
            const std::string text = mutate(reader.seeds, random);
            const std::string failure = reader.check(text);
            if (!failure.empty()) {
                std::fprintf(stderr, "%s: input %ld (seed %llu): %s\n---\n%s\n---\n", reader.name,
                             i, seed, failure.c_str(), text.c_str());
                return 1;
            }
        }
        std::printf("%s: %ld inputs passed\n", reader.name, inputs);
    }
    return 0;
}
