/*
 * Turns raw PDF bytes into a shared reader or a single refusal, and converts an encrypted file's
 * permission bits into one mask. The string overload of open wraps its bytes and hands them to the
 * shared one, which runs the constructor and catches what it throws. The constructor's checks run
 * in a fixed order: parsing, dynamic form, permissions, page count, then layer states. The first
 * check that fails names the refusal, so a restricted file without pages is reported as
 * restricted.
 */
#include "pdf/FaithfulPDF.h"

#include "base/Faults.h"
#include "image/ImageNotes.h"
#include "pdf/marks/Marks.h"

namespace plenwick {

namespace {

// n counts from 1, so bit 3 has the value 4; the unsigned cast keeps the sign of P out of the
// shift.
bool bit(std::int32_t P, int n) { return (static_cast<std::uint32_t>(P) >> (n - 1)) & 1u; }

}  // namespace

// Starts from everything allowed and strikes out what a clear bit forbids. P = -12 has only bits
// 1, 2 and 4 clear: revision 3 loses just changes (251), revision 2 loses assembly as well (243).
std::uint8_t FaithfulPDF::permissions(std::int32_t P, int R) {
    unsigned m = allPermissions;
    bool r3 = R >= 3;
    if (!bit(P, 3)) m &= ~unsigned(printLow | printHigh);
    if (r3 && !bit(P, 12)) m &= ~unsigned(printHigh);
    if (!bit(P, 4)) {
        m &= ~unsigned(changes);
        // From revision 3 on, bit 11 can keep assembly alive although bit 4 is clear; bits 10 and
        // 9 do the same below for accessibility and form entry.
        if (!(r3 && bit(P, 11))) m &= ~unsigned(assembly);
    }
    if (!bit(P, 5)) {
        m &= ~unsigned(copying);
        if (!(r3 && bit(P, 10))) m &= ~unsigned(accessibility);
    }
    if (!bit(P, 6)) {
        m &= ~unsigned(commenting);
        if (!(r3 && bit(P, 9))) m &= ~unsigned(formEntry);
    }
    return static_cast<std::uint8_t>(m);
}

// The high bit counts only together with the low one: 3 gives high, 1 gives low, 2 gives none.
FaithfulPDF::Printing FaithfulPDF::printingFor(std::uint8_t m) {
    if (!(m & printLow)) return Printing::none;
    return (m & printHigh) ? Printing::high : Printing::low;
}

FaithfulPDF::FaithfulPDF(OpenKey, std::shared_ptr<const std::string> bytes, bool allowPrinting,
                         const LayerDrawing* drawing, std::uint8_t* permissionsOut) try {
    // Taken before the move empties the pointer; used below only to compare addresses.
    const std::string* given = bytes.get();
    pdf::Document::OpenError error = pdf::Document::OpenError::unreadable;
    document_ = pdf::Document::open(std::move(bytes), &error);
    if (!document_) {
        switch (error) {
        case pdf::Document::OpenError::locked: throw Refusal::locked;
        case pdf::Document::OpenError::pageTreeTooDeep: throw Refusal::pageTreeTooDeep;
        case pdf::Document::OpenError::pageTreeTooLarge: throw Refusal::pageTreeTooLarge;
        case pdf::Document::OpenError::unreadable: break;
        }
        throw Refusal::unreadable;
    }

    auto catalog = document_->catalog();
    if (catalog && pdf::boolean(*catalog, "NeedsRendering") == std::optional<bool>(true)) throw Refusal::dynamicForm;

    if (const auto& encryption = document_->encryption()) {
        std::uint8_t m = permissions(encryption->P, encryption->R);
        if (permissionsOut) *permissionsOut = m;
        printing_ = printingFor(m);
        // A mask of 251 opens as restricted when allowPrinting is set; 252, with both print bits
        // clear, is refused either way.
        if (m == allPermissions)
            restricted_ = false;
        else if (allowPrinting && (m & printLow))
            restricted_ = true;
        else
            throw Refusal::restricted;
    } else if (permissionsOut) {
        *permissionsOut = allPermissions;
    }

    if (document_->pageCount() <= 0) {
        // The stand-in the loader gives a build for an image refused as too
        // large, known by its identity: what a file says of itself is the
        // file's (its mark in a PDF of the user's is no image's).
        if (given == ImagePages::tooLargeStandIn().get()) throw Refusal::imageTooLarge;
        throw Refusal::empty;
    }

    layers_ = LayerStates::make(*document_, drawing);
} catch (Refusal) {
    // Without this clause the catch-all below would turn each specific refusal into unreadable.
    throw;
} catch (...) {
    base::passOnFaults();
    // Whatever else the file's parsing throws.
    throw Refusal::unreadable;
}

FaithfulPDF::Opened FaithfulPDF::open(std::shared_ptr<const std::string> bytes, bool allowPrinting,
                                     const LayerDrawing* drawing, std::uint8_t* permissions) {
    try {
        return std::make_shared<FaithfulPDF>(OpenKey(), std::move(bytes), allowPrinting, drawing, permissions);
    } catch (Refusal why) {
        return why;
    } catch (...) {
        base::passOnFaults();
        return Refusal::unreadable;
    }
}

void FaithfulPDF::useLayerDrawing(const LayerDrawing* drawing) {
    std::lock_guard<std::mutex> guard(lock_);
    // A file opened without layer states stays without them.
    if (layers_) layers_ = LayerStates::make(*document_, drawing);
}

marks::Source FaithfulPDF::markSource() { return marks::Source(*document_, layers_.get(), marksCache_); }

FaithfulPDF::Opened FaithfulPDF::open(std::string bytes, bool allowPrinting, const LayerDrawing* drawing) {
    std::shared_ptr<const std::string> shared;
    try {
        // This allocation can throw before the other overload's try block is entered, hence the
        // separate handler.
        shared = std::make_shared<const std::string>(std::move(bytes));
    } catch (...) {
        base::passOnFaults();
        return Refusal::unreadable;
    }
    return open(std::move(shared), allowPrinting, drawing);
}

}  // namespace plenwick
