// The Python module's native part, dla._dla: one grow, run on a thread of its own while the
// calling thread waits without the interpreter's lock and looks for Ctrl-C every few
// milliseconds. The package (dla/__init__.py) wraps what it returns.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "cluster_analysis.h"
#include "geometry.h"
#include "exit_status.h"
#include "grow.h"
#include "messages.h"
#include "options.h"
#include "overrides.h"
#include "parallel_walker.h"

namespace py = pybind11;

namespace {

// How often a waiting grow looks for a signal: well within the half second a stop may take.
constexpr auto signal_poll = std::chrono::milliseconds(20);

// The running grows' stop flags, for interrupt() from another thread.
std::mutex running_mutex;
std::vector<std::atomic<bool>*> running_stops;

void interrupt() {
    const std::lock_guard<std::mutex> lock(running_mutex);
    for (std::atomic<bool>* stop : running_stops) stop->store(true);
}

py::dict resultDict(const dla::grow_result& r) {
    const auto n = static_cast<py::ssize_t>(r.rows.size());
    py::array_t<float> positions({n, py::ssize_t{3}});
    py::array_t<uint8_t> kind(n);
    py::array_t<int32_t> neighbours(n);
    py::array_t<int64_t> first_neighbour(n);
    py::array_t<float> distance(n);
    auto p = positions.mutable_unchecked<2>();
    auto k = kind.mutable_unchecked<1>();
    auto nb = neighbours.mutable_unchecked<1>();
    auto fn = first_neighbour.mutable_unchecked<1>();
    auto d = distance.mutable_unchecked<1>();
    for (py::ssize_t i = 0; i < n; ++i) {
        const dla::point_row& row = r.rows[static_cast<size_t>(i)];
        p(i, 0) = row.p.x, p(i, 1) = row.p.y, p(i, 2) = row.p.z;
        k(i) = row.seed ? 0 : 1;
        nb(i) = row.neighbours;
        fn(i) = row.first_neighbour;
        d(i) = dla::disto(row.p);
    }
    py::dict out;
    out["status"] = r.status;
    out["messages"] = r.messages;
    out["warnings"] = r.warnings;
    out["positions"] = positions;
    out["kind"] = kind;
    out["neighbours"] = neighbours;
    out["first_neighbour"] = first_neighbour;
    out["distance"] = distance;
    out["scene"] = py::bytes(r.scene);
    out["scene_name"] = r.scene_name;
    out["stats_json"] = r.stats_json;
    out["threads"] = r.threads;
    return out;
}

// A thread count the command line's -j refuses, as a grow's result: status and message alike.
py::dict threadsRefused(int threads) {
    py::dict out;
    out["status"] = static_cast<int>(dla::status_varfile_unreadable);
    out["messages"] = "dla: threads=" + std::to_string(threads) +
                      ": the number of threads must be a whole number from 1 to " + std::to_string(dla::max_threads) +
                      "; leave threads out to take one for each CPU\n";
    return out;
}

py::dict grow(const std::string& varfile, std::optional<py::bytes> text, std::vector<std::string> overrides,
              std::optional<int> threads, const std::string& model) {
    if (threads && (*threads < 1 || *threads > dla::max_threads)) return threadsRefused(*threads);
    dla::grow_request request;
    request.varfile = varfile;
    if (text) {
        request.text_given = true;
        request.text = std::string(*text);
    }
    request.overrides = std::move(overrides);
    request.threads = threads.value_or(0);
    request.jumps = model == "jumps";
    std::atomic<bool> stop{false};
    request.stop = &stop;

    dla::grow_result result;
    std::exception_ptr failure;
    std::mutex done_mutex;
    std::condition_variable done_signal;
    bool done = false;
    bool interrupted = false;
    {
        const std::lock_guard<std::mutex> lock(running_mutex);
        running_stops.push_back(&stop);
    }
    std::thread runner([&] {
        try {
            result = dla::growInProcess(request);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(done_mutex);
        done = true;
        done_signal.notify_all();
    });
    for (;;) {
        {
            const py::gil_scoped_release unlocked;
            std::unique_lock<std::mutex> lock(done_mutex);
            done_signal.wait_for(lock, interrupted ? std::chrono::hours(1) : signal_poll, [&] { return done; });
            if (done) break;
        }
        // A signal's Python handler runs here; the default one for SIGINT sets KeyboardInterrupt.
        if (!interrupted && PyErr_CheckSignals() != 0) {
            interrupted = true;
            stop.store(true);
        }
    }
    runner.join();
    {
        const std::lock_guard<std::mutex> lock(running_mutex);
        running_stops.erase(std::find(running_stops.begin(), running_stops.end(), &stop));
    }
    if (interrupted) throw py::error_already_set();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const dla::grow_stopped&) {
            // Stopped by interrupt() from another thread: the grow ends as Ctrl-C would end it.
            PyErr_SetNone(PyExc_KeyboardInterrupt);
            throw py::error_already_set();
        }
    }
    return resultDict(result);
}

// The points file's rows for the arrays a grow returned; arrays of unequal lengths raise.
std::vector<dla::point_row> pointRows(const py::array_t<float>& positions, const py::array_t<uint8_t>& kind,
                                      const py::array_t<int32_t>& neighbours,
                                      const py::array_t<int64_t>& first_neighbour) {
    const auto p = positions.unchecked<2>();
    const auto k = kind.unchecked<1>();
    const auto nb = neighbours.unchecked<1>();
    const auto fn = first_neighbour.unchecked<1>();
    const py::ssize_t n = k.shape(0);
    if (p.shape(0) != n || p.shape(1) != 3 || nb.shape(0) != n || fn.shape(0) != n)
        throw std::invalid_argument("the arrays must have one row each per particle, and positions three columns");
    std::vector<dla::point_row> rows;
    rows.reserve(static_cast<size_t>(n));
    for (py::ssize_t i = 0; i < n; ++i)
        rows.push_back({i, k(i) == 0, dla::particle(p(i, 0), p(i, 1), p(i, 2)), nb(i), fn(i)});
    return rows;
}

// The points file's text for the rows a grow returned, byte for byte the command line's.
py::bytes pointsText(py::array_t<float> positions, py::array_t<uint8_t> kind, py::array_t<int32_t> neighbours,
                     py::array_t<int64_t> first_neighbour, bool ply) {
    const std::vector<dla::point_row> rows = pointRows(positions, kind, neighbours, first_neighbour);
    const dla::points_format format = ply ? dla::points_format::ply : dla::points_format::csv;
    std::string out = dla::pointsHeader(format, static_cast<int64_t>(rows.size()));
    for (const dla::point_row& row : rows) dla::appendPointRow(out, row, format);
    return py::bytes(out);
}

// The points file named name, whole, in the form its name ends in, as --points writes it; a name
// --points refuses raises ValueError with its reason.
py::bytes pointsFile(py::array_t<float> positions, py::array_t<uint8_t> kind, py::array_t<int32_t> neighbours,
                     py::array_t<int64_t> first_neighbour, const std::string& name) {
    dla::points_format format = dla::points_format::csv;
    if (name != "-" && !dla::pointsFormatFor(name, format))
        throw py::value_error("the points file " + dla::quotedName(name) +
                              " must end in .csv, .ply, .obj or .vtk, which chooses its format");
    const std::vector<dla::point_row> rows = pointRows(positions, kind, neighbours, first_neighbour);
    std::string out;
    if (format == dla::points_format::vtk) {
        dla::vtk_columns columns;
        for (const dla::point_row& row : rows) columns.add(row);
        dla::vtk_counts counts{};
        std::string_view parts[dla::vtk_part_count];
        dla::vtkParts(columns, counts, parts);
        for (const std::string_view part : parts) out += part;
    } else {
        out = dla::pointsHeader(format, static_cast<int64_t>(rows.size()));
        for (const dla::point_row& row : rows) dla::appendPointRow(out, row, format);
    }
    return py::bytes(out);
}

// Why overrides in the --set spelling cannot be read (a keyword misspelt, a value of the wrong
// kind), as the command line says it without "dla: "; "" when they can. Reads them alone, without
// a variable file and without a run.
std::string overrideRefusal(const std::vector<std::string>& sets) {
    std::vector<dla::override_setting> overrides;
    for (const std::string& o : sets) overrides.push_back(dla::makeOverride("--set", o));
    dla::settings s;
    dla::LList<dla::drawrule> rules;
    dla::LList<dla::particle> seeds;
    dla::parse_report report;
    return dla::applyOverrides(overrides, s, rules, seeds, report);
}

// The statistics of --stats that come from the points (cluster_analysis.h), as their JSON
// members in one object: the same function, so the same figures to the last digit.
std::string analysisJson(py::array_t<float> positions, py::array_t<uint8_t> kind, py::array_t<int32_t> neighbours,
                         py::array_t<int64_t> first_neighbour) {
    const std::vector<dla::point_row> rows = pointRows(positions, kind, neighbours, first_neighbour);
    std::vector<dla::particle> points;
    points.reserve(rows.size());
    for (const dla::point_row& row : rows) points.push_back(row.p);
    const std::string members = dla::analysisJsonMembers(dla::analyseCluster(points, dla::tallyOfRows(rows)));
    return "{\n" + members + "}\n";
}

}  // namespace

PYBIND11_MODULE(_dla, m) {
    m.doc() = "The native part of the dla package: see help(dla).";
    m.def("grow", &grow, py::arg("varfile"), py::arg("text"), py::arg("overrides"), py::arg("threads"),
          py::arg("model") = "exact",
          "One grow; a dict of its results. Raises KeyboardInterrupt when stopped.");
    m.def("points_text", &pointsText, py::arg("positions"), py::arg("kind"), py::arg("neighbours"),
          py::arg("first_neighbour"), py::arg("ply"), "The points file's bytes for a grow's rows.");
    m.def("points_file", &pointsFile, py::arg("positions"), py::arg("kind"), py::arg("neighbours"),
          py::arg("first_neighbour"), py::arg("name"), "The points file's bytes, in the form its name ends in.");
    m.def("override_refusal", &overrideRefusal, py::arg("overrides"),
          "Why --set overrides cannot be read, or \"\" when they can; no run.");
    m.def("analysis_json", &analysisJson, py::arg("positions"), py::arg("kind"), py::arg("neighbours"),
          py::arg("first_neighbour"), "The points' statistics, as --stats writes them, in a JSON object.");
    m.def("interrupt", &interrupt, "Stops the grow running in this process, if any, at its next join.");
    m.def("default_threads", [] { return dla::threadsFor(0); }, "The thread count a grow takes by default.");
    m.attr("version") = DLA_VERSION;
}
