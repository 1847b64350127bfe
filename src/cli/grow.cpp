#include "grow.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "cluster.h"
#include "cluster_stats.h"
#include "drawrules.h"
#include "fallback_warning.h"
#include "jump_walk.h"
#include "messages.h"
#include "overrides.h"
#include "parallel_walker.h"
#include "povout.h"
#include "random.h"
#include "run_preparation.h"
#include "varfile.h"
#include "varfile_reader.h"

namespace dla {

namespace {

std::mutex one_grow;

// Empties a global list, whatever a run left in it.
template <typename T>
void release(LList<T>& list) {
    LList<T> gone;
    gone.head = list.head;
    gone.size = list.size;
    list.head = nullptr;
    list.size = 0;
}

struct lists_emptied {
    ~lists_emptied() {
        release(drawrules);
        release(structure);
    }
};

// Messages collected in memory rather than written to standard error.
class message_buffer {
public:
    message_buffer() : file_(open_memstream(&bytes_, &size_)) {}
    ~message_buffer() {
        if (file_ != nullptr) std::fclose(file_);
        std::free(bytes_);
    }
    message_buffer(const message_buffer&) = delete;
    message_buffer& operator=(const message_buffer&) = delete;
    std::FILE* file() const { return file_; }
    std::string text() {
        if (file_ == nullptr) return {};
        std::fflush(file_);
        return std::string(bytes_, size_);
    }

private:
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// The rows, the walk's totals, and the stop flag, checked at every join and walk report.
class grow_observer : public point_rows {
public:
    grow_observer(std::vector<point_row>& rows, const std::atomic<bool>* stop) : rows_(rows), stop_(stop) {}
    void joined(int32_t count, particle glider, LList<particle>& adjacent, const walk_counters& totals) override {
        point_rows::joined(count, glider, adjacent, totals);
        totals_ = totals;
        checkStop();
    }
    void walking(const walk_counters& totals) override {
        (void)totals;
        checkStop();
    }
    const walk_counters& totals() const { return totals_; }

protected:
    void row(const point_row& r) override { rows_.push_back(r); }

private:
    void checkStop() const {
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) throw grow_stopped("the grow was stopped");
    }
    std::vector<point_row>& rows_;
    const std::atomic<bool>* stop_;
    walk_counters totals_;
};

int growLocked(const grow_request& request, grow_result& result, message_buffer& errors) {
    messages say(errors.file(), request.varfile);
    std::string text = request.text;
    if (!request.text_given) {
        file_identity id;
        if (const int status = readVariableFile(say, request.varfile, text, id, "; check the name"); status != status_ok)
            return status;
    }

    std::vector<override_setting> overrides;
    for (const std::string& o : request.overrides) overrides.push_back(makeOverride("--set", o));
    settings s;
    parse_report report;
    const int prepared = prepareRun(request.varfile, text, s, drawrules, structure, nullptr, errors.file(), &report,
                                    &result.warnings, overrides);
    if (prepared != status_ok) return prepared;
    // The command line's word about the threads, spelled as the module takes them.
    warnAboutThreads(say, request.threads, "threads=", "threads");
    // As the command line names it: "outfile -" is a file named "-", never standard output.
    result.scene_name = std::string_view(s.out_filename) == "-" ? "./-" : s.out_filename;

    seedRandom(s.randomseed);
    grow_observer observer(result.rows, request.stop);
    // The scene in memory, with the bytes the command line's file gets.
    povout scene;
    const int64_t seeds = structure.size;
    scene.setup(s.camera, s.focus, s.light, s.lightstyle, s.bgstyle);
    observer.begin(structure);
    const auto started = std::chrono::steady_clock::now();
    result.threads = request.jumps ? 1 : threadsFor(request.threads);
    parallel_report threads_report;
    rule_drawing drawing(scene, drawrules);
    observer_list observers;
    observers.add(drawing);
    observers.add(observer);
    if (request.jumps)
        constructJumps(s, structure, observers);
    else
        constructOnThreads(result.threads, s, structure, observers, &threads_report);
    // The header of a scene in which nothing was drawn, as the command line writes it.
    scene.begin();
    warnAboutFallbacks(say, threads_report, result.threads);
    warnAboutScene(say, scene, result.scene_name, report, s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::vector<particle> points;
    points.reserve(result.rows.size());
    for (const point_row& r : result.rows) points.push_back(r.p);
    cluster_figures figures = clusterFigures(points, seeds, observer.totals(), seconds, tallyOfRows(result.rows));
    figures.threads = result.threads;
    figures.model = request.jumps ? "jumps" : "exact";
    figures.outcome = run_outcome::complete;
    figures.gliders_wanted = s.num_particles;
    result.stats_json = statsJson(figures);
    result.scene = scene.text();
    result.warnings.insert(result.warnings.end(), say.warnings().begin(), say.warnings().end());
    return status_ok;
}

}  // namespace

grow_result growInProcess(const grow_request& request) {
    std::unique_lock<std::mutex> lock(one_grow, std::try_to_lock);
    if (!lock.owns_lock())
        throw grow_busy("another grow is running in this process; one runs at a time, so wait for it or use another"
                        " process");
    const lists_emptied emptied;
    // Whatever a run stopped part way left behind goes before this one starts.
    release(drawrules);
    release(structure);
    grow_result result;
    message_buffer errors;
    result.status = growLocked(request, result, errors);
    result.messages = errors.text();
    if (result.status != status_ok) result.rows.clear();
    return result;
}

}  // namespace dla
