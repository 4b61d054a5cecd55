/*
 * Turns a named standard quantum channel with its parameters, written as name:value:value, into
 * the Kraus operators and sizes of a ChannelFile. A fixed table pairs each channel's description
 * with a builder of its single-use Kraus operators and a size rule that predicts the dimensions
 * and operator count from the same parameter list. parse_standard_channel_spec only splits and
 * reads numbers, leaving absent parameters as NaN; check_before_building fills defaults, checks
 * ranges and uses the size rule to refuse oversized requests before any matrix is allocated;
 * make_standard_channel then builds, drops all-zero operators and derives N, J, K, M and C. The
 * file also lists the channels, writes a spec back as text and forms the complementary channel of
 * any ChannelFile.
 */
#include "io/standard_channels.h"

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <utility>

#include "model/mut_inf.h"

namespace {

using KrausOperator = std::vector<std::vector<Complex>>;  // D_out rows of D elements

// Marks a parameter that was not given. It is tested only with isnan: the parser fills every slot
// with it, check_before_building replaces it with the default or refuses it, and
// standard_channel_spec_text writes it as an empty piece.
const double absent = std::numeric_limits<double>::quiet_NaN();

KrausOperator zero_operator(int d) {
    return KrausOperator(d, std::vector<Complex>(d, 0.0));
}

KrausOperator scaled_identity(int d, double scale) {
    KrausOperator k = zero_operator(d);
    for (int i = 0; i < d; ++i) k[i][i] = scale;
    return k;
}

// A 2 x 2 operator from its rows.
KrausOperator qubit_operator(double a, double b, double c, double d) {
    return {{a, b}, {c, d}};
}

// The Weyl operators X^a Z^b of dimension d, X|j> = |j+1 mod d>, Z|j> = w^j |j> with
// w = exp(2 pi i / d); they satisfy sum_ab W rho W^dagger = d tr(rho) I. The first is the
// identity, weighted by sqrt(1 - p + p/d^2), the others by sqrt(p/d^2), so that the channel is
// (1 - p) rho + p tr(rho) I/d.
std::vector<KrausOperator> depolarising(double p, int d) {
    const double pi = std::acos(-1.0);
    std::vector<KrausOperator> kraus;
    for (int a = 0; a < d; ++a) {
        for (int b = 0; b < d; ++b) {
            const double weight =
                a == 0 && b == 0 ? std::sqrt(1 - p + p / (d * d)) : std::sqrt(p / (d * d));
            KrausOperator k = zero_operator(d);
            for (int j = 0; j < d; ++j) {
                // Exact signs for the qubit, whose Weyl operators are real.
                const Complex phase = (b * j) % d == 0 ? Complex(1.0)
                                      : 2 * (b * j % d) == d
                                          ? Complex(-1.0)
                                          : std::polar(1.0, 2 * pi * (b * j % d) / d);
                // Column j goes to row (j + a) mod d, which applies the shift X^a after the phase
                // Z^b.
                k[(j + a) % d][j] = weight * phase;
            }
            kraus.push_back(k);
        }
    }
    return kraus;
}

// Amplitude damping towards |0> with probability gamma, from an environment whose excited
// population is n (n = 0 is plain amplitude damping).
std::vector<KrausOperator> generalized_amplitude_damping(double gamma, double n) {
    const double ground = std::sqrt(1 - n), excited = std::sqrt(n);
    const double keep = std::sqrt(1 - gamma), jump = std::sqrt(gamma);
    return {qubit_operator(ground, 0, 0, ground * keep), qubit_operator(0, ground * jump, 0, 0),
            qubit_operator(excited * keep, 0, 0, excited), qubit_operator(0, 0, excited * jump, 0)};
}

// The qubit erasure channel on the qutrit |0>, |1>, |2> (the flag): with probability e any
// input becomes the flag; otherwise the qubit part passes and a |2> component becomes the
// maximally mixed qubit. A run searches over qutrit inputs, so the flag must carry nothing when
// sent: with |2> -> |2> it would be a third letter and the value would exceed 1 - e.
std::vector<KrausOperator> erasure(double e) {
    std::vector<KrausOperator> kraus;
    // For column 0 the squared weights are (1 - e) + e = 1, and for column 2 they are 2 * (1 -
    // e)/2 + e = 1. With e = 0 the three flag operators are zero, and with e = 1 the first three
    // are.
    KrausOperator pass = zero_operator(3);
    pass[0][0] = pass[1][1] = std::sqrt(1 - e);
    kraus.push_back(pass);
    for (int row : {0, 1}) {
        KrausOperator mix = zero_operator(3);
        mix[row][2] = std::sqrt((1 - e) / 2);
        kraus.push_back(mix);
    }
    for (int col : {0, 1, 2}) {
        KrausOperator flag = zero_operator(3);
        flag[2][col] = std::sqrt(e);
        kraus.push_back(flag);
    }
    return kraus;
}

// Erasure of a qudit: the input (dimension d) passes with probability 1 - e, and becomes the
// flag |d> of the output (dimension d + 1) with probability e.
std::vector<KrausOperator> qudit_erasure(double e, int d) {
    std::vector<KrausOperator> kraus;
    // Every operator is (d + 1) x d, and there are d + 1 of them, which matches the size rule's
    // counts.
    KrausOperator pass(d + 1, std::vector<Complex>(d, 0.0));
    for (int i = 0; i < d; ++i) pass[i][i] = std::sqrt(1 - e);
    kraus.push_back(pass);
    for (int col = 0; col < d; ++col) {
        KrausOperator flag(d + 1, std::vector<Complex>(d, 0.0));
        flag[d][col] = std::sqrt(e);
        kraus.push_back(flag);
    }
    return kraus;
}

// The partial trace over the second factor of d x d: K_i = I (x) <i|, d of them, d x d^2.
std::vector<KrausOperator> partial_trace(int d) {
    std::vector<KrausOperator> kraus;
    for (int i = 0; i < d; ++i) {
        // Input index a*d + i is |a>|i>. For d = 2, K_0 has ones at (0, 0) and (1, 2), and K_1 has
        // ones at (0, 1) and (1, 3).
        KrausOperator k(d, std::vector<Complex>(d * d, 0.0));
        for (int a = 0; a < d; ++a) k[a][a * d + i] = 1;
        kraus.push_back(k);
    }
    return kraus;
}

// The isometry of dimension d into dimension n >= d: |i> -> |i>.
std::vector<KrausOperator> embedding(int d, int n) {
    KrausOperator k(n, std::vector<Complex>(d, 0.0));
    for (int i = 0; i < d; ++i) k[i][i] = 1;
    return {k};
}

using KrausBuilder = std::function<std::vector<KrausOperator>(const std::vector<double>&)>;

// The dimension D, the output dimension D_out (0 for D) and the number of non-zero single-use
// Kraus operators a builder gives, known before it builds them (a large dimension would
// otherwise be refused only after gigabytes).
struct ChannelSizes {
    // The input dimension; D_out = 0 means the output has the same dimension.
    long long D;
    long long kraus;
    long long D_out = 0;
};
using SizeRule = std::function<ChannelSizes(const std::vector<double>&)>;

// The builder and the size rule index the parameter list by the positions of
// description.parameters, with defaults already filled in.
struct ChannelEntry {
    StandardChannel description;
    KrausBuilder build;  // the single-use Kraus operators from the full parameter list
    SizeRule sizes;      // what build gives, from the same list
};

// A qubit channel whose operators are all non-zero for some parameters: its count is an upper
// bound, which is all the checks before building need.
ChannelSizes qubit_sizes(const std::vector<double>&, long long kraus) {
    return {2, kraus};
}

// Shared by depolarising, dephasing and bit-flip.
const StandardParameter probability_p{"p", "the probability of the noise", 0, 1, false, false, 0};

const std::vector<ChannelEntry>& channel_entries() {
    // A function-local static, built once on first use. Its order is the order of
    // standard_channels() and of the --list-channels text.
    static const std::vector<ChannelEntry> entries = {
        {{"identity",
          "rho (the noiseless channel on dimension d)",
          "d to d",
          {{"d", "the dimension", 1, MutInf::capacity, true, true, 2}}},
         [](const std::vector<double>& p) {
             return std::vector<KrausOperator>{scaled_identity(static_cast<int>(p[0]), 1)};
         },
         [](const std::vector<double>& p) {
             return ChannelSizes{static_cast<long long>(p[0]), 1};
         }},
        {{"depolarising",
          "(1 - p) rho + p I/d",
          "d to d",
          {probability_p, {"d", "the dimension", 2, MutInf::capacity, true, true, 2}}},
         [](const std::vector<double>& p) { return depolarising(p[0], static_cast<int>(p[1])); },
         [](const std::vector<double>& p) {
             // With p = 0 only the identity is left.
             const long long d = static_cast<long long>(p[1]);
             // d = 3 with p > 0 gives 9 operators.
             return ChannelSizes{d, p[0] == 0 ? 1 : d * d};
         }},
        {{"amplitude-damping",
          "decay of |1> to |0> with probability gamma",
          "2 to 2",
          {{"gamma", "the probability of decay", 0, 1, false, false, 0}}},
         [](const std::vector<double>& p) { return generalized_amplitude_damping(p[0], 0); },
         [](const std::vector<double>& p) { return qubit_sizes(p, 4); }},
        {{"generalized-amplitude-damping",
          "amplitude damping towards a thermal state with excited population n",
          "2 to 2",
          {{"gamma", "the probability of decay", 0, 1, false, false, 0},
           {"n", "the excited population of the environment", 0, 1, false, false, 0}}},
         [](const std::vector<double>& p) { return generalized_amplitude_damping(p[0], p[1]); },
         [](const std::vector<double>& p) { return qubit_sizes(p, 4); }},
        {{"dephasing", "(1 - p) rho + p Z rho Z", "2 to 2", {probability_p}},
         [](const std::vector<double>& p) {
             return std::vector<KrausOperator>{
                 scaled_identity(2, std::sqrt(1 - p[0])),
                 qubit_operator(std::sqrt(p[0]), 0, 0, -std::sqrt(p[0]))};
         },
         [](const std::vector<double>& p) { return qubit_sizes(p, 2); }},
        {{"bit-flip", "(1 - p) rho + p X rho X", "2 to 2", {probability_p}},
         [](const std::vector<double>& p) {
             return std::vector<KrausOperator>{
                 scaled_identity(2, std::sqrt(1 - p[0])),
                 qubit_operator(0, std::sqrt(p[0]), std::sqrt(p[0]), 0)};
         },
         [](const std::vector<double>& p) { return qubit_sizes(p, 2); }},
        {{"erasure",
          "a qubit to a qutrit: the erasure flag |2> with probability e (D = 3)",
          "3 to 3",
          {{"e", "the probability of erasure", 0, 1, false, false, 0}}},
         [](const std::vector<double>& p) { return erasure(p[0]); },
         [](const std::vector<double>&) {
             // Every parameter value gives a 3-dimensional input and at most 6 operators.
             return ChannelSizes{3, 6};
         }},
        {{"qudit-erasure",
          "dimension d to d + 1: the erasure flag |d> with probability e",
          "d to d + 1",
          {{"e", "the probability of erasure", 0, 1, false, false, 0},
           {"d", "the input dimension", 1, MutInf::capacity - 1, true, true, 2}}},
         [](const std::vector<double>& p) { return qudit_erasure(p[0], static_cast<int>(p[1])); },
         [](const std::vector<double>& p) {
             const long long d = static_cast<long long>(p[1]);
             // D_out = d + 1. Because the range of d stops at capacity - 1, the output dimension
             // of a single use stays within capacity.
             return ChannelSizes{d, d + 1, d + 1};
         }},
        {{"partial-trace",
          "dimension d^2 to d: the second factor of d x d traced out",
          "d^2 to d",
          {{"d", "the dimension of each factor", 1, 8, true, true, 2}}},
         [](const std::vector<double>& p) { return partial_trace(static_cast<int>(p[0])); },
         [](const std::vector<double>& p) {
             const long long d = static_cast<long long>(p[0]);
             // With d up to 8 the input dimension reaches 64 while the output is d.
             return ChannelSizes{d * d, d, d};
         }},
        {{"embedding",
          "dimension d into dimension n >= d: |i> to |i>",
          "d to n",
          {{"d", "the input dimension", 1, MutInf::capacity, true, true, 2},
           {"n", "the output dimension (at least d)", 1, MutInf::capacity, true, true, 3}}},
         [](const std::vector<double>& p) {
             return embedding(static_cast<int>(p[0]), static_cast<int>(p[1]));
         },
         [](const std::vector<double>& p) {
             // n < d passes the range checks and is refused by name in check_before_building,
             // since a range cannot depend on another parameter.
             return ChannelSizes{static_cast<long long>(p[0]), 1, static_cast<long long>(p[1])};
         }},
    };
    return entries;
}

// A channel's name as it is matched: lower case, with '-' for '_' and "is" for "iz", so that
// "depolarizing", "Amplitude_Damping" and "generalised-amplitude-damping" find their channels.
std::string name_key(const std::string& name) {
    // Example: "Generalized_Amplitude_Damping" becomes "generalized-amplitude-damping" here and
    // "generalised-amplitude-damping" below.
    std::string key;
    for (const char c : name) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        key += lower == '_' ? '-' : lower;
    }
    // The search resumes after the replaced pair, so every "iz" becomes "is", in the table's names
    // as well, and the two sides compare alike.
    for (std::size_t at = key.find("iz"); at != std::string::npos; at = key.find("iz", at + 2))
        key[at + 1] = 's';
    return key;
}

// A linear scan that computes each table name's key again and returns the first match.
const ChannelEntry* find_entry(const std::string& name) {
    const std::string key = name_key(name);
    for (const ChannelEntry& entry : channel_entries())
        if (key == name_key(entry.description.name)) return &entry;
    return nullptr;
}

// An exact comparison with 0, so only operators whose elements are exactly zero count, as with
// sqrt(0) weights.
bool is_zero(const KrausOperator& k) {
    for (const auto& row : k)
        for (const Complex& x : row)
            if (x != 0.0) return false;
    return true;
}

// The classic locale gives a '.' decimal point, and default stream formatting gives six
// significant digits.
std::string number_text(double x) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << x;
    return out.str();
}

}  // namespace

// For example "a number from 0 to 1" for gamma.
std::string range_text(const StandardParameter& parameter) {
    return std::string(parameter.whole ? "a whole number" : "a number") + " from " +
           number_text(parameter.lowest) + " to " + number_text(parameter.highest);
}

const std::vector<StandardChannel>& standard_channels() {
    // Copies the descriptions out of the table once, so callers never see builders or size rules.
    static const std::vector<StandardChannel> channels = [] {
        std::vector<StandardChannel> list;
        for (const ChannelEntry& entry : channel_entries()) list.push_back(entry.description);
        return list;
    }();
    return channels;
}

const StandardChannel* find_standard_channel(const std::string& name) {
    const ChannelEntry* entry = find_entry(name);
    return entry ? &entry->description : nullptr;
}

bool parse_standard_channel_spec(const std::string& text, StandardChannelSpec& spec,
                                 std::string& error) {
    // "depolarising:0.1:3" splits into three pieces and "dephasing:" into "dephasing" and "". Text
    // without a colon gives one piece, so pieces[0] always exists.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto colon = text.find(':', start);
        pieces.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    const StandardChannel* channel = find_standard_channel(pieces[0]);
    if (!channel) {
        error = "unknown channel '" + pieces[0] + "' (see --list-channels)";
        return false;
    }
    const std::size_t count = channel->parameters.size();
    // Fewer values than parameters are allowed; the rest stay absent. "identity:2:3" is refused as
    // 2 values for 1 parameter.
    if (pieces.size() - 1 > count) {
        error = "the channel " + pieces[0] + " takes " + std::to_string(count) +
                (count == 1 ? " parameter" : " parameters") + ", not " +
                std::to_string(pieces.size() - 1);
        return false;
    }
    StandardChannelSpec parsed;
    parsed.name = channel->name;
    // An empty piece such as the one in "depolarising::3" leaves its slot absent. Ranges are not
    // checked here, so p = 5 still parses, and check_before_building refuses it later.
    parsed.parameters.assign(count, absent);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (pieces[i].empty()) continue;
        const double value = convertString(pieces[i]);
        if (std::isnan(value)) {
            // When number_range_fault has nothing to add, the message says the piece is not a
            // number; otherwise it quotes the piece with that range sentence.
            const std::string range = number_range_fault(pieces[i]);
            error = "the parameter " + std::string(channel->parameters[i - 1].name) + " of " +
                    parsed.name +
                    (range.empty() ? " is not a number: '" + pieces[i] + "'"
                                   : ", '" + pieces[i] + "', " + range);
            return false;
        }
        parsed.parameters[i - 1] = value;
    }
    // spec is assigned only on success; on any failure the caller's spec is unchanged.
    spec = parsed;
    return true;
}

namespace {

// What make_standard_channel checks before it builds anything: the parameters (absent optional
// ones filled with their defaults into values), the uses and the sizes, the latter from the
// entry's size rule. The entry is returned in entry.
bool check_before_building(const StandardChannelSpec& spec, int uses, int states, int outcomes,
                           const ChannelEntry*& entry, std::vector<double>& values,
                           ChannelSizes& sizes, std::string& error) {
    entry = find_entry(spec.name);
    if (!entry) {
        error = "unknown channel '" + spec.name + "' (see --list-channels)";
        return false;
    }
    const StandardChannel& description = entry->description;
    values = spec.parameters;
    // A shorter list is padded with absent values and a longer one is cut to the channel's
    // parameter count.
    values.resize(description.parameters.size(), absent);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const StandardParameter& parameter = description.parameters[i];
        const std::string named =
            std::string("the parameter ") + parameter.name + " of " + description.name;
        if (std::isnan(values[i])) {
            if (!parameter.optional) {
                error = named + " (" + parameter.meaning + ") is missing";
                return false;
            }
            values[i] = parameter.default_value;
        }
        const double x = values[i];
        // The test is written as a negation so that an infinity fails too. A whole parameter given
        // as 2.5 is refused as well.
        if (!(x >= parameter.lowest && x <= parameter.highest) ||
            (parameter.whole && x != std::floor(x))) {
            error = named + " (" + parameter.meaning + ") must be " + range_text(parameter) +
                    ", not " + number_text(x);
            return false;
        }
    }

    const int capacity = MutInf::capacity;
    if (uses < 1 || uses > capacity) {
        error = "the number of uses must be a whole number from 1 to " + std::to_string(capacity);
        return false;
    }
    sizes = entry->sizes(values);
    // D_out = 0 from the size rule stands for D.
    const long long D = sizes.D, D_out = sizes.D_out > 0 ? sizes.D_out : sizes.D;
    if (D_out < D && std::string(description.name) == "embedding") {
        error =
            "the output dimension n of embedding must be at least its input dimension d, "
            "not " +
            number_text(static_cast<double>(D_out)) + " < " + number_text(static_cast<double>(D));
        return false;
    }
    // The input and the output dimension are both checked; `what` is empty for the input and
    // "output " for the output, which also chooses the wording of the message.
    for (const auto& [dimension, what] : {std::pair(D, ""), std::pair(D_out, "output ")}) {
        long long N = 1;
        // The loop stops once N exceeds capacity, so N never grows past capacity times the
        // dimension and cannot overflow. D = 2 used 3 times gives N = 8.
        for (int c = 0; c < uses && N <= capacity; ++c) N *= dimension;
        if (N > capacity) {
            error = description.name + std::string(" used ") + std::to_string(uses) +
                    " times has more than " + std::to_string(capacity) + " " + what +
                    "dimensions (" + (*what ? "D_out^C with D_out = " : "D^C with D = ") +
                    std::to_string(dimension) + ")";
            return false;
        }
    }
    if (sizes.kraus > capacity) {
        error = description.name + std::string(" of dimension ") + std::to_string(D) + " has " +
                std::to_string(sizes.kraus) + " Kraus operators, more than " +
                std::to_string(capacity);
        return false;
    }
    // What a run holds of the channel used C times (problem_size_fault in model/channel_check.h).
    const long long most_composite_kraus = 100000;
    long long composite = 1;
    // Example: depolarising on a qubit with p > 0 has 4 operators, so 8 uses give 65536 and pass,
    // while 9 give 262144 and are refused. The same early stop keeps the product from overflowing.
    for (int c = 0; c < uses && composite <= most_composite_kraus; ++c) composite *= sizes.kraus;
    if (composite > most_composite_kraus) {
        error = description.name + std::string(" used ") + std::to_string(uses) + " times has " +
                std::to_string(sizes.kraus) + "^" + std::to_string(uses) +
                " Kraus operators, more than " + std::to_string(most_composite_kraus);
        return false;
    }
    // 0 passes here and stands for the default that make_standard_channel chooses.
    for (const int size : {states, outcomes}) {
        if (size < 0 || size > capacity) {
            error = "the numbers of states and outcomes must be whole numbers from 1 to " +
                    std::to_string(capacity);
            return false;
        }
    }
    return true;
}

}  // namespace

bool check_standard_channel(const StandardChannelSpec& spec, int uses, int states, int outcomes,
                            std::string& error) {
    // Runs every check and throws away the entry, values and sizes, so nothing is built.
    const ChannelEntry* entry = nullptr;
    std::vector<double> values;
    ChannelSizes sizes{};
    return check_before_building(spec, uses, states, outcomes, entry, values, sizes, error);
}

bool make_standard_channel(const StandardChannelSpec& spec, int uses, int states, int outcomes,
                           ChannelFile& channel, std::string& error) {
    const ChannelEntry* entry = nullptr;
    std::vector<double> values;
    ChannelSizes sizes{};
    if (!check_before_building(spec, uses, states, outcomes, entry, values, sizes, error))
        return false;

    std::vector<KrausOperator> kraus;
    // The builder receives the checked values with defaults filled in. All-zero operators are
    // dropped, so amplitude damping keeps 2 of its 4 operators.
    for (KrausOperator& k : entry->build(values))
        if (!is_zero(k)) kraus.push_back(std::move(k));
    // D comes from the first kept operator's columns and D_out from its rows; a builder gives all
    // its operators the same shape.
    const int D = static_cast<int>(kraus.front().front().size());
    const int D_out = static_cast<int>(kraus.front().size());
    int N = 1, N_out = 1;
    // D^uses and D_out^uses, both already checked not to exceed capacity.
    for (int c = 0; c < uses; ++c) N *= D, N_out *= D_out;

    ChannelFile made;
    made.D = D;
    // D_out is set only when the output dimension differs, so an embedding with n = d is written
    // as a square channel.
    if (D_out != D) made.D_out = D_out;
    made.N = N;
    // 0 states means N of them, and 0 outcomes means N_out of them.
    made.J = states > 0 ? states : made.N;
    made.K = outcomes > 0 ? outcomes : N_out;
    made.M = static_cast<int>(kraus.size());
    made.C = uses;
    made.kraus = std::move(kraus);
    // channel is replaced only after all the checks have passed and the operators are built.
    channel = std::move(made);
    return true;
}

std::string standard_channel_list() {
    // Each channel gets a usage line with required parameters as ":name" and optional ones as
    // "[:name]", then indented lines for its summary, its dimensions and each parameter's meaning,
    // range and default.
    std::string text;
    for (const StandardChannel& channel : standard_channels()) {
        text += channel.name;
        for (const StandardParameter& parameter : channel.parameters)
            text += std::string(parameter.optional ? "[:" : ":") + parameter.name +
                    (parameter.optional ? "]" : "");
        text += std::string("\n    ") + channel.summary + "\n";
        text += std::string("    dimensions: ") + channel.dimensions + "\n";
        for (const StandardParameter& parameter : channel.parameters)
            text += std::string("    ") + parameter.name + ": " + parameter.meaning + ", " +
                    range_text(parameter) +
                    (parameter.optional ? " (default " + number_text(parameter.default_value) + ")"
                                        : "") +
                    "\n";
    }
    return text;
}

std::string standard_channel_spec_text(const StandardChannelSpec& spec) {
    std::string text = spec.name;
    std::size_t given = spec.parameters.size();
    while (given > 0 && std::isnan(spec.parameters[given - 1])) --given;
    for (std::size_t i = 0; i < given; ++i)
        text += ":" +
                (std::isnan(spec.parameters[i]) ? std::string() : number_text(spec.parameters[i]));
    return text;
}

ChannelFile complementary_channel(const ChannelFile& channel) {
    // The complement's output dimension is M, the input channel's operator count, and it has one
    // operator per output row i of the input channel. For dephasing with p = 0.5 and s =
    // sqrt(0.5), the operators are {{s,0},{s,0}} and {{0,s},{0,-s}}.
    const int D = channel.D, D_out = channel.output_D(), M = channel.M;
    ChannelFile complement;
    complement.D = D;
    if (M != D) complement.D_out = M;
    complement.N = channel.N;
    complement.J = channel.J;
    int N_out = 1;
    // The loop stops once N_out passes capacity, so the product does not overflow; K is M^C or the
    // first power above capacity.
    for (int c = 0; c < channel.C && N_out <= MutInf::capacity; ++c) N_out *= M;
    complement.K = N_out;
    complement.C = channel.C;
    // (K~_i)[m][j] = (K_m)[i][j]: operator i of the complement takes row i of every K_m.
    for (int i = 0; i < D_out; ++i) {
        KrausOperator k(M, std::vector<Complex>(D, 0.0));
        for (int m = 0; m < M; ++m) {
            const auto& rows = channel.kraus[m];
            // Rows or columns missing from a shorter operator are left as 0.
            if (i >= static_cast<int>(rows.size())) continue;
            for (int j = 0; j < D && j < static_cast<int>(rows[i].size()); ++j)
                k[m][j] = rows[i][j];
        }
        // All-zero operators are dropped, so M counts only the operators that were kept.
        if (!is_zero(k)) complement.kraus.push_back(std::move(k));
    }
    complement.M = static_cast<int>(complement.kraus.size());
    return complement;
}
