#pragma once
// Keeps track of which one of a caller's model requests is the latest, so that
// an answer to a superseded or cancelled request is never applied, whatever
// order the answers arrive in. A plain value without locking: keep it in one
// place and touch it from one thread.
#include <optional>

#include "base/Uuid.h"

namespace augurine {

class AIRequestGate {
public:
    using Id = base::Uuid;

    // The identifier of the latest request still awaited; none when idle.
    const std::optional<Id>& current() const { return current_; }
    bool busy() const { return current_.has_value(); }

    // A new identifier becomes current and is returned.
    Id begin();
    // Nothing is awaited any more.
    void cancel() { current_.reset(); }
    // Whether `id` is the current request. The gate is unchanged.
    bool accepts(const Id& id) const { return current_ && *current_ == id; }
    // When `id` is current, ends it (idle again) and returns true; otherwise
    // returns false and changes nothing.
    bool end(const Id& id);

    bool operator==(const AIRequestGate&) const = default;

private:
    std::optional<Id> current_;
};

}  // namespace augurine
