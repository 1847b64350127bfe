// Seeds from a file of points (--seeds FILE): a CSV file with x, y and z columns, an ASCII PLY
// file's vertices, a Wavefront OBJ file's vertices, or plain lines of "x y z". Each point becomes
// the variable file's keyword "seed x y z" with its three values as the file writes them, so that
// the seeds are exactly those of the same keywords written in the variable file. A value must be a
// whole number the variable file reads (digits, a point, an exponent) and lie within float's range.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dla {

enum class seeds_format { csv, ply, obj, plain };

// The format a file's name chooses: .csv, .ply, .obj in any letter case, else plain lines.
seeds_format seedsFormatFor(std::string_view name);

// Why a file's points cannot be read: the line (counting from 1; 0 for the file as a whole) and
// what is wrong and what to do, without "dla: " and the file's name.
struct seeds_refusal {
    int line = 0;
    std::string why;
};

// The seed keywords of the points in bytes (the file's content), one line each; false with the
// first fault in refusal.
bool seedKeywords(std::string_view bytes, seeds_format format, std::string& keywords, seeds_refusal& refusal);

enum class seeds_read { ok, unreadable, refused };

// Reads the file named name and gives its seed keywords. A file larger than size_limit (the
// variable file's) is refused unread past it; a file that cannot be read gives unreadable with
// the system's reason in refusal.why.
seeds_read readSeedsFile(const std::string& name, std::string& keywords, seeds_refusal& refusal,
                         std::size_t size_limit);

}  // namespace dla
