/*
 * Turns a kind of refusal into the words the user reads, wrapped as the file's name and a reason
 * in parentheses. SourceRefusal::of takes the reason from reason(), which calls sizeText for a
 * size limit and restrictedText for owner restrictions. SourceRefusal::restricted goes straight to
 * restrictedText, because it alone is given what the owner forbids. No state is kept between
 * calls, and both factories leave standIn null.
 */
#include "model/SourceRefusal.h"

#include "base/AtomicFile.h"
#include "base/Version.h"
#include "model/Text.h"

#include <string_view>
#include <vector>

namespace plenwick {

namespace {

// "2 GB", "512 MB" or a number of bytes.
std::string sizeText(std::uint64_t bytes) {
    constexpr std::uint64_t MB = 1ull << 20;
    constexpr std::uint64_t GB = 1ull << 30;
    // GB is tried before MB, since a whole number of GB is also a whole number of MB. Nothing is
    // rounded: 2147483648 gives "2 GB", 1610612736 is no whole GB and gives "1536 MB", and 1500000
    // is given in bytes. The lower bounds keep 0, which divides evenly by both, at "0 bytes".
    if (bytes >= GB && bytes % GB == 0) return text::decimal(static_cast<std::int64_t>(bytes / GB)) + " GB";
    if (bytes >= MB && bytes % MB == 0) return text::decimal(static_cast<std::int64_t>(bytes / MB)) + " MB";
    return text::decimal(static_cast<std::int64_t>(bytes)) + " bytes";
}

// "protected by its owner against copying", "… against printing and
// comments", "… against printing, changes, copying and comments"; with
// nothing named (not known which), "… printing, changes, copying or comments".
std::string restrictedText(const SourceRefusal::Forbidden& forbidden) {
    // Collected in the order they are read out. A ban on any printing covers high-quality
    // printing, so at most one of the two is named.
    std::vector<std::string_view> named;
    if (forbidden.printing)
        named.push_back("printing");
    else if (forbidden.highQualityPrinting)
        named.push_back("high-quality printing");
    if (forbidden.changes) named.push_back("changes");
    if (forbidden.copying) named.push_back("copying");
    if (forbidden.comments) named.push_back("comments");
    // Not known which: any of them.
    if (named.empty()) return "protected by its owner against printing, changes, copying or comments";
    std::string list(named.front());
    // The last name is joined with "and", earlier ones with a comma: three names give "printing,
    // changes and copying", and a single name skips the loop.
    for (std::size_t i = 1; i < named.size(); ++i) {
        list += i + 1 == named.size() ? " and " : ", ";
        list += named[i];
    }
    return "protected by its owner against " + list;
}

// `image` changes the words only for notFound and cannotRead, and `limit` is read only for
// tooLarge.
std::string reason(SourceRefusal::Kind kind, bool image, std::uint64_t limit) {
    using Kind = SourceRefusal::Kind;
    switch (kind) {
    case Kind::notADocument: return "neither a PDF nor an image";
    case Kind::wordFile:
        return std::string("Plenwick ") + base::version + " takes PDFs and images; export Word files to PDF first";
    case Kind::notFound:
    case Kind::cannotRead: return image ? "not a readable image" : "not a readable PDF";
    case Kind::notAFile: return "not a regular file";
    case Kind::tooLarge: return "larger than " + sizeText(limit);
    case Kind::emptyFile: return "an empty file";
    case Kind::linkLoop: return base::linksText(true);
    case Kind::linkChain: return base::linksText(false);
    case Kind::notAnImage: return "not a readable image";
    case Kind::imageTooLarge: return "an image " + imageTooLargeText() + ": " + imageTooLargeRemedy(false);
    case Kind::imageLayout: return "a TIFF laid out in a way that isn\u2019t supported: save a copy as PNG or JPEG";
    case Kind::unreadable: return "not a readable PDF";
    case Kind::locked: return "password-protected: open it in your PDF viewer and export an unlocked copy";
    // A bare kind carries no flags, so this gets the wording that lists everything with "or".
    case Kind::restricted: return restrictedText({});
    case Kind::empty: return "no pages";
    case Kind::dynamicForm:
        return "a dynamic form only Adobe Acrobat and Reader can draw: open it in Adobe Reader, print it to PDF, "
               "and add that copy";
    case Kind::pageTreeTooDeep: return "its page tree is nested too deeply to read";
    case Kind::pageTreeTooLarge: return "it lists its pages more times than can be read";
    case Kind::outOfMemory: return "not enough memory to read it";
    }
    // Reached only by a value that names no case; the switch has no default, so compilers can warn
    // when a new Kind lacks words.
    return "not a readable PDF";
}

}  // namespace

std::string imageTooLargeText() { return "too large to draw"; }

std::string imageTooLargeRemedy(bool sentence) {
    return std::string(sentence ? "S" : "s") + "ave a copy at a lower resolution";
}

SourceRefusal SourceRefusal::restricted(std::string_view fileName, Forbidden forbidden) {
    return {Kind::restricted, std::string(fileName) + " (" + restrictedText(forbidden) + ")"};
}

SourceRefusal SourceRefusal::of(Kind kind, std::string_view fileName, bool image, std::uint64_t limit) {
    return {kind, std::string(fileName) + " (" + reason(kind, image, limit) + ")"};
}

}  // namespace plenwick
