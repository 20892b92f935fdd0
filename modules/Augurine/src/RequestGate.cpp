/*
 * Gives each request a random id; beginning another replaces the current one.
 */
#include "augurine/RequestGate.h"

namespace augurine {

AIRequestGate::Id AIRequestGate::begin() {
    current_ = Id::random();
    return *current_;
}

bool AIRequestGate::end(const Id& id) {
    if (!accepts(id)) return false;
    current_.reset();
    return true;
}

}  // namespace augurine
