// Reading the variable file: bounded, streamed, and the parse of what it keeps the same as the
// parse of the whole file.
#include "varfile_reader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "llist.h"
#include "test_support.h"
#include "varfile.h"

namespace dla {
namespace {

using dla_test::readAll;
using dla_test::scratch_dir;
using dla_test::writeAll;

struct read_back {
    read_outcome outcome;
    std::string text, reason;
};

read_back readText(const std::string& contents, std::size_t limit = varfile_size_limit) {
    scratch_dir dir;
    writeAll(dir / "f.dla", contents);
    read_back r;
    file_identity id;
    r.outcome = readVarFile((dir / "f.dla").string(), r.text, r.reason, id, limit);
    return r;
}

TEST(ReadVarFile, KeepsWhatTheParseNeedsAndStopsWhereNothingMoreCounts) {
    const std::string long_word(varfile_word_limit, 'w');
    const std::string digits(10000, '7');
    struct read_case {
        const char* name;
        std::string contents, kept;
    } cases[] = {
        {"WholeFile", "seed 0 0 0\r\nrule 1 s 1 0 x\n", "seed 0 0 0\r\nrule 1 s 1 0 x\n"},
        {"EndsAtByte26", "seed 0 0 0\x1a seed 1 1 1", "seed 0 0 0\x1a"},
        {"LongWordOfTheLimitIsKept", "do 5 " + long_word + " seed 1", "do 5 " + long_word + " seed 1"},
        {"OneByteMoreStops", "do 5 " + long_word + "ww seed 1", "do 5 " + long_word + "w"},
        // Digits do not count: a long integer is a value that reads.
        {"DigitsDoNotCount", "do " + digits + " seed 1", "do " + digits + " seed 1"},
        {"DigitsAmongOthers", "x" + digits + long_word + "y", "x" + digits + long_word},
        // A carriage return is dropped before reading, so it does not end the word.
        {"CarriageReturnDoesNotEndAWord", long_word.substr(1) + "\r" + "abc", long_word.substr(1) + "\r" + "ab"},
        {"WhitespaceEndsAWord", long_word + "\t" + long_word + "\n" + long_word,
         long_word + "\t" + long_word + "\n" + long_word},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.name);
        const read_back r = readText(c.contents);
        EXPECT_EQ(r.outcome, read_outcome::ok);
        EXPECT_EQ(r.text, c.kept);
    }
}

TEST(ReadVarFile, SizeLimitAndUnreadableFiles) {
    EXPECT_EQ(readText(std::string(1000, ' '), 1000).outcome, read_outcome::ok);
    const read_back over = readText(std::string(1001, ' '), 1000);
    EXPECT_EQ(over.outcome, read_outcome::too_large);
    EXPECT_EQ(over.text, "");
    // What comes after a stop is not read, so it does not count towards the limit.
    EXPECT_EQ(readText("seed\x1a" + std::string(5000, ' '), 1000).outcome, read_outcome::ok);

    scratch_dir dir;
    std::string text, reason;
    file_identity id;
    EXPECT_EQ(readVarFile((dir / "missing").string(), text, reason, id), read_outcome::unreadable);
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_EQ(readVarFile(dir.path.string(), text, reason, id), read_outcome::unreadable);
    EXPECT_EQ(reason, "it is a folder, not a file");
}

// Everything the parse gives, as text, so that two parses compare at once. The word where the
// parse stopped is left out after a refusal (no message shows it) and after a failed read (its
// warning may show only the first part of a word cut by the reading).
std::string parsedAsText(const std::string& input) {
    settings s;
    LList<drawrule> rules;
    LList<particle> seeds;
    const parse_report r = parseVariables(input, s, rules, seeds);
    std::string out;
    auto add = [&](const auto& v) { out += std::to_string(v) + " "; };
    auto bits = [&](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        add(b);
    };
    add(static_cast<int>(r.stop)), add(r.stop_line), add(static_cast<int>(r.error)), add(r.error_line);
    out += r.error_keyword + "|";
    if (r.error == parse_report::error_kind::none && r.stop != parse_report::stop_kind::failed_read)
        out += r.stop_word + "|";
    add(r.turn_line), add(r.outfile_line);
    for (int l : r.rule_lines) add(l);
    add(s.num_particles), add(s.min_adja), add(s.max_adja), add(s.randomseed);
    for (float f : {s.release_radius, s.kill_offset, s.threshold, s.velocity, s.max_turn}) bits(f);
    out += std::string(s.out_filename) + "|" + s.lightstyle + "|" + s.bgstyle + "|";
    for (LListIter<particle> it(seeds); !it.atEnd(); it.step()) bits(it.item().x), bits(it.item().y), bits(it.item().z);
    for (LListIter<drawrule> it(rules); !it.atEnd(); it.step()) {
        const drawrule& d = it.item();
        add(d.when), add(static_cast<int>(d.type)), bits(d.radius), add(d.order[0]), add(d.order[1]), add(d.order[2]);
        out += std::string(d.style) + "|";
    }
    return out;
}

// Random files with long words in every place a word can stand: the parse of what the reading
// keeps equals the parse of the whole file.
TEST(ReadVarFile, ParseOfWhatIsKeptEqualsParseOfTheWholeFile) {
    std::mt19937 gen(13);
    auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
    const char* keywords[] = {"do", "seed", "rule", "threshold", "outfile", "maxadja", "camera", "randomize", "bad"};
    auto run = [&](char c, int n) { return std::string(static_cast<size_t>(n), c); };
    auto longRun = [&] {
        std::string w;
        switch (pick(5)) {
            case 0: w = run('x', 2000 + pick(200)); break;
            case 1: w = run('9', 300 + pick(5000)); break;
            case 2: w.append(std::to_string(pick(100))).append(".").append(run('5', 400)).append(run('q', 2040 + pick(20))); break;
            case 3: w.append("-").append(run('1', 30)).append("s").append(run('_', 2040 + pick(40))); break;
            default: w.append(run('a', 1000)).append("\r").append(run('b', 1040 + pick(20))).append("\r\r\rc"); break;
        }
        return w;
    };
    auto value = [&] { return pick(8) == 0 ? longRun() : std::to_string(pick(2000) - 1000) + (pick(2) ? ".5" : ""); };
    int cut = 0;
    for (int file = 0; file < 300; ++file) {
        std::string text;
        for (int entries = 1 + pick(6); entries > 0; --entries) {
            text += pick(10) == 0 ? longRun() : keywords[pick(9)];
            for (int values = pick(5); values > 0; --values) text.append(pick(4) ? " " : "\n").append(value());
            text += pick(3) ? "\n" : " ";
        }
        const read_back r = readText(text);
        ASSERT_EQ(r.outcome, read_outcome::ok);
        ASSERT_EQ(text.rfind(r.text, 0), 0u);
        if (r.text.size() < text.size()) ++cut;
        EXPECT_EQ(parsedAsText(r.text), parsedAsText(text)) << text.substr(0, 300);
    }
    EXPECT_GT(cut, 30) << "too few files were cut short to show anything";
}

// Whole runs on endless input, each under a generous timeout that only guards against a hang.
TEST(EndlessInput, DevZeroIsRefusedAtOnce) {
    scratch_dir dir;
    const auto r = dla_test::runProgram("/usr/bin/timeout", {"60", DLA_BINARY, "/dev/zero"}, dir.path);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dla: /dev/zero:1: a word is longer than 254 bytes, the most a word may hold; shorten it\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

// "-" reads standard input within the same bounds, and messages name it.
TEST(EndlessInput, StandardInputHasTheBoundsOfAFile) {
    scratch_dir dir;
    const auto r = dla_test::runProgram("/usr/bin/timeout", {"60", "/bin/sh", "-c", "exec \"$0\" - < /dev/zero", DLA_BINARY},
                                        dir.path);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dla: standard input:1: a word is longer than 254 bytes, the most a word may hold; shorten it\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

// A pipe that never ends, as `yes seed 0 0 0 | dla /dev/stdin` gives: refused at the size limit.
TEST(EndlessInput, APipeThatNeverEndsIsRefusedAtTheSizeLimit) {
    scratch_dir dir;
    const std::string fifo = (dir / "endless.dla").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        signal(SIGPIPE, SIG_DFL);
        std::FILE* out = std::fopen(fifo.c_str(), "w");
        if (out == nullptr) _exit(1);
        for (;;)
            if (std::fputs("seed 0 0 0\n", out) < 0) _exit(0);
    }
    const auto r = dla_test::runProgram("/usr/bin/timeout", {"60", DLA_BINARY, "endless.dla"}, dir.path);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dla: endless.dla: the variable file holds more than 256 MiB, the most dla reads; a variable file"
                     " is a short list of keywords, so check that this is the file meant\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "output.pov"));
}

}  // namespace
}  // namespace dla
