#pragma once
// What a file can cause, told apart from what no file can.
//
// A reader of a hostile file catches whatever the file's parsing throws and
// answers "absent", "unreadable" or a placeholder. The answers about the
// file are the std::runtime_error family: our own DataError (a bound
// reached, a number beyond what is read), and the libraries' (qpdf's
// QPDFExc, its integer conversions' std::range_error). Everything else is no
// verdict on the file and must reach the caller's one mapping of failures
// instead: memory running out (std::bad_alloc, and any failure at all once
// the allocator has failed in the work's scope, base/Memory.h, whatever a
// library made of it) and faults of our own (every std::logic_error,
// std::bad_variant_access and the other misuses of the standard library,
// and whatever else is thrown: another std::exception, a value of any type).
// Called first in such a handler:
//
//     } catch (...) {
//         base::passOnFaults();
//         return std::nullopt;  // the file's fault
//     }
//
// The standard library's conversions of a file's text (std::stod, std::stoll)
// throw logic errors on data they cannot take: call them where their
// std::invalid_argument and std::out_of_range are caught, or use
// std::from_chars.

#include <new>
#include <stdexcept>

#include "base/Memory.h"

namespace base {

// What a file's data caused, thrown by our own readers: a bound reached (a
// stream decoding past its limit), a value that cannot be taken.
class DataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Rethrows the exception being handled when it is no answer about the file
// (above): std::bad_alloc, and everything outside the std::runtime_error
// family (every logic error, the standard library's other misuses, a
// thrown value of any other type); std::bad_alloc in place of the file's
// answer once memory ran out in the calling thread's scope. Returns for the
// file's answers. Only to be called inside a catch handler.
inline void passOnFaults() {
    try {
        throw;
    } catch (const std::runtime_error&) {
        // The file's answer, unless the allocator failed meanwhile: then a
        // library may have made it of memory running out.
        if (memory::ranOut()) throw std::bad_alloc();
    }
    // Anything else leaves the handler above as it came.
}

}  // namespace base
