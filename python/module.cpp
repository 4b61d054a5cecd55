// The Python module `tarnel`: the default search, held searches, standard channels, sweeps and
// channel files of the core, with numpy arrays in and out. A search runs on a thread of its own
// with the GIL released (python/beside_python.h); its result carries the fields of tarnel-cli's
// --json output, built by the same function (optimiser/result_output.h).
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/atomic_file.h"
#include "io/channel_file.h"
#include "io/channel_writer.h"
#include "io/held_file.h"
#include "io/json_output.h"
#include "io/report.h"
#include "io/settings_text.h"
#include "io/standard_channels.h"
#include "model/channel_check.h"
#include "model/mut_inf.h"
#include "optimiser/result_output.h"
#include "optimiser/run_settings.h"
#include "optimiser/search.h"
#include "optimiser/sweep.h"
#include "python/beside_python.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

using ComplexArray = py::array_t<Complex, py::array::c_style | py::array::forcecast>;

// The warnings the module gives: sentences about the input that did not stop a run. A plain
// pointer, never released: the module holds it, and a static py::object would be released
// after the interpreter has ended.
PyObject* warning_category = nullptr;

// The result of a search: attributes set from the run's JSON object (see make_result).
struct Result {};

// A channel as a channel file holds it: the Kraus operators of one use and the sizes of a run.
struct Channel {
    ChannelFile file;
};

std::string number_text(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// A path from Python: a str or an os.PathLike.
std::string path_argument(py::handle path) {
    return py::str(py::module_::import("os").attr("fspath")(path)).cast<std::string>();
}

std::string shape_text(const py::array& a) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i)
        text += (i ? ", " : "") + std::to_string(a.shape(i)) + (a.ndim() == 1 ? "," : "");
    return text + ")";
}

// ---- numpy to the core ----

// An array of complex numbers from anything numpy turns into one; empty when it cannot.
ComplexArray complex_array(py::handle object) {
    return ComplexArray::ensure(object);
}

// The Kraus operators of one use, D x D each, as the rows of a channel file.
std::vector<std::vector<std::vector<Complex>>> kraus_rows(py::handle kraus) {
    std::vector<py::object> items;
    if (py::isinstance<py::array>(kraus) && py::cast<py::array>(kraus).ndim() == 2) {
        items.push_back(py::reinterpret_borrow<py::object>(kraus));  // a single operator
    } else {
        try {
            for (py::handle item : py::iter(kraus))
                items.push_back(py::reinterpret_borrow<py::object>(item));
        } catch (py::error_already_set&) {
            throw py::value_error(
                "The Kraus operators must be a list of square arrays (D x D matrices).");
        }
    }
    if (items.empty()) throw py::value_error("There is no Kraus operator: a channel needs one.");
    std::vector<std::vector<std::vector<Complex>>> rows;
    py::ssize_t D = 0;
    for (std::size_t m = 0; m < items.size(); ++m) {
        const std::string name = "Kraus operator " + std::to_string(m + 1);
        const ComplexArray a = complex_array(items[m]);
        if (!a) throw py::value_error(name + " is not an array of numbers.");
        if (a.ndim() != 2 || a.shape(0) != a.shape(1))
            throw py::value_error(name + " is not a square matrix: its shape is " + shape_text(a) +
                                  ".");
        if (m == 0) D = a.shape(0);
        if (a.shape(0) != D)
            throw py::value_error(name + " is " + std::to_string(a.shape(0)) + " x " +
                                  std::to_string(a.shape(0)) + " where Kraus operator 1 is " +
                                  std::to_string(D) + " x " + std::to_string(D) +
                                  ": all must be D x D.");
        if (D > MutInf::capacity)
            throw py::value_error("The Kraus operators are " + std::to_string(D) + " x " +
                                  std::to_string(D) + ": D must be from 1 to " +
                                  std::to_string(MutInf::capacity) + ".");
        auto view = a.unchecked<2>();
        std::vector<std::vector<Complex>> op(static_cast<std::size_t>(D));
        for (py::ssize_t r = 0; r < D; ++r)
            for (py::ssize_t c = 0; c < D; ++c) op[r].push_back(view(r, c));
        rows.push_back(std::move(op));
    }
    return rows;
}

// A count (J, K) or a number of uses from Python: None is `absent`.
int size_argument(const std::optional<int>& value, int absent, const char* name) {
    if (!value) return absent;
    if (*value < 1 || *value > MutInf::capacity)
        throw py::value_error(std::string(name) + " must be a whole number from 1 to " +
                              std::to_string(MutInf::capacity) + ", not " + std::to_string(*value) +
                              ".");
    return *value;
}

// The channel file of Kraus operators used `uses` times with J states and K outcomes (0: N).
ChannelFile channel_file(std::vector<std::vector<std::vector<Complex>>> kraus, int uses, int J,
                         int K) {
    ChannelFile file;
    file.D = static_cast<int>(kraus.front().size());
    file.M = static_cast<int>(kraus.size());
    file.C = uses;
    long long N = 1;
    for (int c = 0; c < uses && N <= MutInf::capacity; ++c) N *= file.D;
    if (N > MutInf::capacity)
        throw py::value_error("The channel used C = " + std::to_string(uses) +
                              " times acts on more than " + std::to_string(MutInf::capacity) +
                              " dimensions (D^C with D = " + std::to_string(file.D) + ").");
    file.N = static_cast<int>(N);
    file.J = J > 0 ? J : file.N;
    file.K = K > 0 ? K : file.N;
    file.kraus = std::move(kraus);
    return file;
}

// The channel file of a Channel or of Kraus operators, with the sizes given replacing the
// Channel's own (a Channel's N is kept unless the uses change).
ChannelFile channel_argument(py::handle kraus, const std::optional<int>& uses,
                             const std::optional<int>& states, const std::optional<int>& outcomes) {
    const int C = size_argument(uses, 0, "uses");
    const int J = size_argument(states, 0, "states");
    const int K = size_argument(outcomes, 0, "outcomes");
    if (py::isinstance<Channel>(kraus)) {
        ChannelFile file = py::cast<const Channel&>(kraus).file;
        // Other uses make another N, and J and K follow it unless given.
        if (C > 0 && C != file.C) file = channel_file(file.kraus, C, 0, 0);
        if (J > 0) file.J = J;
        if (K > 0) file.K = K;
        return file;
    }
    return channel_file(kraus_rows(kraus), C > 0 ? C : 1, J, K);
}

// The problem of a channel file, as the command line builds it.
MutInf problem_of(const ChannelFile& file) {
    MutInf problem(file.D, file.N, file.J, file.K, file.M, file.C);
    apply_channel_file(problem, file);
    return problem;
}

void give_warnings(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings)
        if (PyErr_WarnEx(warning_category, warning.c_str(), 1) != 0) throw py::error_already_set();
}

// The checks a run makes before it starts: ValueError with its sentence, warnings given.
void check_before_run(const ChannelFile& file) {
    MutInf problem = problem_of(file);
    std::string fault = problem_size_fault(problem);
    ChannelCheck check;
    if (fault.empty()) {
        check = check_channel(problem);
        fault = check.refusal;
    }
    if (!fault.empty()) throw py::value_error(fault);
    give_warnings(check.warnings);
}

// Held matrices: an array of count x N x N.
ComplexMatrix3D matrix_list(py::handle object, const char* what) {
    const ComplexArray a = complex_array(object);
    if (!a || a.ndim() != 3)
        throw py::value_error(std::string("The held ") + what +
                              " must be an array of matrices (count x N x N)" +
                              (a ? ", not of shape " + shape_text(a) : std::string()) + ".");
    const int count = static_cast<int>(a.shape(0)), rows = static_cast<int>(a.shape(1)),
              cols = static_cast<int>(a.shape(2));
    auto view = a.unchecked<3>();
    ComplexMatrix3D list;
    for (int i = 0; i < count; ++i) {
        ComplexMatrix matrix(rows, cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) matrix[r][c] = view(i, r, c);
        list.push_back(std::move(matrix));
    }
    return list;
}

// ---- the core to numpy ----

py::array_t<Complex> kraus_array(const std::vector<std::vector<Complex>>& rows, int D) {
    py::array_t<Complex> a({D, D});
    auto out = a.mutable_unchecked<2>();
    for (int r = 0; r < D; ++r)
        for (int c = 0; c < D; ++c)
            out(r, c) = r < static_cast<int>(rows.size()) && c < static_cast<int>(rows[r].size())
                            ? rows[r][c]
                            : Complex(0);
    return a;
}

py::list kraus_list(const ChannelFile& file) {
    py::list list;
    for (const auto& rows : file.kraus) list.append(kraus_array(rows, file.D));
    return list;
}

// A number of the JSON object: JSON's numbers, and the strings it writes for the others.
double json_real(const nlohmann::json& value) {
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (text == "Infinity") return INFINITY;
        if (text == "-Infinity") return -INFINITY;
        return NAN;
    }
    return value.get<double>();
}

// The leading n x n blocks of `count` matrices as a count x n x n array: the numbers the JSON
// object would hold, taken without it.
py::array_t<Complex> matrix_array(const ComplexMatrix3D& list, int count, int n) {
    py::array_t<Complex> a({count, n, n});
    auto out = a.mutable_unchecked<3>();
    for (int i = 0; i < count; ++i)
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) out(i, r, c) = list[i][r][c];
    return a;
}

py::object python_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return py::none();
        case nlohmann::json::value_t::boolean:
            return py::bool_(value.get<bool>());
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return py::int_(value.get<long long>());
        case nlohmann::json::value_t::number_float:
            return py::float_(value.get<double>());
        case nlohmann::json::value_t::string:
            return py::str(value.get<std::string>());
        case nlohmann::json::value_t::array: {
            py::list list;
            for (const auto& item : value) list.append(python_value(item));
            return std::move(list);
        }
        default: {
            py::dict dict;
            for (const auto& [key, item] : value.items()) dict[py::str(key)] = python_value(item);
            return std::move(dict);
        }
    }
}

// The result object: every field of the result's JSON object as an attribute of the same name,
// its matrices as complex arrays (states J x N x N, povm K x N x N) and its numbers as floats;
// the point's fields are None when the run found none.
py::object make_result(const SearchResult& found) {
    const nlohmann::json json = result_json(found, false);
    py::object result = py::cast(Result{});
    for (const char* absent : {"mutual_information", "states", "priors", "povm", "report_error"})
        result.attr(absent) = py::none();
    if (found.has_result()) {
        result.attr("states") = matrix_array(found.states, found.J, found.N);
        result.attr("povm") = matrix_array(found.povm, found.K, found.N);
    }
    for (const auto& [key, value] : json.items()) {
        py::object converted;
        if (key == "priors") {
            std::vector<double> priors;
            for (const auto& p : value) priors.push_back(json_real(p));
            converted = py::array_t<double>(static_cast<py::ssize_t>(priors.size()), priors.data());
        } else if (key == "start_values") {
            py::list values;
            for (const auto& v : value) values.append(json_real(v));
            converted = std::move(values);
        } else if (key == "mutual_information") {
            converted = py::float_(json_real(value));
        } else {
            converted = python_value(value);
        }
        result.attr(key.c_str()) = converted;
    }
    return result;
}

// Raises the pending KeyboardInterrupt with `attribute` set to what reached() gives (the point
// or the rows reached); without it when that cannot be made.
[[noreturn]] void raise_interrupt(const char* attribute,
                                  const std::function<py::object()>& reached) {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    try {
        const py::object made = reached();
        if (value && PyObject_SetAttrString(value, attribute, made.ptr()) != 0) PyErr_Clear();
    } catch (py::error_already_set&) {
        // The interrupt goes on without the point.
    }
    PyErr_Restore(type, value, traceback);
    throw py::error_already_set();
}

// ---- the functions ----

// The latest progress of a search, written by its observer and read by the caller's thread.
struct SearchProgress {
    std::mutex mutex;
    bool fresh = false;
    int start = 0, attempt = 0, iteration = 0;
    double mutual_information = 0;
};

// False from a progress callback asks the run to stop; anything else lets it go on.
bool asks_to_stop(const py::object& answer) {
    return py::isinstance<py::bool_>(answer) && !answer.cast<bool>();
}

py::object accessible_information(py::handle kraus, std::optional<int> uses,
                                  std::optional<int> states, std::optional<int> outcomes,
                                  std::optional<int> seed, int starts, int threads,
                                  std::optional<double> tolerance, py::object fixed_states,
                                  py::object fixed_povm, py::object progress, py::object report,
                                  int dg_percentage) {
    SearchRequest request;
    HeldMatrices& held = request.held;
    if (!fixed_states.is_none()) held.states = matrix_list(fixed_states, "states");
    if (!fixed_povm.is_none()) held.outcomes = matrix_list(fixed_povm, "POVM outcomes");
    // Held matrices bring their count unless one is asked for.
    if (!states && held.states && !held.states->empty())
        states = static_cast<int>(held.states->size());
    if (!outcomes && held.outcomes && !held.outcomes->empty())
        outcomes = static_cast<int>(held.outcomes->size());
    const ChannelFile file = channel_argument(kraus, uses, states, outcomes);
    request.channel = requested_channel(problem_of(file));
    if (tolerance) request.settings.tolerance = *tolerance;
    request.settings.DG_percentage = dg_percentage;
    request.seed = seed ? *seed : static_cast<int>(std::time(nullptr));
    request.starts = starts;
    request.threads = threads;
    const std::optional<std::string> report_path =
        report.is_none() ? std::nullopt : std::optional<std::string>(path_argument(report));

    std::atomic<bool> stop{false};
    request.stop = [&stop] { return stop.load(); };
    SearchProgress latest;
    // Without a progress callback the search runs without one: a small search makes thousands
    // of iterations a millisecond, each of which would take the lock.
    if (!progress.is_none())
        request.progress = [&](int start, int attempt, int iteration, double bits) {
            std::lock_guard<std::mutex> lock(latest.mutex);
            latest.fresh = true;
            latest.start = start;
            latest.attempt = attempt;
            latest.iteration = iteration;
            latest.mutual_information = bits;
            return !stop.load();
        };
    const Prepared prepared = prepare(request);
    if (!prepared.ok()) throw py::value_error(prepared.refusal->sentence);
    const auto show_progress = [&] {
        if (progress.is_none() || stop) return;
        SearchProgress now;
        {
            std::lock_guard<std::mutex> lock(latest.mutex);
            if (!latest.fresh) return;
            latest.fresh = false;
            now.start = latest.start;
            now.attempt = latest.attempt;
            now.iteration = latest.iteration;
            now.mutual_information = latest.mutual_information;
        }
        if (asks_to_stop(progress(now.start, now.attempt, now.iteration, now.mutual_information)))
            stop = true;
    };

    SearchResult result;
    const bool finished = run_beside_python(
        [&] {
            result = search(*prepared.search);
            if (report_path) write_search_report(result, *report_path);
        },
        stop, show_progress);
    if (!finished) raise_interrupt("result", [&] { return make_result(result); });
    give_warnings(result.warnings);
    return make_result(result);
}

py::list channel(const std::string& name, py::args parameters) {
    std::string text = name;
    for (py::handle p : parameters) text += ":" + number_text(py::cast<double>(p));
    StandardChannelSpec spec;
    ChannelFile file;
    std::string error;
    if (!parse_standard_channel_spec(text, spec, error) ||
        !make_standard_channel(spec, 1, 0, 0, file, error))
        throw py::value_error(error + ".");
    return kraus_list(file);
}

py::list channels() {
    py::list names;
    for (const StandardChannel& c : standard_channels()) names.append(c.name);
    return names;
}

// A float, or None for a missing value.
py::object optional_float(const std::optional<double>& value) {
    return value ? py::object(py::float_(*value)) : py::object(py::none());
}

py::dict sweep_row(const SweepRow& row) {
    py::dict dict;
    for (const SweepField& field : sweep_row_fields(row)) {
        if (field.kind == SweepField::Kind::word)
            dict[field.name] = field.word;
        else if (field.kind == SweepField::Kind::count)
            dict[field.name] = static_cast<long long>(*field.number);
        else
            dict[field.name] = optional_float(field.number);
    }
    return dict;
}

py::list sweep(const std::string& name, double start, double stop_at, int points, py::args fixed,
               int uses, std::optional<int> states, std::optional<int> outcomes,
               std::optional<int> seed, py::object shard, std::optional<double> tolerance,
               py::object progress, int dg_percentage) {
    SweepSettings settings;
    std::string error;
    std::string text = name + ":";
    for (py::handle p : fixed) text += ":" + number_text(py::cast<double>(p));
    if (!parse_standard_channel_spec(text, settings.channel, error))
        throw py::value_error(error + ".");
    settings.plan.from = start;
    settings.plan.to = stop_at;
    settings.plan.points = points;
    if (const std::string fault = sweep_range_fault(settings.plan); !fault.empty())
        throw py::value_error("the sweep '" + number_text(start) + ":" + number_text(stop_at) +
                              ":" + std::to_string(points) + "' " + fault + ".");
    if (!shard.is_none()) {
        // (I, N), or the text "I/N" as --shard takes it.
        std::pair<int, int> pair{0, 0};
        std::string shard_text;
        if (py::isinstance<py::str>(shard)) {
            shard_text = shard.cast<std::string>();
            const std::vector<std::string> pieces = cut_text(shard_text, '/');
            if (pieces.size() != 2 || !read_whole_number(pieces[0], pair.first) ||
                !read_whole_number(pieces[1], pair.second))
                pair = {0, 0};
        } else {
            pair = shard.cast<std::pair<int, int>>();
            shard_text = std::to_string(pair.first) + "/" + std::to_string(pair.second);
        }
        if (!seed)
            throw py::value_error(
                "A shard needs a seed, so that the shards of one sweep search with the same seed.");
        if (const std::string fault = sweep_shard_fault(pair.first, pair.second); !fault.empty())
            throw py::value_error("the shard '" + shard_text + "' " + fault + ".");
        settings.plan.shard_index = pair.first;
        settings.plan.shard_count = pair.second;
    }
    settings.uses = size_argument(uses, 1, "uses");
    settings.states = size_argument(states, 0, "states");
    settings.outcomes = size_argument(outcomes, 0, "outcomes");
    if (tolerance) settings.request.settings.tolerance = *tolerance;
    settings.request.settings.DG_percentage = dg_percentage;
    settings.request.seed = seed ? *seed : static_cast<int>(std::time(nullptr));
    if (!check_sweep(settings, error)) throw py::value_error(error + ".");

    std::atomic<bool> stop{false};
    struct PointProgress {
        std::mutex mutex;
        bool fresh = false;
        int position = 0, count = 0;
        double parameter = 0;
    } latest;
    std::vector<SweepRow> rows;
    std::mutex rows_mutex;
    const auto show_progress = [&] {
        if (progress.is_none() || stop) return;
        int position, count;
        double parameter;
        {
            std::lock_guard<std::mutex> lock(latest.mutex);
            if (!latest.fresh) return;
            latest.fresh = false;
            position = latest.position;
            count = latest.count;
            parameter = latest.parameter;
        }
        if (asks_to_stop(progress(position, count, parameter))) stop = true;
    };
    const bool finished = run_beside_python(
        [&] {
            run_sweep(
                settings,
                [&](int position, int count, double parameter) {
                    std::lock_guard<std::mutex> lock(latest.mutex);
                    latest.fresh = true;
                    latest.position = position;
                    latest.count = count;
                    latest.parameter = parameter;
                },
                [&](const SweepRow& row) {
                    std::lock_guard<std::mutex> lock(rows_mutex);
                    rows.push_back(row);
                },
                [&] { return stop.load(); });
        },
        stop, show_progress);
    const auto table = [&rows] {
        py::list list;
        for (const SweepRow& row : rows) list.append(sweep_row(row));
        return py::object(std::move(list));
    };
    if (!finished) raise_interrupt("rows", table);
    return table();
}

py::object read_channel(py::handle path_object) {
    const std::string path = path_argument(path_object);
    const ChannelReadResult read = read_channel_file(path);
    if (!read.ok) {
        // As the command line says it: a fault inside the file names its line, and the path.
        if (read.error.rfind("line ", 0) == 0)
            throw py::value_error(path + ": " + read.error + ".");
        PyErr_SetString(PyExc_OSError, (read.error + ".").c_str());
        throw py::error_already_set();
    }
    return py::cast(Channel{read.channel});
}

void write_channel(py::handle path_object, py::handle kraus, std::optional<int> uses,
                   std::optional<int> states, std::optional<int> outcomes) {
    const std::string path = path_argument(path_object);
    const ChannelFile file = channel_argument(kraus, uses, states, outcomes);
    check_before_run(file);
    std::string error;
    if (!write_channel_file(path, file, error)) {
        const std::string sentence =
            "the channel was not written to '" + path + "': " + error + ".";
        PyErr_SetString(PyExc_OSError, sentence.c_str());
        throw py::error_already_set();
    }
}

std::string repr_result(py::handle result) {
    const py::object bits = result.attr("mutual_information");
    std::string text = "<tarnel.Result " + py::str(result.attr("outcome")).cast<std::string>();
    if (!bits.is_none()) text += ", " + fixed_bits(bits.cast<double>()) + " bits";
    text += ", best of " + std::to_string(result.attr("starts").cast<int>()) + " starts, " +
            std::to_string(result.attr("agreeing_starts").cast<int>()) + " reached it>";
    return text;
}

}  // namespace

PYBIND11_MODULE(tarnel, m) {
    m.doc() =
        "Tarnel: the largest accessible information of a quantum channel.\n\n"
        "A channel is a list of Kraus operators (numpy arrays, or anything numpy turns into "
        "one, such as a QuTiP Qobj.full()); results come back as numpy arrays. Searches run "
        "with the GIL released; Ctrl+C stops one within a fraction of a second and raises "
        "KeyboardInterrupt with the point reached as its `result`.";

    warning_category =
        PyErr_NewExceptionWithDoc("tarnel.TarnelWarning",
                                  "A sentence about the input that did not stop a run, for "
                                  "example Kraus operators trace preserving only approximately.",
                                  PyExc_UserWarning, nullptr);
    if (!warning_category) throw py::error_already_set();
    m.attr("TarnelWarning") = py::handle(warning_category);

    py::class_<Result>(m, "Result", py::dynamic_attr(),
                       "The result of a search. Its attributes are the fields of tarnel-cli's "
                       "--json output, with the same names: mutual_information (bits, None when "
                       "no valid point was found), states (J x N x N; their traces are the "
                       "priors), priors, povm (K x N x N, after merging), starts, "
                       "agreeing_starts, start_values, warnings, seed, outcome ('converged', "
                       "'stopped', 'no_valid_point'), message, attempts, iterations, N, J, K, "
                       "held_states, held_povm and report (the run report's path, or None).")
        .def("__repr__", [](py::handle self) { return repr_result(self); });

    py::class_<Channel>(m, "Channel",
                        "A channel as a channel file holds it: `kraus`, the Kraus operators of "
                        "one use (D x D arrays), `uses` (C), `states` (J), `outcomes` (K) and "
                        "`dimension` (N, normally D^C). accessible_information and "
                        "write_channel take it in place of a list of Kraus operators.")
        .def(py::init([](py::handle kraus, std::optional<int> uses, std::optional<int> states,
                         std::optional<int> outcomes) {
                 return Channel{channel_argument(kraus, uses, states, outcomes)};
             }),
             "kraus"_a, "uses"_a = py::none(), "states"_a = py::none(), "outcomes"_a = py::none())
        .def_property_readonly("kraus", [](const Channel& c) { return kraus_list(c.file); })
        .def_property_readonly("uses", [](const Channel& c) { return c.file.C; })
        .def_property_readonly("states", [](const Channel& c) { return c.file.J; })
        .def_property_readonly("outcomes", [](const Channel& c) { return c.file.K; })
        .def_property_readonly("dimension", [](const Channel& c) { return c.file.N; })
        .def("__repr__", [](const Channel& c) {
            return "<tarnel.Channel of " + std::to_string(c.file.M) +
                   " Kraus operators, D = " + std::to_string(c.file.D) + ", " +
                   std::to_string(c.file.C) + (c.file.C == 1 ? " use" : " uses") +
                   ", N = " + std::to_string(c.file.N) + ", J = " + std::to_string(c.file.J) +
                   ", K = " + std::to_string(c.file.K) + ">";
        });

    m.def("accessible_information", &accessible_information,
          "Searches for the largest mutual information of the channel: the default search of "
          "tarnel-cli, or with a side held, the search of the other side.\n\n"
          "kraus: the Kraus operators of one use, D x D each (a list of arrays, an M x D x D "
          "array, or a Channel).\n"
          "uses: C, the channel used in parallel (default 1; a Channel brings its own, and "
          "with other uses J and K follow the new N unless given); "
          "N = D^C.\n"
          "states, outcomes: J and K (default N, or the number of held matrices).\n"
          "seed: the seed of the first start (default: the clock); the same seed gives the "
          "same result as tarnel-cli --seed.\n"
          "starts: independent starts (0: added until enough agree); threads: threads they run "
          "on (0: every core, one for a small problem).\n"
          "tolerance: the accuracy of the value, bits, absolute: starts within it of the best "
          "agree, and each converges to well within it (default 1e-6; with starts=1, the "
          "relative tolerance of the classic convergence test).\n"
          "fixed_states: held input states, J x N x N (their traces are the priors): only the "
          "measurement is searched. fixed_povm: a held POVM, K x N x N: only the states are "
          "searched. Both: the pair is evaluated once.\n"
          "progress: called every 50 ms or so from the caller's thread with (start, attempt, "
          "iteration, mutual_information) while the search moves; returning False stops it at "
          "the point reached.\n"
          "report: a path to write the run report to (default: none is written).\n\n"
          "Returns a Result. A channel that cannot run (wrong shape, not a finite number, not "
          "trace preserving to 1e-3, N != D^C) raises ValueError with tarnel-cli's sentence; "
          "warnings go through the warnings module (TarnelWarning) and result.warnings. Ctrl+C "
          "raises KeyboardInterrupt, whose `result` is the point reached.",
          "kraus"_a, "uses"_a = py::none(), "states"_a = py::none(), "outcomes"_a = py::none(),
          "seed"_a = py::none(), "starts"_a = 0, "threads"_a = 0, "tolerance"_a = py::none(),
          "fixed_states"_a = py::none(), "fixed_povm"_a = py::none(), "progress"_a = py::none(),
          "report"_a = py::none(), "dg_percentage"_a = 0);

    m.def("channel", &channel,
          ("The Kraus operators of one use of a standard channel, as a list of D x D complex "
           "arrays: channel('depolarising', 0.2). The channels and their parameters:\n\n" +
           standard_channel_list())
              .c_str(),
          "name"_a);
    m.def("channels", &channels,
          "The names of the standard channels, in the order tarnel-cli --list-channels gives "
          "them (see channel's help for their parameters).");

    m.def("sweep", &sweep,
          "Sweeps the first parameter of a standard channel: one default search at each of "
          "`points` evenly spaced values from start to stop (both included), all with the same "
          "seed, as tarnel-cli --sweep does: sweep('generalized-amplitude-damping', 0, 1, 11, "
          "0.1) holds the second parameter at 0.1.\n\n"
          "fixed: the channel's other parameters, in order (an absent optional one takes its "
          "default).\n"
          "uses, states, outcomes: C, J and K (default 1, N and N).\n"
          "seed: the seed of every point (default: the clock).\n"
          "shard: 'I/N' or (I, N): only the points whose index (from 1) is I modulo N, as "
          "tarnel-cli --shard; it needs a seed, so that the shards agree.\n"
          "progress: called from the caller's thread with (position, count, parameter) as "
          "points begin; returning False stops the sweep.\n\n"
          "Returns the rows, one dict per point with the columns of tarnel-cli's table: "
          "parameter, mutual_information (None when no valid point was found), seed, starts, "
          "agreeing_starts, iterations, outcome, measurement_bound, holevo_chi, capacity_bound. "
          "Ctrl+C raises "
          "KeyboardInterrupt, whose `rows` "
          "are the points done.",
          "name"_a, "start"_a, "stop"_a, "points"_a, "uses"_a = 1, "states"_a = py::none(),
          "outcomes"_a = py::none(), "seed"_a = py::none(), "shard"_a = py::none(),
          "tolerance"_a = py::none(), "progress"_a = py::none(), "dg_percentage"_a = 0);

    m.def("read_channel", &read_channel,
          "Reads a channel file (six size lines D, N, J, K, M, C, then M Kraus-operator lines) "
          "as a Channel. A fault in the file raises ValueError naming the file and the line; a "
          "file that cannot be read raises OSError.",
          "path"_a);
    m.def("write_channel", &write_channel,
          "Writes a channel file that tarnel-cli and the window read back to exactly these Kraus "
          "operators (a list of D x D arrays, or a Channel), used `uses` times with J = states "
          "and K = outcomes (default N = D^C). The channel passes a run's checks first "
          "(ValueError otherwise). The file is replaced whole or not at all; OSError when it "
          "cannot be written.",
          "path"_a, "kraus"_a, "uses"_a = py::none(), "states"_a = py::none(),
          "outcomes"_a = py::none());
}
