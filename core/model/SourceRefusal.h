#pragma once
// Why a file cannot become a document of a bundle, worded once for every
// place that tells the user: the file's name followed by the reason in
// parentheses, ready to be put into a message ("Couldn't add …").
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plenwick {

struct SourceRefusal {
    enum class Kind {
        notADocument,  // neither a PDF nor an image, by its name or its content
        wordFile,      // a word-processor file (Word, RTF), known by its content
        notFound,      // no file at the path
        notAFile,      // a folder, device, pipe or socket
        tooLarge,      // over the size limit
        cannotRead,    // the file exists but reading it failed (permissions, I/O)
        emptyFile,     // a file of no bytes
        linkLoop,      // symbolic links that lead back to themselves
        linkChain,     // more symbolic links one after another than the system follows
        notAnImage,    // an image file that cannot be decoded
        imageTooLarge, // an image whose declared size is beyond what is decoded at all
        imageLayout,   // an image stored in a way the decoders do not read (a TIFF layout)
        unreadable,    // not a PDF that can be parsed
        locked,        // a password is needed to open it
        restricted,    // its owner forbids printing, changes, copying or comments
        empty,         // no pages
        dynamicForm,   // a form only Adobe's readers can draw
        pageTreeTooDeep,   // pages nested deeper than are read
        pageTreeTooLarge,  // pages listed more times than are read
        outOfMemory,   // memory ran out while it was read
    };
    Kind kind = Kind::unreadable;
    // The file's name followed by the reason in parentheses, e.g.
    // "Lease.pdf (no pages)".
    std::string message;
    // Bytes a build can be given in place of the file, so that the build's
    // warning says why its pages are missing (an image refused as too
    // large); null for the others, whose own bytes do that.
    std::shared_ptr<const std::string> standIn = nullptr;

    // Refusals are equal when they say the same; their stand-ins are not compared.
    bool operator==(const SourceRefusal& other) const { return kind == other.kind && message == other.message; }

    // The refusal of the file named `fileName`. `image`: the file was to be
    // read as a photo or scan (a file that is gone or fails to read is then
    // "not a readable image"); `limit`: the size in bytes a file of kind
    // tooLarge is over.
    static SourceRefusal of(Kind kind, std::string_view fileName, bool image = false, std::uint64_t limit = 0);

    // What the owner of an encrypted PDF forbids, as its permissions say.
    struct Forbidden {
        bool printing = false;             // any printing
        bool highQualityPrinting = false;  // printing at full quality (low quality allowed)
        bool changes = false;
        bool copying = false;
        bool comments = false;
    };
    // The refusal of a PDF whose owner restricts it (kind restricted), naming
    // only what it forbids: "Lease.pdf (protected by its owner against
    // copying)"; with nothing named, every one of them.
    static SourceRefusal restricted(std::string_view fileName, Forbidden forbidden);
};

// The words of every message about an image (or a frame of one) beyond the
// sizes that are decoded at all: what is wrong ("too large to draw") and
// what to do, starting a sentence (`sentence`) or within one.
std::string imageTooLargeText();
std::string imageTooLargeRemedy(bool sentence);

}  // namespace plenwick
