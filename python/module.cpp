// polfit._polfit: the identification library and the command's readers for
// Python. Numbers in; out, the keys of result.json as plain Python values,
// the table, and the fitted points as numpy arrays. The package's Python
// layer builds its objects from these, so that new keys flow through.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "curve.h"
#include "identify.h"
#include "input_error.h"
#include "modes_file.h"
#include "result.h"

namespace py = pybind11;

namespace {

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;
// A known mode as Python gives it: (mult, rho, xi, a, b).
using Mode = std::tuple<int, double, double, double, double>;

// Text of the library (file names included) as a Python str: bytes that are
// not UTF-8 kept as surrogates, as Python keeps them in file names.
py::str text(const std::string& s) {
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}

[[noreturn]] void value_error(const std::string& message) {
    PyErr_SetObject(PyExc_ValueError, text(message).ptr());
    throw py::error_already_set();
}

// A JSON document as Python values. A number that is not finite is None,
// as result.json writes it.
py::object to_python(const nlohmann::json& j) {
    using T = nlohmann::json::value_t;
    switch (j.type()) {
    case T::boolean: return py::bool_(j.get<bool>());
    case T::number_integer: return py::int_(j.get<std::int64_t>());
    case T::number_unsigned: return py::int_(j.get<std::uint64_t>());
    case T::number_float: {
        const double v = j.get<double>();
        return std::isfinite(v) ? py::object(py::float_(v)) : py::object(py::none());
    }
    case T::string: return text(j.get_ref<const std::string&>());
    case T::array: {
        py::list l;
        for (const auto& e : j) l.append(to_python(e));
        return l;
    }
    case T::object: {
        py::dict d;
        for (const auto& [k, v] : j.items()) d[text(k)] = to_python(v);
        return d;
    }
    default: return py::none();
    }
}

py::array_t<double> numpy(const std::vector<double>& v) {
    return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

std::vector<double> values(const Array& a) { return std::vector<double>(a.data(), a.data() + a.size()); }

std::vector<ident::KnownMode> known_modes(const std::vector<Mode>& modes) {
    std::vector<ident::KnownMode> out;
    for (const auto& [mult, rho, xi, a, b] : modes) out.push_back({mult, rho, xi, a, b});
    return out;
}

// What Python receives of an identification: the keys of result.json, the
// table, the fitted points, the model there and each pair's contribution.
struct Answer {
    nlohmann::json result;
    std::string table;
    ident::Identification id;
};

Answer answer(ident::Identification id) {
    Answer a{ident::to_json(id), ident::result_table(id), {}};
    a.id = std::move(id);
    return a;
}

py::dict to_python(const Answer& a) {
    py::dict d;
    d["result"] = to_python(a.result);
    d["report"] = text(a.table);
    d["s"] = numpy(a.id.s);
    d["y"] = numpy(a.id.y);
    d["fitted"] = numpy(a.id.model);
    d["sigma"] = a.id.sigma.empty() ? py::object(py::none()) : py::object(numpy(a.id.sigma));
    const auto k = static_cast<py::ssize_t>(a.id.contributions.size());
    py::array_t<double> c({k, static_cast<py::ssize_t>(a.id.s.size())});
    auto m = c.mutable_unchecked<2>();
    for (py::ssize_t j = 0; j < k; ++j)
        for (py::ssize_t i = 0; i < m.shape(1); ++i) m(j, i) = a.id.contributions[j][i];
    d["contributions"] = c;
    return d;
}

ident::Options options(int pairs, int poles, std::optional<double> lo, std::optional<double> hi,
                       const std::string& weights, int threads = 1) {
    const ident::Weights w = weights == "none"       ? ident::Weights::None
                             : weights == "relative" ? ident::Weights::Relative
                                                     : ident::Weights::Column;
    return {pairs, poles, lo, hi, w, threads};
}

// The identification of arrays; the GIL released while it runs.
py::dict identify_arrays(const Array& s, const Array& y, const std::optional<Array>& sigma, int pairs, int poles,
                         std::optional<double> lo, std::optional<double> hi, const std::string& weights,
                         const std::vector<Mode>& modes, int threads) {
    const std::vector<double> vs = values(s), vy = values(y), vsig = sigma ? values(*sigma) : std::vector<double>{};
    const auto known = known_modes(modes);
    std::optional<Answer> a;
    std::string error;
    {
        py::gil_scoped_release unlocked;
        try {
            a = answer(ident::identify(vs, vy, vsig, options(pairs, poles, lo, hi, weights, threads), known));
        } catch (const ident::InputError& e) {
            error = e.what();
        }
    }
    if (!a) value_error(error);
    return to_python(*a);
}

// A curve file identified as the command identifies it (--starts-only):
// its name, layout, lines and reading notes carried into the answer. A
// refused curve raises ValueError with the command's message: the reader's,
// or the file's name before the identification's.
py::dict identify_file(const std::string& file, int pairs, int poles, std::optional<double> lo,
                       std::optional<double> hi, const std::string& weights, const std::vector<Mode>& modes) {
    const auto known = known_modes(modes);
    std::optional<Answer> a;
    std::string error;
    {
        py::gil_scoped_release unlocked;
        try {
            const polident::Curve c = polident::read_curve(file);
            ident::Data data{c.s, c.y, c.has_sigma ? c.sig : std::vector<double>{}, c.line, c.file, c.layout, {}};
            if (c.descending)
                data.notes.push_back("the points ran from high to low s: they are fitted in increasing s");
            if (c.reordered) data.notes.push_back("the points were not in order of s: they are fitted sorted by s");
            a = answer(ident::identify(data, options(pairs, poles, lo, hi, weights), known));
        } catch (const polident::CurveError& e) {
            error = e.what();
        } catch (const ident::InputError& e) {
            error = file + ": " + e.what();
        }
    }
    if (!a) value_error(error);
    return to_python(*a);
}

py::tuple read_curve(const std::string& file) {
    polident::Curve c;
    std::string error;
    {
        py::gil_scoped_release unlocked;
        try {
            c = polident::read_curve(file);
        } catch (const polident::CurveError& e) {
            error = e.what();
        }
    }
    if (!error.empty()) value_error(error);
    return py::make_tuple(numpy(c.s), numpy(c.y), c.has_sigma ? py::object(numpy(c.sig)) : py::object(py::none()));
}

std::vector<Mode> read_modes(const std::string& file) {
    std::vector<ident::KnownMode> known;
    try {
        known = polident::read_modes(file);
    } catch (const std::runtime_error& e) {
        value_error(e.what());
    }
    std::vector<Mode> out;
    for (const auto& m : known) out.emplace_back(m.mult, m.rho, m.xi, m.a, m.b);
    return out;
}

double number(const py::handle& v) { return v.is_none() ? std::numeric_limits<double>::quiet_NaN() : v.cast<double>(); }

// The modes and the constant of an identification from the keys of its
// result.json.
ident::Identification modes_of(const py::dict& result) {
    ident::Identification id;
    id.constant = number(result["constant"]);
    auto pair_of = [](const py::handle& p) {
        ident::PairResult r;
        r.position = number(p["position"]);
        r.xi = number(p["xi"]);
        r.a = number(p["a"]);
        r.b = number(p["b"]);
        return r;
    };
    auto pole_of = [](const py::handle& p) {
        ident::PoleResult r;
        r.position = number(p["position"]);
        r.a = number(p["a"]);
        return r;
    };
    for (const auto& p : result["pairs"]) id.pairs.push_back(pair_of(p));
    if (result.contains("poles"))
        for (const auto& p : result["poles"]) id.poles.push_back(pole_of(p));
    if (result.contains("out_of_band"))
        for (const auto& t : result["out_of_band"]) {
            ident::TermResult r;
            r.kind = t["kind"].cast<std::string>();
            r.form = t["form"].cast<std::string>();
            if (r.form == "pair")
                r.pair = pair_of(t);
            else if (r.form == "real pole")
                r.pole = pole_of(t);
            else {
                r.amplitude = number(t["amplitude"]);
                r.at = number(t["at"]);
            }
            id.out_of_band.push_back(r);
        }
    for (const auto& k : result["known_modes"])
        id.known.push_back({k["mult"].cast<int>(), number(k["rho"]), number(k["xi"]), number(k["a"]), number(k["b"])});
    return id;
}

// The model of an identification at the abscissae s.
py::array_t<double> model(const py::dict& result, const Array& s) {
    return numpy(ident::model_at(modes_of(result), values(s)));
}

// Each mode's term at the abscissae s: the pairs, the real poles, the
// out-of-band terms, then the active known modes, one row each.
py::array_t<double> terms(const py::dict& result, const Array& s) {
    const ident::Identification all = modes_of(result);
    std::vector<ident::Identification> one;
    for (const auto& p : all.pairs) {
        ident::Identification m;
        m.pairs.push_back(p);
        one.push_back(m);
    }
    for (const auto& p : all.poles) {
        ident::Identification m;
        m.poles.push_back(p);
        one.push_back(m);
    }
    for (const auto& t : all.out_of_band) {
        ident::Identification m;
        m.out_of_band.push_back(t);
        one.push_back(m);
    }
    for (const auto& k : all.known) {
        if (k.mult <= 0) continue;
        ident::Identification m;
        m.known.push_back(k);
        one.push_back(m);
    }
    const std::vector<double> at = values(s);
    py::array_t<double> out({static_cast<py::ssize_t>(one.size()), static_cast<py::ssize_t>(at.size())});
    auto o = out.mutable_unchecked<2>();
    for (std::size_t j = 0; j < one.size(); ++j) {
        const auto row = ident::model_at(one[j], at);
        for (std::size_t i = 0; i < row.size(); ++i) o(j, i) = row[i];
    }
    return out;
}

}  // namespace

PYBIND11_MODULE(_polfit, m) {
    m.doc() = "The identification library and the curve readers of polident (the package polfit is its interface).";
    m.attr("version") = POLFIT_VERSION;
    m.def("identify", &identify_arrays, py::arg("s"), py::arg("y"), py::arg("sigma"), py::arg("pairs"),
          py::arg("poles"), py::arg("lo"), py::arg("hi"), py::arg("weights"), py::arg("modes"), py::arg("threads"));
    m.def("identify_file", &identify_file, py::arg("file"), py::arg("pairs"), py::arg("poles"), py::arg("lo"),
          py::arg("hi"), py::arg("weights"), py::arg("modes"));
    m.def("read_curve", &read_curve, py::arg("file"));
    m.def("read_modes", &read_modes, py::arg("file"));
    m.def("model", &model, py::arg("result"), py::arg("s"));
    m.def("terms", &terms, py::arg("result"), py::arg("s"));
}
