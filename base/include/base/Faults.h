#pragma once
// What no file can cause, kept out of the catch-alls that read files.
//
// A reader of a hostile file catches whatever the file's parsing throws and
// answers "absent", "unreadable" or a placeholder. Two kinds of exception are
// no verdict on the file and must reach the caller's one mapping of failures
// instead: memory running out (std::bad_alloc) and faults of our own
// (std::logic_error). std::length_error is the exception: our decoders throw
// it to stop at a bound, so it is an answer about the file. Called first in
// such a handler:
//
//     } catch (...) {
//         base::passOnFaults();
//         return std::nullopt;  // the file's fault
//     }

#include <new>
#include <stdexcept>

namespace base {

// Rethrows the exception being handled when it is one of the kinds above;
// returns for every other. Only to be called inside a catch handler.
inline void passOnFaults() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::length_error&) {
    } catch (const std::logic_error&) {
        throw;
    } catch (...) {
    }
}

}  // namespace base
