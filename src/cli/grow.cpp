#include "grow.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "cluster_stats.h"
#include "messages.h"
#include "overrides.h"
#include "parallel_walker.h"
#include "povout.h"
#include "run_preparation.h"
#include "run_session.h"
#include "varfile.h"

namespace dla {

namespace {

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

int growLocked(const grow_request& request, grow_result& result, messages& say) {
    std::string text = request.text;
    if (!request.text_given) {
        file_identity id;
        if (const int status = readVariableFile(say, request.varfile, text, id, "; check the name"); status != status_ok)
            return status;
    }

    std::vector<override_setting> overrides;
    for (const std::string& o : request.overrides) overrides.push_back(makeOverride("--set", o));
    run_session session;
    if (const int prepared = session.prepare(say, text, overrides, nullptr); prepared != status_ok) return prepared;
    const settings& s = session.s;
    // The command line's word about the threads, spelled as the module takes them.
    warnAboutThreads(say, request.threads, "threads=", "threads");
    // As the command line names it: "outfile -" is a file named "-", never standard output.
    result.scene_name = std::string_view(s.out_filename) == "-" ? "./-" : s.out_filename;

    session.seed();
    grow_observer observer(result.rows, request.stop);
    // The scene in memory, with the bytes the command line's file gets.
    povout scene;
    const int64_t seeds = session.cluster.size;
    session.setUpScene(scene);
    observer.begin(session.cluster);
    const auto started = std::chrono::steady_clock::now();
    result.threads = request.jumps ? 1 : threadsFor(request.threads);
    session.construct(scene, observer, {.kind = walker_kind::indexed, .jumps = request.jumps, .threads = result.threads});
    // The header of a scene in which nothing was drawn, as the command line writes it.
    scene.begin();
    session.warnAtEnd(say, scene, result.scene_name);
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
    return status_ok;
}

}  // namespace

grow_result growInProcess(const grow_request& request) {
    grow_result result;
    message_buffer errors;
    messages say(errors.file(), request.varfile);
    result.status = growLocked(request, result, say);
    result.warnings = say.warnings();
    result.messages = errors.text();
    if (result.status != status_ok) result.rows.clear();
    return result;
}

}  // namespace dla
