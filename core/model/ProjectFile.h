#pragma once
// The project file: one BundleProject as UTF-8 JSON.
//
// Writing gives the exact text the Mac version of this application writes:
// two-space indentation, `"key" : value`, keys sorted at every level, every
// "/" escaped as "\/", identifiers in upper case, whole numbers without a
// fraction ("10", not "10.0"), other numbers in the shortest form that reads
// back to the same value, `modified` as seconds since 2001-01-01 00:00:00 UTC,
// no line break at the end. A file written by the Mac version is therefore
// written back byte for byte.
//
// Reading is strict: a missing or null required key, a value of the wrong
// type, an enumeration text that names no case, a malformed identifier or
// Base64 text, or malformed JSON fails the whole read with one message that
// names the key. Keys that are not part of the format are ignored. The
// optional keys are `preset` and a document's `path`, `bookmark` and
// `modified`; missing or null they read as no value.
//
// Numbers that later code turns into loops, allocations or arithmetic are
// checked on reading (the file is hostile input):
//   pageCount        at most maxPageCount per document, and at most
//                    maxTotalPages over the project; otherwise refused
//                    (a page count we cannot trust would misnumber pages).
//                    A count of 0 or less is kept as read: the planner
//                    leaves that document out with a warning.
// Two documents with the same id are refused too: the id is how a build
// finds a document's file and pages. So are two sections with the same id.
//   labels.start,
//   tabs.startAt     -maxStartNumber ... maxStartNumber; otherwise refused,
//                    so that adding page or tab counts can never overflow.
//   labels.digits    kept as read: only the Bates padding uses it, and it
//                    caps the width at 12 (Labels::bates).
//   labels.fontSize  not above 0 is refused (no size at all: a damaged
//                    file); a positive size is clamped into
//                    minFontSize ... maxFontSize.
//   modified         at most maxModifiedSeconds from the reference date in
//                    either direction; otherwise refused.
//   version          any 64-bit integer, kept and never used.
// JSON itself cannot hold NaN or infinity; a number too large for a double
// (such as 1e999) is malformed JSON and refused. Nesting deeper than
// maxDepth, more than maxSections sections, more than maxDocuments
// documents and files larger than maxFileBytes are refused as well.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "model/Model.h"

namespace plenwick::ProjectFile {

inline constexpr std::string_view fileExtension = ".plenwick";

inline constexpr std::int64_t maxPageCount = 1'000'000;
inline constexpr std::int64_t maxTotalPages = 5'000'000;
inline constexpr std::int64_t maxStartNumber = 1'000'000'000'000'000;  // 10^15
inline constexpr double minFontSize = 1;
inline constexpr double maxFontSize = 1000;
inline constexpr double maxModifiedSeconds = 1e11;  // about 3,000 years
inline constexpr std::size_t maxSections = 100'000;
inline constexpr std::size_t maxDocuments = 1'000'000;
inline constexpr int maxDepth = 64;
inline constexpr std::size_t maxFileBytes = 256u * 1024 * 1024;

// A read project, or the reason there is none.
using DecodeResult = base::Result<BundleProject, std::string>;

// The file's text. Throws std::invalid_argument, naming the key, for a
// value that reading would refuse (see the limits above, and a font size or
// date that is NaN or infinite): saving never makes a file that cannot be
// opened again. A font size that is positive but outside minFontSize ...
// maxFontSize is written as it is.
std::string encode(const BundleProject& project);

// Reads a project from the file's text. Never throws.
DecodeResult decode(std::string_view json);

// Reads and decodes the file at `path`. Only a regular file is read: a folder,
// a FIFO or a device is refused at once, without waiting on it. Never throws.
DecodeResult readFile(const std::filesystem::path& path);

// Why there is no project, and whether the file is damaged: its text starts
// as a project does (a JSON object) but is not JSON (cut short, bytes that
// are not UTF-8 text, malformed), which no version of the application
// writes. Otherwise it could not be read, it is no JSON object at all (a
// PDF, plain text), or it is JSON that this version does not read as a
// project.
struct Problem {
    std::string message;  // what decode and readFile say
    bool damaged = false;
};
using ReadResult = base::Result<BundleProject, Problem>;
// decode and readFile, with that distinction.
ReadResult readText(std::string_view json);
ReadResult read(const std::filesystem::path& path);

// Encodes and writes the project atomically; if it cannot, the reason (the
// earlier file, if any, is then left whole).
base::Result<void, std::string> writeFile(const std::filesystem::path& path, const BundleProject& project);

// The encodings used by the file, exposed for the tests.
std::string base64Encode(const std::vector<std::uint8_t>& bytes);
// Standard alphabet, padding required, nothing else allowed.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);
// A finite number as the file writes it: the shortest digits that read back
// to the same value, no ".0" on whole numbers, exponent form below 1e-4 and
// above 2^53 ("1e-05", "1e+16").
std::string formatNumber(double value);

}  // namespace plenwick::ProjectFile
