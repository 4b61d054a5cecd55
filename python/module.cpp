// The extension `tarnel._core`: the default search, held searches, standard channels, sweeps and
// channel files of the core, with numpy arrays in and out. A search runs on a thread of its own
// with the GIL released (python/beside_python.h); its result carries the fields of tarnel-cli's
// --json output, built by the same function (optimiser/result_output.h).
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Eigen/Dense>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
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
#include "io/matrix_list_file.h"
#include "io/report.h"
#include "io/settings_text.h"
#include "io/standard_channels.h"
#include "model/channel_check.h"
#include "model/held_check.h"
#include "model/mut_inf.h"
#include "optimiser/multistart.h"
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
// Its kind for a run report that was asked for and could not be written.
PyObject* report_warning_category = nullptr;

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

// ---- arguments from Python ----
// A wrong type is a TypeError and a wrong value a ValueError, each one sentence that names the
// argument; pybind11 converts nothing itself, so that none of its messages reach the user.

std::string type_name(py::handle value) {
    return Py_TYPE(value.ptr())->tp_name;
}

// A Python str as UTF-8, with what UTF-8 cannot hold (a lone surrogate) written as \udc80.
std::string utf8_of(py::handle text) {
    PyObject* bytes = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "backslashreplace");
    if (!bytes) throw py::error_already_set();
    const py::bytes owned = py::reinterpret_steal<py::bytes>(bytes);
    return owned.cast<std::string>();
}

// What Python's str() gives of a value.
std::string text_of(py::handle value) {
    return utf8_of(py::str(value));
}

// What Python's repr() gives of a value.
std::string repr_of(py::handle value) {
    return utf8_of(py::repr(value));
}

// A str argument's text; a str holding what text cannot (a lone surrogate) is refused.
std::string text_argument(py::handle text, const std::string& name) {
    PyObject* bytes = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "strict");
    if (!bytes) {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::value_error(name + " is not text that UTF-8 holds: " + repr_of(text) + ".");
    }
    return py::reinterpret_steal<py::bytes>(bytes).cast<std::string>();
}

// A sentence that may hold a path in the file system's encoding, as a Python str: what UTF-8
// does not hold is written as \xff.
py::str shown_text(const std::string& text) {
    PyObject* shown = PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()),
                                           "backslashreplace");
    if (!shown) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(shown);
}

// Raises `type` with such a sentence.
[[noreturn]] void raise_sentence(PyObject* type, const std::string& sentence) {
    PyErr_SetObject(type, shown_text(sentence).ptr());
    throw py::error_already_set();
}

// A whole number: an int or anything with __index__ (a numpy integer), not a bool (True is
// surely not meant as 1) nor a float (2.0 is refused as Python's range() refuses it).
py::int_ whole_number(py::handle value, const std::string& name) {
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
        throw py::type_error(name + " must be a whole number (an int), not " + type_name(value) +
                             ".");
    PyObject* number = PyNumber_Index(value.ptr());
    if (!number) throw py::error_already_set();
    return py::reinterpret_steal<py::int_>(number);
}

// A whole number from lowest to highest, however large the number given.
int whole_in_range(py::handle value, long long lowest, long long highest, const std::string& name) {
    const py::int_ number = whole_number(value, name);
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0 || x < lowest || x > highest)
        throw py::value_error(name + " must be a whole number from " + std::to_string(lowest) +
                              " to " + std::to_string(highest) + ", not " + text_of(number) + ".");
    return static_cast<int>(x);
}

// A real number: an int, a float, a numpy number (anything numbers.Real holds) or an array of
// one of them with no axes; not a str (refused, not read), a bool or a complex number.
double real_number(py::handle value, const std::string& name) {
    bool real = !PyBool_Check(value.ptr()) &&
                (PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr()) ||
                 py::isinstance(value, py::module_::import("numbers").attr("Real")));
    if (!real && py::isinstance<py::array>(value)) {
        const auto a = py::reinterpret_borrow<py::array>(value);
        const char kind = a.dtype().kind();
        real = a.ndim() == 0 && (kind == 'i' || kind == 'u' || kind == 'f');
    }
    if (!real) throw py::type_error(name + " must be a real number, not " + type_name(value) + ".");
    const double x = PyFloat_AsDouble(value.ptr());
    if (x == -1 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::value_error(name +
                              " must be a real number a double holds (up to 1.8e308), "
                              "not one of " +
                              std::to_string(text_of(value).size()) + " digits.");
    }
    return x;
}

// A real number that is finite (a standard channel's parameter, a sweep's bound).
double finite_number(py::handle value, const std::string& name) {
    const double x = real_number(value, name);
    if (!std::isfinite(x))
        throw py::value_error(name + " must be a finite number, not " + text_of(value) + ".");
    return x;
}

// A count of sizes (J, K) or uses from Python: None is `absent`.
int size_argument(py::handle value, int absent, const char* name) {
    if (value.is_none()) return absent;
    return whole_in_range(value, 1, MutInf::capacity, name);
}

// The engine's seed, a whole number from 0 to 2^31 - 1. None: the clock. A whole number in that
// range is the seed itself, as tarnel-cli --seed takes it; a larger one, however large, and a
// numpy.random.SeedSequence give SeedSequence(seed).generate_state(1)[0] // 2 (31 of its 32
// bits); a numpy.random.Generator gives Generator.integers(2^31), which advances it. The seed
// used is the result's `seed`, which gives the same result again.
int seed_argument(py::handle seed) {
    if (seed.is_none()) return static_cast<int>(std::time(nullptr));
    const py::module_ random = py::module_::import("numpy.random");
    const long long engine_seeds = 2147483648LL;  // 2^31
    py::object sequence;
    if (py::isinstance(seed, random.attr("Generator")))
        return seed.attr("integers")(engine_seeds).cast<int>();
    if (py::isinstance(seed, random.attr("SeedSequence"))) {
        sequence = py::reinterpret_borrow<py::object>(seed);
    } else {
        if (PyBool_Check(seed.ptr()) || !PyIndex_Check(seed.ptr()))
            throw py::type_error(
                "seed must be a whole number from 0 up, a "
                "numpy.random.SeedSequence or a numpy.random.Generator, not " +
                type_name(seed) + ".");
        const py::int_ number = whole_number(seed, "seed");
        if (number < py::int_(0))
            throw py::value_error("seed must be a whole number from 0 up, not " + text_of(number) +
                                  ".");
        if (number < py::int_(engine_seeds)) return number.cast<int>();
        sequence = random.attr("SeedSequence")(number);
    }
    const long long state = sequence.attr("generate_state")(1)[py::int_(0)].cast<long long>();
    return static_cast<int>(state / 2);
}

// A switch: True or False (a numpy bool too), not a number or anything else with a truth value.
bool truth_argument(py::handle value, const std::string& name) {
    const py::object numpy_bool = py::module_::import("numpy").attr("bool_");
    if (!PyBool_Check(value.ptr()) && !py::isinstance(value, numpy_bool))
        throw py::type_error(name + " must be True or False, not " + type_name(value) + ".");
    return PyObject_IsTrue(value.ptr()) == 1;
}

// A progress callback: None or anything callable.
py::object progress_argument(py::object progress) {
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        throw py::type_error("progress must be callable (or None), not " + type_name(progress) +
                             ".");
    return progress;
}

// A path from Python: a str, bytes or an os.PathLike, in the file system's encoding.
std::string path_argument(py::handle path, const char* name = "path") {
    const py::module_ os = py::module_::import("os");
    if (!py::isinstance<py::str>(path) && !py::isinstance<py::bytes>(path) &&
        !py::hasattr(path, "__fspath__"))
        throw py::type_error(std::string(name) + " must be a str, bytes or os.PathLike, not " +
                             type_name(path) + ".");
    py::object encoded;
    try {
        encoded = os.attr("fsencode")(path);
    } catch (py::error_already_set& fault) {
        if (!fault.matches(PyExc_UnicodeError)) throw;
        throw py::value_error(std::string(name) +
                              " cannot be written in the file system's encoding: " + repr_of(path) +
                              ".");
    }
    const std::string text = encoded.cast<std::string>();
    if (text.find('\0') != std::string::npos)
        raise_sentence(PyExc_ValueError, std::string(name) + " holds a null character: '" +
                                             text.substr(0, text.find('\0')) + "\\0...'.");
    return text;
}

// ---- numpy to the core ----

using KrausRows = std::vector<std::vector<std::vector<Complex>>>;  // M operators, D rows each

const char* const kraus_forms =
    "The Kraus operators must be D x D arrays (a list of them, an M x D x D array or a Channel)";

// Whether a Python exception is one that numpy gives for what cannot be an array of numbers
// (TypeError, ValueError, OverflowError), not one to pass on as itself (KeyboardInterrupt,
// MemoryError, ...).
bool is_conversion_fault(py::error_already_set& fault) {
    return fault.matches(PyExc_TypeError) || fault.matches(PyExc_ValueError) ||
           fault.matches(PyExc_OverflowError);
}

// The shape numpy would give `object`, read without converting anything: an array's own shape
// (a broadcast view of any size costs nothing), a list's or a tuple's length followed by its
// first item's shape. Lengths are read down to `axes` axes and no further than one longer than
// `most`, so that a list of huge views is not looked into either.
std::vector<py::ssize_t> shape_before_conversion(py::handle object, int axes, py::ssize_t most) {
    std::vector<py::ssize_t> shape;
    py::handle item = object;
    for (int axis = 0; axis < axes; ++axis) {
        if (py::isinstance<py::array>(item)) {
            const auto a = py::reinterpret_borrow<py::array>(item);
            for (py::ssize_t i = 0; i < a.ndim(); ++i) shape.push_back(a.shape(i));
            return shape;
        }
        if (!PyList_Check(item.ptr()) && !PyTuple_Check(item.ptr())) return shape;
        const py::ssize_t length = PySequence_Fast_GET_SIZE(item.ptr());
        shape.push_back(length);
        if (length == 0 || length > most) return shape;
        item = PySequence_Fast_GET_ITEM(item.ptr(), 0);
    }
    return shape;
}

// An input that is neither an array nor a list or tuple, as numpy would read it but with its
// own exceptions passed on (numpy swallows a KeyboardInterrupt of __len__ or __iter__): an
// object with __array__ as its array; any other iterable (an iterator, a generator, a
// sequence) as a list of at most most + 1 items, as many as a refusal needs, so that an endless
// one ends too. None for an array, a list, a tuple, text or a single value.
py::object taken_items(py::handle object, py::ssize_t most) {
    PyObject* p = object.ptr();
    if (py::isinstance<py::array>(object) || PyList_Check(p) || PyTuple_Check(p) ||
        PyUnicode_Check(p) || PyBytes_Check(p) || PyDict_Check(p))
        return {};
    if (py::hasattr(object, "__array__"))
        return py::module_::import("numpy").attr("asarray")(object);
    if (Py_TYPE(p)->tp_iter == nullptr && !PySequence_Check(p)) return {};
    py::list items;
    for (py::handle item : object) {
        items.append(item);
        if (static_cast<py::ssize_t>(py::len(items)) > most) break;
    }
    return std::move(items);
}

// A refusal of a shape before its conversion (too many entries to convert), or "".
using SizeFault = std::function<std::string(const std::vector<py::ssize_t>& shape)>;

// The shape's text, as numpy writes it: (3,), (2, 2).
std::string shape_text(const std::vector<py::ssize_t>& shape) {
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]) + (shape.size() == 1 ? "," : "");
    return text + ")";
}

std::vector<py::ssize_t> shape_of(const py::array& a) {
    return std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim());
}

// An array of complex numbers from anything numpy turns into one, named `name` in sentences.
// Numbers of any numpy type are taken (bool, integer, real, complex, objects that are numbers);
// text is refused, not read as numbers. `rounding`, when given, is raised to the relative
// rounding of the array's type (numpy.finfo(dtype).eps) when that is coarser than a double's.
// `size_fault` refuses a shape with more than `axes` axes or an axis longer than a run takes
// before anything is converted (a broadcast view of 20000 x 20000 would make 6.4 GB); an
// iterator gives at most one item more than that.
ComplexArray number_array(py::handle object, const std::string& name, double* rounding, int axes,
                          const SizeFault& size_fault) {
    const py::module_ numpy = py::module_::import("numpy");
    const auto refuse_size = [&](const std::vector<py::ssize_t>& shape) {
        const std::string fault = size_fault(shape);
        if (!fault.empty()) throw py::value_error(fault);
    };
    py::object items = taken_items(object, MutInf::capacity);
    if (items) object = items;
    refuse_size(shape_before_conversion(object, axes + 1, MutInf::capacity));
    py::array given;
    try {
        given = numpy.attr("asarray")(object);
    } catch (py::error_already_set& fault) {
        if (!is_conversion_fault(fault)) throw;
        throw py::value_error(name + " is not an array of numbers (" + text_of(fault.value()) +
                              ").");
    }
    refuse_size(shape_of(given));
    const char kind = given.dtype().kind();
    if (std::string("biufcO").find(kind) == std::string::npos)
        throw py::type_error(name + " must hold numbers, not " + text_of(given.dtype()) + ".");
    ComplexArray a;
    try {
        a = ComplexArray::ensure(numpy.attr("ascontiguousarray")(given, "dtype"_a = "complex128"));
    } catch (py::error_already_set& fault) {
        // An entry's own KeyboardInterrupt or MemoryError passes on as itself.
        if (!is_conversion_fault(fault)) throw;
    }
    if (!a) throw py::type_error(name + " must hold numbers: an entry of it is not one.");
    if (rounding && (kind == 'f' || kind == 'c')) {
        const double eps = numpy.attr("finfo")(given.dtype()).attr("eps").cast<double>();
        if (eps > std::numeric_limits<double>::epsilon()) *rounding = std::max(*rounding, eps);
    }
    return a;
}

// A shape of more axes than `axes` or with an axis longer than a run's capacity: a sentence
// that begins with `subject` ("Kraus operator 2 is") and names the shape, or "".
std::string oversized(const std::vector<py::ssize_t>& shape, int axes, const std::string& subject,
                      const std::string& expected) {
    bool over = false;
    double entries = 1;
    for (py::ssize_t length : shape) {
        over = over || length > MutInf::capacity;
        entries *= static_cast<double>(length);
    }
    // More axes than asked, each within the capacity: refused before conversion only when they
    // hold more entries than the largest input asked for; after it, in its own words otherwise.
    over = over || (static_cast<int>(shape.size()) > axes &&
                    entries > std::pow(static_cast<double>(MutInf::capacity), axes));
    if (!over) return "";
    return subject + " an array of shape " + shape_text(shape) + ": " + expected;
}

// Whether `object` can be iterated, asked without calling its __iter__ (whose KeyboardInterrupt
// or MemoryError must pass on as itself).
bool iterable(py::handle object) {
    return Py_TYPE(object.ptr())->tp_iter != nullptr || PySequence_Check(object.ptr());
}

// The Kraus operators of one use, D_out x D each (all of one shape), as the rows of a channel
// file. `rounding` is set
// to the coarsest rounding of their types (see number_array).
KrausRows kraus_rows(py::handle kraus_object, double& rounding) {
    rounding = 0;
    py::object kraus = py::reinterpret_borrow<py::object>(kraus_object);
    if (!py::isinstance<py::array>(kraus) && py::hasattr(kraus, "__array__"))
        kraus = py::module_::import("numpy").attr("asarray")(kraus);
    std::vector<py::object> items;
    if (py::isinstance<py::str>(kraus) || py::isinstance<py::bytes>(kraus) ||
        py::isinstance<py::dict>(kraus) || !iterable(kraus))
        throw py::type_error(std::string(kraus_forms) + ", not " + type_name(kraus) + ".");
    if (py::isinstance<py::array>(kraus)) {
        const auto a = py::reinterpret_borrow<py::array>(kraus);
        if (a.ndim() == 2) {
            items.push_back(a);  // a single operator
        } else if (a.ndim() != 3) {
            throw py::value_error(std::string(kraus_forms) + ", not an array of shape " +
                                  shape_text(shape_of(a)) + ".");
        }
    }
    // Taken up to one more than a channel holds, so that an endless iterator ends too.
    if (items.empty())
        for (py::handle item : kraus) {
            if (items.size() == static_cast<std::size_t>(MutInf::capacity))
                throw py::value_error("There are more than " + std::to_string(MutInf::capacity) +
                                      " Kraus operators: a channel has from 1 to " +
                                      std::to_string(MutInf::capacity) + ".");
            items.push_back(py::reinterpret_borrow<py::object>(item));
        }
    if (items.empty()) throw py::value_error("There is no Kraus operator: a channel needs one.");
    KrausRows rows;
    py::ssize_t D = 0, D_out = 0;  // columns (the input dimension) and rows (the output's)
    const auto shape = [](py::ssize_t r, py::ssize_t c) {
        return std::to_string(r) + " x " + std::to_string(c);
    };
    for (std::size_t m = 0; m < items.size(); ++m) {
        const std::string name = "Kraus operator " + std::to_string(m + 1);
        const ComplexArray a = number_array(
            items[m], name, &rounding, 2, [&name](const std::vector<py::ssize_t>& shape) {
                return oversized(shape, 2, name + " is",
                                 "the Kraus operators must be D_out x D with D_out and D from 1 "
                                 "to " +
                                     std::to_string(MutInf::capacity) + ".");
            });
        if (a.ndim() != 2)
            throw py::value_error(name + " is not a matrix: its shape is " +
                                  shape_text(shape_of(a)) + ".");
        if (m == 0) D_out = a.shape(0), D = a.shape(1);
        if (a.shape(0) != D_out || a.shape(1) != D)
            throw py::value_error(name + " is " + shape(a.shape(0), a.shape(1)) +
                                  " where Kraus operator 1 is " + shape(D_out, D) +
                                  ": all must have one shape, D_out x D.");
        if (D < 1 || D > MutInf::capacity || D_out < 1 || D_out > MutInf::capacity)
            throw py::value_error("The Kraus operators are " + shape(D_out, D) +
                                  ": D_out and D must be from 1 to " +
                                  std::to_string(MutInf::capacity) + ".");
        auto view = a.unchecked<2>();
        std::vector<std::vector<Complex>> op(static_cast<std::size_t>(D_out));
        for (py::ssize_t r = 0; r < D_out; ++r)
            for (py::ssize_t c = 0; c < D; ++c) op[r].push_back(view(r, c));
        rows.push_back(std::move(op));
    }
    return rows;
}

// Kraus operators given in a type coarser than a double (float32, complex64) are exact only to
// that type's rounding: sum K^dagger K differs from the identity by some multiples of it
// (1e-8 for float32) however exact the channel meant. Within 100 roundings of the type (and
// below the refusal's 1e-3) they are taken as the channel meant, made exactly trace preserving,
// K_m S^-1/2 with S = sum K^dagger K, as a search makes them after its warning, and draw no
// warning: the warning's threshold follows the input's precision. Further off, they are left
// for the checks and their warning or refusal.
void hold_to_their_precision(KrausRows& kraus, double rounding) {
    const double explained = std::min(100 * rounding, trace_preservation_refused);
    if (!(rounding > 0) || !(explained > trace_preservation_warned)) return;
    const int D_out = static_cast<int>(kraus.front().size());
    const int D = static_cast<int>(kraus.front().front().size());
    Eigen::MatrixXcd S = Eigen::MatrixXcd::Zero(D, D);
    for (const auto& K : kraus)
        for (int r = 0; r < D; ++r)
            for (int c = 0; c < D; ++c)
                for (int i = 0; i < D_out; ++i) S(r, c) += std::conj(K[i][r]) * K[i][c];
    const double deviation = (S - Eigen::MatrixXcd::Identity(D, D)).cwiseAbs().maxCoeff();
    if (!(deviation >= trace_preservation_warned && deviation < explained)) return;
    ComplexMatrix3D operators(kraus.size(), ComplexMatrix(D_out, D));
    for (std::size_t m = 0; m < kraus.size(); ++m)
        for (int r = 0; r < D_out; ++r)
            for (int c = 0; c < D; ++c) operators[m][r][c] = kraus[m][r][c];
    operators = exactly_trace_preserving(std::move(operators), D);
    for (std::size_t m = 0; m < kraus.size(); ++m)
        for (int r = 0; r < D_out; ++r)
            for (int c = 0; c < D; ++c) kraus[m][r][c] = operators[m][r][c];
}

// The channel file of Kraus operators (D_out x D) used `uses` times with J states and K outcomes
// (0: N = D^C and N_out = D_out^C). D is the first row's length unless given (a file's rows may
// be shorter).
ChannelFile channel_file(KrausRows kraus, int uses, int J, int K, int D = 0) {
    ChannelFile file;
    file.D = D > 0 ? D : static_cast<int>(kraus.front().front().size());
    const int D_out = static_cast<int>(kraus.front().size());
    if (D_out != file.D) file.D_out = D_out;
    file.M = static_cast<int>(kraus.size());
    file.C = uses;
    long long N = 1, N_out = 1;
    for (int c = 0; c < uses && N <= MutInf::capacity; ++c) N *= file.D;
    for (int c = 0; c < uses && N_out <= MutInf::capacity; ++c) N_out *= D_out;
    if (N > MutInf::capacity)
        throw py::value_error("The channel used C = " + std::to_string(uses) +
                              " times acts on more than " + std::to_string(MutInf::capacity) +
                              " dimensions (D^C with D = " + std::to_string(file.D) + ").");
    if (N_out > MutInf::capacity)
        throw py::value_error("The channel used C = " + std::to_string(uses) +
                              " times has outputs of more than " +
                              std::to_string(MutInf::capacity) +
                              " dimensions (D_out^C with D_out = " + std::to_string(D_out) + ").");
    file.N = static_cast<int>(N);
    file.J = J > 0 ? J : file.N;
    file.K = K > 0 ? K : static_cast<int>(N_out);
    file.kraus = std::move(kraus);
    return file;
}

// The channel file of a Channel or of Kraus operators, with the sizes given replacing the
// Channel's own (a Channel's N is kept unless the uses change).
ChannelFile channel_argument(py::handle kraus, py::handle uses, py::handle states,
                             py::handle outcomes) {
    const int C = size_argument(uses, 0, "uses");
    // The counts by the names the package tarnel gives them.
    const int J = size_argument(states, 0, "num_states");
    const int K = size_argument(outcomes, 0, "num_outcomes");
    if (py::isinstance<Channel>(kraus)) {
        ChannelFile file = py::cast<const Channel&>(kraus).file;
        // Other uses make another N, and J and K follow it unless given.
        if (C > 0 && C != file.C) file = channel_file(file.kraus, C, 0, 0, file.D);
        if (J > 0) file.J = J;
        if (K > 0) file.K = K;
        return file;
    }
    double rounding = 0;
    KrausRows rows = kraus_rows(kraus, rounding);
    hold_to_their_precision(rows, rounding);
    return channel_file(std::move(rows), C > 0 ? C : 1, J, K);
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
        check =
            file.rectangular() ? check_channel(channel_problem_of(file)) : check_channel(problem);
        fault = check.refusal;
    }
    if (!fault.empty()) throw py::value_error(fault);
    give_warnings(check.warnings);
}

// Held matrices: an array of count x N x N. `rounding` as number_array gives it.
ComplexMatrix3D matrix_list(py::handle object, const char* what, double& rounding) {
    const std::string name = std::string("The held ") + what;
    const ComplexArray a =
        number_array(object, name, &rounding, 3, [&name](const std::vector<py::ssize_t>& shape) {
            if (!shape.empty() && shape[0] > MutInf::capacity)
                return name + " are " + std::to_string(shape[0]) +
                       " matrices: a run holds from 1 to " + std::to_string(MutInf::capacity) + ".";
            return oversized(shape, 3, name + " are",
                             "held matrices are count x N x N with N from 1 to " +
                                 std::to_string(MutInf::capacity) + ".");
        });
    if (a.ndim() != 3)
        throw py::value_error(name +
                              " must be an array of matrices (count x N x N), not of shape " +
                              shape_text(shape_of(a)) + ".");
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

// Held states or outcomes given in a type coarser than a double, as the Kraus operators of
// hold_to_their_precision: when they pass the held checks with tolerances of 100 roundings of
// their type (Hermitian, no eigenvalue below 0, the traces' sum 1 or the outcomes' sum I), they
// are the matrices meant and are made exact here, without the warning a search gives for
// matrices it moved; otherwise ValueError names the fault found with those tolerances (the
// search's own, tighter, could name a rounding of the type instead).
void hold_held_to_their_precision(HeldMatrices& held, int N, int N_out, double states_rounding,
                                  double outcomes_rounding) {
    const auto tolerances = [](double rounding) {
        const double allowed = 100 * rounding;
        return HeldTolerances{std::max(exact_held_input.hermitian, allowed),
                              std::max(exact_held_input.eigenvalue, allowed),
                              std::max(exact_held_input.sum, allowed)};
    };
    if (held.states && states_rounding > 0) {
        const std::string fault = held_states_fault(*held.states, N, tolerances(states_rounding));
        if (!fault.empty()) throw py::value_error(fault);
        make_states_exact(*held.states, N);
    }
    if (held.outcomes && outcomes_rounding > 0) {
        const std::string fault =
            held_outcomes_fault(*held.outcomes, N_out, tolerances(outcomes_rounding));
        if (!fault.empty()) throw py::value_error(fault);
        make_outcomes_exact(*held.outcomes, N_out);
    }
}

// ---- the core to numpy ----

py::array_t<Complex> kraus_array(const std::vector<std::vector<Complex>>& rows, int D_out, int D) {
    py::array_t<Complex> a({D_out, D});
    auto out = a.mutable_unchecked<2>();
    for (int r = 0; r < D_out; ++r)
        for (int c = 0; c < D; ++c)
            out(r, c) = r < static_cast<int>(rows.size()) && c < static_cast<int>(rows[r].size())
                            ? rows[r][c]
                            : Complex(0);
    return a;
}

py::list kraus_list(const ChannelFile& file) {
    py::list list;
    for (const auto& rows : file.kraus) list.append(kraus_array(rows, file.output_D(), file.D));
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
            return shown_text(value.get<std::string>());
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
    if (found.holevo_capacity_asked) {
        // The Holevo capacity's result: the value, its bounds and the ensemble.
        for (const char* absent : {"holevo_capacity", "holevo_capacity_lower",
                                   "holevo_capacity_upper", "states", "priors"})
            result.attr(absent) = py::none();
    } else {
        for (const char* absent :
             {"mutual_information", "states", "priors", "povm", "report_error"})
            result.attr(absent) = py::none();
    }
    if (found.has_result()) {
        result.attr("states") = matrix_array(found.states, found.J, found.N);
        if (!found.holevo_capacity_asked)
            result.attr("povm") =
                matrix_array(found.povm, found.K, found.N_out > 0 ? found.N_out : found.N);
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
    // The report's path as it was given: decoded as os.fsdecode decodes it.
    if (py::hasattr(result, "report") && !result.attr("report").is_none())
        result.attr("report") =
            py::module_::import("os").attr("fsdecode")(py::bytes(found.report_path));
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

double tolerance_argument(py::handle tolerance) {
    if (tolerance.is_none()) return RunSettings{}.tolerance;
    double value = 0;
    std::string fault;
    if (!read_tolerance(number_text(real_number(tolerance, "tolerance")), value, fault))
        throw py::value_error(fault);
    return value;
}

// The count a side is searched or held with: the held matrices' count, which a count given must
// equal; else the count given (None for N).
py::object held_count(py::handle given, const std::optional<ComplexMatrix3D>& held,
                      const char* name, const char* argument, const char* noun) {
    if (!held || held->empty()) return py::reinterpret_borrow<py::object>(given);
    const int count = static_cast<int>(held->size());
    if (!given.is_none() && size_argument(given, 0, name) != count)
        throw py::value_error(std::string(name) + " = " + text_of(given) + ", but " + argument +
                              " holds " + std::to_string(count) + " " + noun + ": leave " + name +
                              " out, or give as many.");
    return py::int_(count);
}

// Why a report asked for was not written: the writer's reason, or that there was nothing to
// write.
std::string report_reason(const SearchResult& result) {
    return result.report_error.empty() ? "the search found no valid point to write"
                                       : result.report_error;
}

// The sentence of a report that cannot be written.
std::string report_sentence(const std::string& path, const std::string& why) {
    return "the report cannot be written to '" + path + "': " + why + ".";
}

// Warns (ReportWarning) of a report asked for that was not written, where a search ended by
// Ctrl+C or by an exception raises that in place of OSError. A warning made an error by the
// warnings filter gives way to the exception already on its way.
void warn_unwritten_report(const std::optional<std::string>& path, const SearchResult& result) {
    if (!path || result.report_written) return;
    const std::string sentence = utf8_of(shown_text(report_sentence(*path, report_reason(result))));
    if (PyErr_WarnEx(report_warning_category, sentence.c_str(), 1) != 0) PyErr_Clear();
}

// Raises OSError for a report that was asked for and cannot be written, with the result reached
// as its `result` (None when the search has not run).
[[noreturn]] void raise_report_error(const std::string& path, const std::string& why,
                                     const py::object& result) {
    const py::object error = py::handle(PyExc_OSError)(shown_text(report_sentence(path, why)));
    error.attr("result") = result;
    PyErr_SetObject(PyExc_OSError, error.ptr());
    throw py::error_already_set();
}

// The report's path, refused before a search when its folder does not exist or cannot be
// written (a search may take hours, and its report is written at its end).
std::string report_argument(py::handle report) {
    const std::string path = path_argument(report, "report");
    const py::module_ os = py::module_::import("os");
    const py::object folder =
        os.attr("path").attr("dirname")(os.attr("path").attr("abspath")(py::bytes(path)));
    if (!os.attr("path").attr("isdir")(folder).cast<bool>())
        raise_report_error(path, "its folder does not exist", py::none());
    if (!os.attr("access")(folder, os.attr("W_OK")).cast<bool>())
        raise_report_error(path, "its folder cannot be written to", py::none());
    return path;
}

// The latest progress of a search, written by its observer and read by the caller's thread.
struct SearchProgress {
    std::mutex mutex;
    bool fresh = false;
    int start = 0, attempt = 0, iteration = 0;
    double mutual_information = 0;  // bits, of the start's current point
    int planned = 1;                // the starts planned so far
    double best = -INFINITY;        // bits, the best value any start has reached
};

// A falsy answer of a progress callback (False, 0, numpy.False_, an empty container) asks the
// run to stop; None, what a function without a return gives, and truthy ones let it go on.
// An answer without a truth value raises its TypeError or ValueError.
bool asks_to_stop(const py::object& answer) {
    if (answer.is_none()) return false;
    const int truth = PyObject_IsTrue(answer.ptr());
    if (truth < 0) throw py::error_already_set();
    return truth == 0;
}

// An exception of a progress callback, which ended the run, with `attribute` set to what
// reached() gives (the point or the rows reached), as KeyboardInterrupt carries it; without it
// when that cannot be made or set.
void attach_reached(py::error_already_set& error, const char* attribute,
                    const std::function<py::object()>& reached) {
    try {
        const py::object made = reached();
        if (PyObject_SetAttrString(error.value().ptr(), attribute, made.ptr()) != 0) PyErr_Clear();
    } catch (py::error_already_set&) {
        // The exception goes on without the point.
    }
}

py::object accessible_information(py::handle kraus, py::handle uses, py::handle states,
                                  py::handle outcomes, py::handle seed, py::handle starts,
                                  py::handle threads, py::handle tolerance, py::object fixed_states,
                                  py::object fixed_povm, py::object progress, py::object report,
                                  py::handle dg_percentage) {
    progress = progress_argument(progress);
    SearchRequest request;
    HeldMatrices& held = request.held;
    double states_rounding = 0, outcomes_rounding = 0;
    if (!fixed_states.is_none()) held.states = matrix_list(fixed_states, "states", states_rounding);
    if (!fixed_povm.is_none())
        held.outcomes = matrix_list(fixed_povm, "POVM outcomes", outcomes_rounding);
    // A size not asked for follows the held side (prepare: min(N^2, 64) outcomes for held
    // states, K states for a held measurement); a Channel brings its own for the searched side.
    const bool own_sizes = py::isinstance<Channel>(kraus);
    request.states_given = !states.is_none() || (own_sizes && !held.states);
    request.outcomes_given = !outcomes.is_none() || (own_sizes && !held.outcomes);
    // Held matrices bring their count.
    const ChannelFile file = channel_argument(
        kraus, uses, held_count(states, held.states, "num_states", "fixed_states", "states"),
        held_count(outcomes, held.outcomes, "num_outcomes", "fixed_povm", "outcomes"));
    request.channel = channel_problem_of(file);
    hold_held_to_their_precision(held, file.N, request.channel.output_N(), states_rounding,
                                 outcomes_rounding);
    request.settings.tolerance = tolerance_argument(tolerance);
    request.settings.DG_percentage = whole_in_range(dg_percentage, 0, 100, "dg_percentage");
    request.starts = whole_in_range(starts, 0, most_starts, "starts");
    request.threads = whole_in_range(threads, 0, most_threads, "threads");
    request.seed = seed_argument(seed);
    const std::optional<std::string> report_path =
        report.is_none() ? std::nullopt : std::optional<std::string>(report_argument(report));

    std::atomic<bool> stop{false};
    request.stop = [&stop] { return stop.load(); };
    SearchProgress latest;
    // With the count automatic (starts = 0), more starts are planned as they begin.
    const int least_starts = fixed_states.is_none() || fixed_povm.is_none()
                                 ? (request.starts > 0 ? request.starts : SearchPlan{}.min_starts)
                                 : 1;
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
            latest.planned = std::max({latest.planned, least_starts, start});
            if (bits > latest.best) latest.best = bits;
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
            now.planned = latest.planned;
            now.best = latest.best;
        }
        if (asks_to_stop(progress(now.start, now.attempt, now.iteration, now.mutual_information,
                                  now.planned, now.best)))
            stop = true;
    };

    SearchResult result;
    bool finished = false;
    try {
        finished = run_beside_python(
            [&] {
                result = search(*prepared.search);
                if (report_path) write_search_report(result, *report_path);
            },
            stop, show_progress, progress.is_none() && brief_search(*prepared.search));
    } catch (py::error_already_set& error) {
        attach_reached(error, "result", [&] { return make_result(result); });
        warn_unwritten_report(report_path, result);
        throw;
    }
    if (!finished)
        raise_interrupt("result", [&] {
            warn_unwritten_report(report_path, result);
            return make_result(result);
        });
    give_warnings(result.warnings);
    py::object made = make_result(result);
    if (report_path && !result.report_written)
        raise_report_error(*report_path, report_reason(result), made);
    return made;
}

py::object holevo_capacity(py::handle kraus, py::handle uses, py::handle states, py::handle seed,
                           py::handle tolerance, py::handle starts) {
    SearchRequest request;
    request.question = SearchRequest::Question::holevo_capacity;
    request.states_given = !states.is_none();
    request.channel = channel_problem_of(channel_argument(kraus, uses, states, py::none()));
    request.settings.tolerance = tolerance_argument(tolerance);
    request.seed = seed_argument(seed);
    request.starts = whole_in_range(starts, 0, most_starts, "starts");
    std::atomic<bool> stop{false};
    request.stop = [&stop] { return stop.load(); };
    const Prepared prepared = prepare(request);
    if (!prepared.ok()) throw py::value_error(prepared.refusal->sentence);
    SearchResult result;
    const bool finished =
        run_beside_python([&] { result = search(*prepared.search); }, stop, [] {});
    if (!finished) raise_interrupt("result", [&] { return make_result(result); });
    give_warnings(result.warnings);
    return make_result(result);
}

// A sentence of the core's, begun with a capital and ended with a full stop.
std::string sentence(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + ".";
}

// A standard channel from its name (as find_standard_channel takes it: "depolarizing" and
// "amplitude_damping" too) and its parameters, in order from `first` (a sweep's first is its
// own) or by name. The spec is checked only for what Python gives: make_standard_channel and
// check_sweep check the values' ranges.
StandardChannelSpec channel_spec(py::handle name, const py::args& given, const py::kwargs& named,
                                 std::size_t first = 0) {
    if (!py::isinstance<py::str>(name))
        throw py::type_error("The channel's name must be a str, not " + type_name(name) + ".");
    const StandardChannel* channel =
        find_standard_channel(text_argument(name, "The channel's name"));
    if (!channel) {
        std::string names;
        for (const StandardChannel& c : standard_channels())
            names += std::string(names.empty() ? "" : ", ") + c.name;
        throw py::value_error("unknown channel " + repr_of(name) + ": the channels are " + names +
                              ".");
    }
    StandardChannelSpec spec;
    spec.name = channel->name;
    const std::vector<StandardParameter>& parameters = channel->parameters;
    spec.parameters.assign(parameters.size(), std::numeric_limits<double>::quiet_NaN());
    std::string listed;
    for (const StandardParameter& parameter : parameters)
        listed += std::string(listed.empty() ? "" : ", ") + parameter.name;
    if (first + given.size() > parameters.size())
        throw py::type_error(std::string(channel->name) + " takes " +
                             std::to_string(parameters.size() - first) + " parameter" +
                             (parameters.size() - first == 1 ? "" : "s") +
                             (first ? " besides the swept one" : "") + " (" + listed + "), not " +
                             std::to_string(given.size()) + ".");
    const auto set = [&](std::size_t i, py::handle value) {
        const std::string what =
            std::string("The parameter ") + parameters[i].name + " of " + channel->name;
        if (!std::isnan(spec.parameters[i])) throw py::type_error(what + " is given twice.");
        spec.parameters[i] = finite_number(value, what);
    };
    for (std::size_t i = 0; i < given.size(); ++i) set(first + i, given[i]);
    for (const auto& [key, value] : named) {
        const std::string wanted = text_of(key);
        std::size_t i = 0;
        while (i < parameters.size() && wanted != parameters[i].name) ++i;
        if (i == parameters.size() || i < first)
            throw py::type_error(std::string(channel->name) + " has no parameter '" + wanted +
                                 "': its parameters are " + listed + ".");
        set(i, value);
    }
    return spec;
}

py::list channel(py::handle name, py::args parameters, py::kwargs named) {
    const StandardChannelSpec spec = channel_spec(name, parameters, named);
    ChannelFile file;
    std::string error;
    if (!make_standard_channel(spec, 1, 0, 0, file, error)) throw py::value_error(sentence(error));
    return kraus_list(file);
}

py::object channels(bool dimensions) {
    if (dimensions) {
        py::dict shapes;
        for (const StandardChannel& c : standard_channels()) shapes[c.name] = c.dimensions;
        return std::move(shapes);
    }
    py::list names;
    for (const StandardChannel& c : standard_channels()) names.append(c.name);
    return std::move(names);
}

// The complementary channel's Kraus operators (io/standard_channels.h): one for each output
// index of the channel, each M x D.
py::list complement(py::handle kraus) {
    double rounding = 0;
    KrausRows rows = kraus_rows(kraus, rounding);
    ChannelFile file = channel_file(std::move(rows), 1, 0, 0);
    return kraus_list(complementary_channel(file));
}

// A float, or None for a missing value.
py::object optional_float(const std::optional<double>& value) {
    return value ? py::object(py::float_(*value)) : py::object(py::none());
}

py::dict sweep_row(const SweepRow& row, bool holevo_capacity) {
    py::dict dict;
    for (const SweepField& field : sweep_row_fields(row, holevo_capacity)) {
        if (field.kind == SweepField::Kind::word)
            dict[field.name] = field.word;
        else if (field.kind == SweepField::Kind::count)
            dict[field.name] = static_cast<long long>(*field.number);
        else
            dict[field.name] = optional_float(field.number);
    }
    return dict;
}

// The columns of a sweep's rows, in order, each with its kind ("parameter", "bits", "count" or
// "word"): the one list that tarnel-cli's table, its JSON rows and the package's rows follow.
py::list sweep_columns(py::handle holevo_capacity_object) {
    const bool holevo_capacity = truth_argument(holevo_capacity_object, "holevo_capacity");
    py::list columns;
    for (const SweepField& field : sweep_row_fields(SweepRow{}, holevo_capacity)) {
        using Kind = SweepField::Kind;
        const char* kind = field.kind == Kind::parameter ? "parameter"
                           : field.kind == Kind::bits    ? "bits"
                           : field.kind == Kind::count   ? "count"
                                                         : "word";
        columns.append(py::make_tuple(field.name, kind));
    }
    return columns;
}

// A sweep's shard: "I/N" or a pair (I, N) of whole numbers with 1 <= I <= N.
void shard_argument(py::handle shard, SweepPlan& plan) {
    const std::string refusal =
        "shard must be 'I/N' or a pair (I, N) of whole numbers with "
        "1 <= I <= N, not ";
    if (py::isinstance<py::str>(shard)) {
        const std::vector<std::string> pieces = cut_text(text_argument(shard, "shard"), '/');
        int index = 0, count = 0;
        if (pieces.size() != 2 || !read_whole_number(pieces[0], index) ||
            !read_whole_number(pieces[1], count) || !sweep_shard_fault(index, count).empty())
            throw py::value_error(refusal + repr_of(shard) + ".");
        plan.shard_index = index;
        plan.shard_count = count;
        return;
    }
    if (!py::isinstance<py::sequence>(shard) || py::len(shard) != 2)
        throw py::type_error(refusal + type_name(shard) + ".");
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(shard);
    const int count = whole_in_range(pair[1], 1, largest_sweep_points, "The shard count N");
    plan.shard_index = whole_in_range(pair[0], 1, count, "The shard index I");
    plan.shard_count = count;
}

// A sweep's shard, if any, into the plan; a shard needs a seed.
void shard_and_seed(py::handle shard, py::handle seed, SweepPlan& plan) {
    if (shard.is_none()) return;
    shard_argument(shard, plan);
    if (seed.is_none())
        throw py::value_error(
            "A shard needs a seed, so that the shards of one sweep search with the same seed.");
}

// A sweep's settings from Python, checked before any point runs: the sweep's arguments, then
// every point's channel (check_sweep).
SweepSettings sweep_settings(py::handle name, py::handle start, py::handle stop_at,
                             py::handle points, const py::args& fixed, py::handle uses,
                             py::handle states, py::handle outcomes, py::handle seed,
                             py::handle shard, py::handle tolerance, py::handle dg_percentage,
                             bool holevo_capacity = false) {
    SweepSettings settings;
    settings.holevo_capacity = holevo_capacity;
    std::string error;
    settings.channel = channel_spec(name, fixed, py::kwargs(), 1);
    settings.plan.from = finite_number(start, "start");
    settings.plan.to = finite_number(stop_at, "stop");
    settings.plan.points = whole_in_range(points, 1, largest_sweep_points, "points");
    if (settings.plan.points == 1 && settings.plan.from != settings.plan.to)
        throw py::value_error("A sweep of one point needs start = stop.");
    shard_and_seed(shard, seed, settings.plan);
    settings.uses = size_argument(uses, 1, "uses");
    settings.states = size_argument(states, 0, "num_states");
    settings.outcomes = size_argument(outcomes, 0, "num_outcomes");
    settings.request.settings.tolerance = tolerance_argument(tolerance);
    settings.request.settings.DG_percentage =
        whole_in_range(dg_percentage, 0, 100, "dg_percentage");
    settings.request.seed = seed_argument(seed);
    if (!check_sweep(settings, error)) throw py::value_error(sentence(error));
    return settings;
}

// What the package's sweep (python/tarnel/_sweep.py), which runs the points itself, takes from
// the checks of sweep: the one seed of every point and the parameters of the shard's points.
py::tuple sweep_plan(py::handle name, py::handle start, py::handle stop_at, py::handle points,
                     py::args fixed, py::handle uses, py::handle states, py::handle outcomes,
                     py::handle seed, py::handle shard, py::handle tolerance, py::object progress,
                     py::handle dg_percentage) {
    progress_argument(progress);
    const SweepSettings settings = sweep_settings(name, start, stop_at, points, fixed, uses, states,
                                                  outcomes, seed, shard, tolerance, dg_percentage);
    py::list parameters;
    for (int i = 1; i <= settings.plan.points; ++i)
        if (in_shard(settings.plan, i)) parameters.append(sweep_parameter(settings.plan, i));
    return py::make_tuple(*settings.request.seed, parameters);
}

// The same for a sweep over `count` values the caller gives: the one seed and the indices
// (from 0) of the shard's values.
py::tuple sweep_shard(py::handle count, py::handle shard, py::handle seed, py::object progress) {
    progress_argument(progress);
    SweepPlan plan;
    plan.points = whole_in_range(count, 0, std::numeric_limits<int>::max(), "count");
    shard_and_seed(shard, seed, plan);
    py::list indices;
    for (int i = 1; i <= plan.points; ++i)
        if (in_shard(plan, i)) indices.append(i - 1);
    return py::make_tuple(seed_argument(seed), indices);
}

py::list sweep(py::handle name, py::handle start, py::handle stop_at, py::handle points,
               py::args fixed, py::handle uses, py::handle states, py::handle outcomes,
               py::handle seed, py::object shard, py::handle tolerance, py::object progress,
               py::handle dg_percentage, py::handle holevo_capacity_object) {
    const bool holevo_capacity = truth_argument(holevo_capacity_object, "holevo_capacity");
    progress = progress_argument(progress);
    const SweepSettings settings =
        sweep_settings(name, start, stop_at, points, fixed, uses, states, outcomes, seed, shard,
                       tolerance, dg_percentage, holevo_capacity);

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
    const auto table = [&rows, &settings] {
        py::list list;
        for (const SweepRow& row : rows) list.append(sweep_row(row, settings.holevo_capacity));
        return py::object(std::move(list));
    };
    bool finished = false;
    try {
        finished = run_beside_python(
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
    } catch (py::error_already_set& error) {
        attach_reached(error, "rows", table);
        throw;
    }
    if (!finished) raise_interrupt("rows", table);
    return table();
}

py::object read_channel(py::handle path_object) {
    const std::string path = path_argument(path_object);
    // Without the GIL: a pipe may keep the reading waiting for its writer (up to the reader's
    // idle limit), a device may give 64 MB, and other threads go on meanwhile.
    const ChannelReadResult read = without_gil([&path] { return read_channel_file(path); });
    if (!read.ok) {
        // As the command line says it: a fault inside the file names its line, and the path.
        if (read.names_line) raise_sentence(PyExc_ValueError, path + ": " + read.error + ".");
        raise_sentence(PyExc_OSError, read.error + ".");
    }
    return py::cast(Channel{read.channel});
}

void write_channel(py::handle path_object, py::handle kraus, py::handle uses, py::handle states,
                   py::handle outcomes) {
    const std::string path = path_argument(path_object);
    const ChannelFile file = channel_argument(kraus, uses, states, outcomes);
    check_before_run(file);
    std::string error;
    const bool written =
        without_gil([&path, &file, &error] { return write_channel_file(path, file, error); });
    if (!written) {
        const std::string sentence =
            "the channel was not written to '" + path + "': " + error + ".";
        raise_sentence(PyExc_OSError, sentence);
    }
}

// The matrices of a file of held states (kind "states") or outcomes ("outcomes"), N x N each,
// as a count x N x N array, and whether they came from a run report. A fault in the file raises
// ValueError naming the line; a file that cannot be read raises OSError.
py::tuple read_matrix_list(py::handle path_object, py::handle kind_object, py::handle dimension) {
    const std::string path = path_argument(path_object);
    if (!py::isinstance<py::str>(kind_object))
        throw py::type_error("kind must be 'states' or 'outcomes', not " + type_name(kind_object) +
                             ".");
    const std::string kind = text_argument(kind_object, "kind");
    if (kind != "states" && kind != "outcomes")
        throw py::value_error("kind must be 'states' or 'outcomes', not '" + kind + "'.");
    const int N = whole_in_range(dimension, 1, MutInf::capacity, "N");
    const MatrixListReadResult read = read_matrix_list_file(
        path, kind == "states" ? MatrixListKind::states : MatrixListKind::outcomes, N);
    if (!read.ok) {
        if (read.error.rfind("line ", 0) == 0)
            raise_sentence(PyExc_ValueError, path + ": " + read.error + ".");
        raise_sentence(PyExc_OSError, read.error + ".");
    }
    return py::make_tuple(matrix_array(read.matrices, static_cast<int>(read.matrices.size()), N),
                          read.from_report);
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

// The extension of the package tarnel (python/tarnel), which makes its public face.
PYBIND11_MODULE(_core, m) {
    m.doc() =
        "Tarnel: the largest accessible information of a quantum channel.\n\n"
        "A channel is a list of Kraus operators (numpy arrays, or anything numpy turns into "
        "one, such as a QuTiP Qobj.full()); results come back as numpy arrays. Searches run "
        "with the GIL released; Ctrl+C stops one within a fraction of a second and raises "
        "KeyboardInterrupt with the point reached as its `result`.";

    // pybind11 reaches numpy through a table of its functions that it fills on first use, under
    // a C++ guard of one-time initialisation, and filling it imports numpy. An import runs Python
    // code, which hands the GIL to other threads: a second thread that needed the table then
    // waited on the guard holding the GIL, while the first waited for the GIL to finish the
    // import, and two threads that made their first arrays at once (two calls of channel())
    // never returned. The table is filled here, while the import of tarnel runs alone; no other
    // guarded first use in this module runs Python code.
    py::dtype::of<Complex>();

    warning_category =
        PyErr_NewExceptionWithDoc("tarnel.TarnelWarning",
                                  "A sentence about the input that did not stop a run, for "
                                  "example Kraus operators trace preserving only approximately.",
                                  PyExc_UserWarning, nullptr);
    if (!warning_category) throw py::error_already_set();
    m.attr("TarnelWarning") = py::handle(warning_category);
    report_warning_category = PyErr_NewExceptionWithDoc(
        "tarnel.ReportWarning",
        "A run report that was asked for and could not be written, when the search ended by "
        "Ctrl+C or by an exception of its progress callback (otherwise OSError is raised): the "
        "sentence names the path and the reason, and the result's report_error keeps the "
        "reason.",
        warning_category, nullptr);
    if (!report_warning_category) throw py::error_already_set();
    m.attr("ReportWarning") = py::handle(report_warning_category);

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
        .def(
            py::init([](py::handle kraus, py::handle uses, py::handle states, py::handle outcomes) {
                return Channel{channel_argument(kraus, uses, states, outcomes)};
            }),
            "kraus"_a, "uses"_a = py::none(), "states"_a = py::none(), "outcomes"_a = py::none())
        .def_property_readonly("kraus", [](const Channel& c) { return kraus_list(c.file); })
        .def_property_readonly("uses", [](const Channel& c) { return c.file.C; })
        .def_property_readonly("states", [](const Channel& c) { return c.file.J; })
        .def_property_readonly("outcomes", [](const Channel& c) { return c.file.K; })
        .def_property_readonly("dimension", [](const Channel& c) { return c.file.N; })
        .def_property_readonly(
            "output_dimension",
            [](const Channel& c) { return channel_problem_of(c.file).output_N(); })
        .def("__repr__", [](const Channel& c) {
            const std::string output =
                c.file.rectangular() ? ", D_out = " + std::to_string(c.file.output_D()) : "";
            return "<tarnel.Channel of " + std::to_string(c.file.M) +
                   " Kraus operators, D = " + std::to_string(c.file.D) + output + ", " +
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
          "states, outcomes: J and K (default N; with held states, min(N^2, 64) outcomes, "
          "since an optimal measurement may need N^2; with a held measurement, as many states "
          "as it has outcomes).\n"
          "seed: the seed of the first start (default: the clock): a whole number from 0 up, a "
          "numpy.random.SeedSequence or a numpy.random.Generator. From 0 to 2**31 - 1 it is the "
          "engine's seed, and gives the same result as tarnel-cli --seed; a larger number or a "
          "SeedSequence gives the engine's seed SeedSequence(seed).generate_state(1)[0] // 2; a "
          "Generator draws it with integers(2**31). result.seed is the engine's seed used.\n"
          "starts: independent starts (0: added until enough agree); threads: threads they run "
          "on, at most one a core (0: every core, at most three with starts=0, one for a small "
          "problem).\n"
          "tolerance: the accuracy of the value, bits, absolute: starts within it of the best "
          "agree, and each converges to well within it (default 1e-6; with starts=1, the "
          "relative tolerance of the classic convergence test).\n"
          "fixed_states: held input states, J x N x N (their traces are the priors): only the "
          "measurement is searched. fixed_povm: a held POVM, K x N x N: only the states are "
          "searched. Both: the pair is evaluated once.\n"
          "progress: called every 50 ms or so from the caller's thread with (start, attempt, "
          "iteration, mutual_information, starts, best) while the search moves: the start "
          "(from 1) and its value (bits), the starts planned so far (with starts=0, the least "
          "the automatic count runs, raised as more begin: a progress bar's total) and the best "
          "value any start has reached (bits). A falsy answer (False, 0) stops the search at the "
          "point reached; None and truthy ones let it go on. An exception in it ends the search "
          "too and is raised with the point reached as its `result`, as KeyboardInterrupt is.\n"
          "report: a path to write the run report to (default: none is written); OSError before "
          "the search when its folder does not exist or cannot be written, and after it, with "
          "the result as its `result`, when the report could not be written.\n\n"
          "Returns a Result. An argument of a wrong type raises TypeError; a channel that cannot "
          "run (wrong shape, not a finite number, not trace preserving to 1e-3, N != D^C) "
          "raises ValueError with one sentence; warnings go through the warnings module "
          "(TarnelWarning) and result.warnings. Kraus operators trace preserving only "
          "approximately draw a warning from 1e-9 on, or for single precision (float32, "
          "complex64) from 100 times its rounding on (1.2e-5): within that they are the channel "
          "meant, and are made exactly trace preserving without a word. Held states and POVMs "
          "in single precision are checked to the same 1.2e-5 and made exact. Ctrl+C raises "
          "KeyboardInterrupt, whose `result` is the point reached.",
          "kraus"_a, "uses"_a = py::none(), "states"_a = py::none(), "outcomes"_a = py::none(),
          "seed"_a = py::none(), "starts"_a = 0, "threads"_a = 0, "tolerance"_a = py::none(),
          "fixed_states"_a = py::none(), "fixed_povm"_a = py::none(), "progress"_a = py::none(),
          "report"_a = py::none(), "dg_percentage"_a = 0, py::call_guard<ModuleCall>());

    m.def("holevo_capacity", &holevo_capacity,
          "Searches for the Holevo capacity chi* of the channel used C times in parallel: the "
          "largest Holevo quantity of an ensemble of input states, which is also the least, "
          "over output states sigma, of the capacity bound U(sigma) = max over pure inputs psi "
          "of D(E(psi) || sigma).\n\n"
          "kraus: the Kraus operators of one use, D x D each (a list of arrays, an M x D x D "
          "array, or a Channel).\n"
          "uses: C (default 1; a Channel brings its own); N = D^C.\n"
          "states: J, the pure states of the ensemble searched (default min(N^2, 64): an "
          "optimal ensemble needs no more than N^2).\n"
          "seed: the seed of the first start (default: the clock); the same seed gives the "
          "same result as tarnel-cli --holevo-capacity --seed.\n"
          "tolerance: bits (default 1e-6): the search ends once the Holevo quantity of an "
          "ensemble and U at its average output are within it.\n"
          "starts: the most ascents (0: 16); 1 is refused (there is no classic single search).\n\n"
          "Returns a Result with holevo_capacity (the Holevo quantity of the ensemble found, "
          "bits), holevo_capacity_lower (the same: a lower bound), holevo_capacity_upper (U at "
          "its average output: an upper bound where holevo_capacity_bound_agreed), "
          "holevo_capacity_met (agreed, and the bounds within the tolerance), states (J x N x N, "
          "their traces the priors), priors, starts, seed, N, J, outcome and message. A channel "
          "that cannot run raises ValueError with tarnel-cli's sentence; Ctrl+C raises "
          "KeyboardInterrupt, whose `result` is the best ensemble reached.",
          "kraus"_a, "uses"_a = py::none(), "states"_a = py::none(), "seed"_a = py::none(),
          "tolerance"_a = py::none(), "starts"_a = 0, py::call_guard<ModuleCall>());

    m.def("channel", &channel,
          ("The Kraus operators of one use of a standard channel, as a list of D x D complex "
           "arrays: channel('depolarising', 0.2), or channel('depolarizing', p=0.2, d=3) with "
           "the parameters by name. A name may be written in US spelling, in capitals or with "
           "underscores ('amplitude_damping'). The channels and their parameters:\n\n" +
           standard_channel_list())
              .c_str(),
          "name"_a, py::call_guard<ModuleCall>());
    m.def("channels", &channels,
          "The names of the standard channels, in the order tarnel-cli --list-channels gives "
          "them (see channel's help for their parameters); with dimensions=True, a dict of "
          "each name's input and output dimensions of one use ('d to d + 1').",
          "dimensions"_a = false, py::call_guard<ModuleCall>());
    m.def("complement", &complement,
          "The Kraus operators of the complementary channel, whose output is the environment "
          "(dimension M, the number of Kraus operators): (K~_i)[m, j] = (K_m)[i, j], one M x D "
          "operator for each output index i (those all zero left out). The complement of "
          "erasure e is erasure 1 - e.",
          "kraus"_a, py::call_guard<ModuleCall>());

    m.def("sweep", &sweep,
          "Sweeps the first parameter of a standard channel: one default search at each of "
          "`points` evenly spaced values from start to stop (both included), all with the same "
          "seed, as tarnel-cli --sweep does: sweep('generalized-amplitude-damping', 0, 1, 11, "
          "0.1) holds the second parameter at 0.1.\n\n"
          "fixed: the channel's other parameters, in order (an absent optional one takes its "
          "default).\n"
          "uses, states, outcomes: C, J and K (default 1, N and N).\n"
          "seed: the seed of every point (default: the clock), as accessible_information takes "
          "it.\n"
          "shard: 'I/N' or (I, N): only the points whose index (from 1) is I modulo N, as "
          "tarnel-cli --shard; it needs a seed, so that the shards agree.\n"
          "progress: called from the caller's thread with (position, count, parameter) as "
          "points begin; a falsy answer (False, 0) stops the sweep, None and truthy ones let it "
          "go on. An exception in it ends the sweep and is raised with the points done as its "
          "`rows`.\n\n"
          "Returns the rows, one dict per point with the columns of tarnel-cli's table: "
          "parameter, mutual_information (None when no valid point was found), seed, starts, "
          "agreeing_starts, iterations, outcome, measurement_bound, holevo_chi, capacity_bound, "
          "and with holevo_capacity=True the channel's Holevo capacity (as tarnel-cli --sweep "
          "--holevo-capacity). Ctrl+C raises "
          "KeyboardInterrupt, whose `rows` "
          "are the points done.",
          "name"_a, "start"_a, "stop"_a, "points"_a, "uses"_a = 1, "states"_a = py::none(),
          "outcomes"_a = py::none(), "seed"_a = py::none(), "shard"_a = py::none(),
          "tolerance"_a = py::none(), "progress"_a = py::none(), "dg_percentage"_a = 0,
          "holevo_capacity"_a = false, py::call_guard<ModuleCall>());
    m.def("sweep_plan", &sweep_plan,
          "sweep's checks of its arguments (progress too) and of every point's channel, without "
          "a search: "
          "returns (the seed of every point, the parameters of the shard's points).",
          "name"_a, "start"_a, "stop"_a, "points"_a, "uses"_a = 1, "states"_a = py::none(),
          "outcomes"_a = py::none(), "seed"_a = py::none(), "shard"_a = py::none(),
          "tolerance"_a = py::none(), "progress"_a = py::none(), "dg_percentage"_a = 0,
          py::call_guard<ModuleCall>());
    m.def("sweep_columns", &sweep_columns,
          "The columns of a sweep's rows, in order, as (name, kind) pairs; kind is 'parameter', "
          "'bits', 'count' or 'word'.",
          "holevo_capacity"_a = false, py::call_guard<ModuleCall>());
    m.def("sweep_shard", &sweep_shard,
          "sweep's checks of a shard, a seed and progress for `count` values given: returns (the "
          "seed of "
          "every point, the indices from 0 of the shard's values).",
          "count"_a, "shard"_a = py::none(), "seed"_a = py::none(), "progress"_a = py::none(),
          py::call_guard<ModuleCall>());

    m.attr("__version__") = TARNEL_VERSION;
    m.attr("capacity") = MutInf::capacity;
    m.attr("largest_sweep_points") = largest_sweep_points;
    m.def(
        "_shape_before_conversion",
        [](py::handle object, int axes) {
            const std::vector<py::ssize_t> shape =
                shape_before_conversion(object, axes, MutInf::capacity);
            return py::tuple(py::cast(shape));
        },
        "The shape numpy would give `object` (up to `axes` axes), read without converting it: "
        "an array's own shape, a list's length and its first item's shape.",
        "object"_a, "axes"_a, py::call_guard<ModuleCall>());
    m.def("_end_searches", &end_running_works,
          "Stops every search running in this process and waits up to `seconds` for them to "
          "return; a search begun later begins stopped. The package calls it at exit, so that "
          "a daemon thread searching then ends cleanly. Returns how many still run.",
          "seconds"_a);
    m.def("read_matrix_list", &read_matrix_list,
          "Reads a file of held states ('states') or outcomes ('outcomes') of dimension N: "
          "returns (count x N x N array, read from a run report).",
          "path"_a, "kind"_a, "N"_a, py::call_guard<ModuleCall>());

    m.def("read_channel", &read_channel,
          "Reads a channel file (six size lines D, N, J, K, M, C, then M Kraus-operator lines) "
          "as a Channel. A fault in the file raises ValueError naming the file and the line; a "
          "file that cannot be read raises OSError.",
          "path"_a, py::call_guard<ModuleCall>());
    m.def("write_channel", &write_channel,
          "Writes a channel file that tarnel-cli and the window read back to exactly these Kraus "
          "operators (a list of D x D arrays, or a Channel), used `uses` times with J = states "
          "and K = outcomes (default N = D^C). The channel passes a run's checks first "
          "(ValueError otherwise). The file is replaced whole or not at all; OSError when it "
          "cannot be written.",
          "path"_a, "kraus"_a, "uses"_a = py::none(), "states"_a = py::none(),
          "outcomes"_a = py::none(), py::call_guard<ModuleCall>());
}
