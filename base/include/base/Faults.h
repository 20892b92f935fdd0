#pragma once
// What no file can cause, kept out of the catch-alls that read files.
//
// A reader of a hostile file catches whatever the file's parsing throws and
// answers "absent", "unreadable" or a placeholder. Two kinds of exception are
// no verdict on the file and must reach the caller's one mapping of failures
// instead: memory running out (std::bad_alloc) and faults of our own
// (std::logic_error). Four logic errors are answers about the file all the
// same: std::length_error, which our decoders throw to stop at a bound, and
// std::out_of_range, std::invalid_argument and std::domain_error, which the
// standard library throws on data it cannot take (std::stod of a number
// beyond a double, say). Called first in such a handler:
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
    } catch (const std::out_of_range&) {
    } catch (const std::invalid_argument&) {
    } catch (const std::domain_error&) {
    } catch (const std::logic_error&) {
        throw;
    } catch (...) {
    }
}

}  // namespace base
