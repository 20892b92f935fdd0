/*
 * Turns the layer configuration of a PDF catalog into sets of group identities, and answers from
 * them whether a group or rule is visible, drawn, uncertain or risky. read() fills the sets before
 * make() hands the object out; the answers are remembered and not recomputed, so the sets must not
 * change afterwards. isVisible() supplies one of the readings that drawn() evaluates, and
 * verdict() and isRisky() compare drawn() over the measured readings. The resource walk combines
 * isRisky() answers into a Risk. Its recursive calls share active_, provisional_ and risks_, so a
 * walk has to be started through settled().
 */
#include "pdf/scan/LayerStates.h"

#include <array>
#include <string>
#include <vector>

#include "base/Faults.h"
#include "platform/pdf/PdfDocument.h"

namespace plenwick {

using pdf::Object;
using Reading = LayerDrawing::Reading;
using Place = LayerDrawing::Place;
using Kind = LayerDrawing::Kind;

namespace {

// The places isRisky() tries. A place added to LayerDrawing has to be added here too, or a layer
// drawn wrongly only there would not count as risky.
constexpr std::array<Place, 4> kPlaces{Place::content, Place::contentInBlock, Place::block, Place::blockInBlock};

// The group dictionaries found anywhere in a /VE array, nested arrays
// followed while their depth (the array itself at 0) is at most maxDepth.
// An array shared through references is walked again only from a shallower
// depth, so the work stays bounded whatever the file shares.
pdf::ObjectSet collectGroups(const Object& ve, int maxDepth) {
    pdf::ObjectSet groups;
    pdf::ObjectMap<int> seen;
    // An explicit stack instead of recursion, so nesting in the file does not use up the call
    // stack.
    std::vector<std::pair<Object, int>> stack{{ve, 0}};
    while (!stack.empty()) {
        auto [array, depth] = std::move(stack.back());
        stack.pop_back();
        if (depth > maxDepth) continue;
        auto key = pdf::identity(array);
        // With a limit of 15, an array first met at depth 15 has its nested arrays dropped at 16.
        // Met again at depth 3, those are within reach, so only an earlier visit at the same or a
        // smaller depth lets it be skipped.
        if (auto it = seen.find(key); it != seen.end() && it->second <= depth) continue;
        seen[key] = depth;
        for (const Object& item : pdf::elements(array)) {
            if (pdf::isArray(item))
                stack.emplace_back(item, depth + 1);
            else if (auto d = pdf::asDictionary(item))
                groups.insert(pdf::identity(*d));
        }
    }
    return groups;
}

// The remembered answer for g, computing it the first time.
template <class T, class Compute>
T remembered(pdf::ObjectMap<T>& memo, const Object& g, Compute&& compute) {
    const pdf::ObjectKey key = pdf::identity(g);
    // Objects without an identity all have the same empty key. Remembering under it would give one
    // object's answer to another, so these are computed afresh.
    if (key == pdf::ObjectKey{}) return compute();
    if (auto it = memo.find(key); it != memo.end()) return it->second;
    T value = compute();
    memo.emplace(key, value);
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

std::unique_ptr<LayerStates> LayerStates::make(pdf::Document& document, const LayerDrawing* drawing) {
    auto catalog = document.catalog();
    if (!catalog) return nullptr;
    return make(*catalog, drawing);
}

std::unique_ptr<LayerStates> LayerStates::make(const Object& catalog, const LayerDrawing* drawing) {
    auto properties = pdf::dictionary(catalog, "OCProperties");
    if (!properties) return nullptr;
    // The constructor is private, which std::make_unique cannot reach.
    std::unique_ptr<LayerStates> states(new LayerStates());
    states->drawing_ = drawing;
    states->read(*properties);
    return states;
}

// The order matters: off_ must be complete before the usage entries are read, because they are
// compared with the state each group opens in.
void LayerStates::read(const Object& properties) {
    std::vector<Object> ocgs = pdf::dictionaries(properties, "OCGs");
    for (const Object& g : ocgs) listed_.insert(pdf::identity(g));

    auto d = pdf::dictionary(properties, "D");
    if (!d) return;
    // An absent base state, or one other than OFF, leaves groups on unless the OFF list names
    // them.
    allOffExcept_ = pdf::name(*d, "BaseState") == std::optional<std::string>("OFF");
    // Applied whatever the base state is, so with base state OFF a group named in both ON and OFF
    // stays off.
    for (const Object& g : pdf::dictionaries(*d, "OFF")) off_.insert(pdf::identity(g));
    if (allOffExcept_) {
        pdf::ObjectSet on;
        for (const Object& g : pdf::dictionaries(*d, "ON")) on.insert(pdf::identity(g));
        // Only listed groups are switched off by the base state: with groups A, B, C and ON
        // holding B, A and C go into off_. A group missing from the list stays out of off_, and
        // isUnsure() reports it instead.
        for (const Object& g : ocgs)
            if (!on.count(pdf::identity(g))) off_.insert(pdf::identity(g));
    }

    // Usage application: a reader may switch groups by itself when the
    // document is viewed, so their state cannot be told.
    for (const Object& as : pdf::dictionaries(*d, "AS")) {
        if (pdf::name(as, "Event") != std::optional<std::string>("View")) continue;
        std::vector<std::string> categories = pdf::names(as, "Category");
        for (const Object& g : pdf::dictionaries(as, "OCGs")) {
            auto usage = pdf::dictionary(g, "Usage");
            if (!usage) continue;
            for (const std::string& category : categories) {
                auto entry = pdf::dictionary(*usage, category);
                if (!entry) continue;
                if (category == "View" || category == "Print" || category == "Export") {
                    // Only a state that differs from the opening one makes the group unsure:
                    // PrintState OFF on a group that opens on does, PrintState ON does not. A
                    // missing state counts as not OFF, so it makes a group that opens off unsure.
                    bool turnsOff = pdf::name(*entry, category + "State") == std::optional<std::string>("OFF");
                    if (turnsOff != isOff(g)) unsure_.insert(pdf::identity(g));
                } else {
                    // Other categories, such as Zoom or Language, depend on the viewer's
                    // circumstances, so there is no fixed state to compare with.
                    unsure_.insert(pdf::identity(g));
                }
            }
        }
    }
}

// The cautious value has no readings at all, so with it verdict() answers drawn and unsure, and
// isRisky() answers true for every group and rule.
const LayerDrawing& LayerStates::drawing() const {
    return drawing_ ? *drawing_ : LayerDrawing::cautious();
}

bool LayerStates::isRule(const Object& g) const {
    return pdf::name(g, "Type") == std::optional<std::string>("OCMD");
}

// ---------------------------------------------------------------------------
// Visibility

bool LayerStates::isVisible(const Object& g) const {
    if (!isRule(g)) return !isOff(g);
    return remembered(visible_, g, [&] {
        // A visibility expression takes precedence over /OCGs and /P; they decide only when it is
        // absent or undetermined.
        if (auto ve = pdf::array(g, "VE"))
            if (auto value = evaluate(*ve, 0)) return *value;
        std::vector<Object> members = pdf::dictionaries(g, "OCGs");
        if (members.empty()) return true;
        std::size_t visible = 0;
        for (const Object& m : members)
            if (!isOff(m)) ++visible;
        // With two members of which one is off, visible is 1: AllOn gives false, AnyOff true,
        // AllOff false and AnyOn true. An unknown policy is treated as AnyOn.
        std::string p = pdf::name(g, "P").value_or("AnyOn");
        if (p == "AllOn") return visible == members.size();
        if (p == "AnyOff") return visible < members.size();
        if (p == "AllOff") return visible == 0;
        return visible > 0;
    });
}

std::optional<bool> LayerStates::evaluate(const Object& expression, int depth) const {
    pdf::ObjectMap<std::optional<bool>> memo;
    return evaluate(expression, depth, memo);
}

// memo holds the values of arrays shared through references, by array and
// depth (the depth limit makes the value depend on it): without it a file
// could make the evaluation take exponential time.
std::optional<bool> LayerStates::evaluate(const Object& expression, int depth,
                                          pdf::ObjectMap<std::optional<bool>>& memo) const {
    // This also ends the recursion for an array that contains itself, since its memo entry is
    // written only after its operands are evaluated.
    if (depth > kMaxExpressionDepth) return std::nullopt;
    pdf::ObjectKey memoKey;
    bool shared = false;
    if (Object e = expression; e.isIndirect()) {
        memoKey = pdf::identity(expression);
        // The depth is stored in the key's pointer field, so one array met at depths 2 and 5 has
        // two entries. Adding 1 keeps depth 0 from becoming a null pointer.
        memoKey.direct = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(depth + 1));
        shared = true;
        if (auto it = memo.find(memoKey); it != memo.end()) return it->second;
    }
    std::vector<Object> items = pdf::elements(expression);
    std::optional<bool> result;
    if (!items.empty()) {
        if (auto op = pdf::asName(items[0])) {
            std::vector<bool> operands;
            for (std::size_t i = 1; i < items.size(); ++i) {
                if (pdf::isArray(items[i])) {
                    // An undetermined operand is left out, not passed upwards. If no operand
                    // remains, And gives true, Or gives false and Not is undetermined.
                    if (auto v = evaluate(items[i], depth + 1, memo)) operands.push_back(*v);
                } else if (auto g = pdf::asDictionary(items[i])) {
                    operands.push_back(!isOff(*g));
                }
            }
            if (*op == "Not") {
                if (!operands.empty()) result = !operands.front();
            } else if (*op == "And") {
                result = true;
                for (bool v : operands) result = *result && v;
            } else if (*op == "Or") {
                result = false;
                for (bool v : operands) result = *result || v;
            }
        }
    }
    // Undetermined results are stored as well, so a shared array without a value is not evaluated
    // again at this depth.
    if (shared) memo[memoKey] = result;
    return result;
}

bool LayerStates::isUnsure(const std::optional<Object>& group) const {
    if (!group) return false;
    const Object& g = *group;
    return remembered(unsureAnswers_, g, [&] {
        bool rule = isRule(g);
        std::vector<Object> members;
        if (rule) {
            // Groups outside the document's list make the answer unsure even when unsure_ is
            // empty, so this check has to come before the early return below.
            members = pdf::dictionaries(g, "OCGs");
            for (const Object& m : members)
                if (!listed_.count(pdf::identity(m))) return true;
            if (auto ve = pdf::array(g, "VE"))
                for (const pdf::ObjectKey& k : collectGroups(*ve, kMaxExpressionDepth))
                    if (!listed_.count(k)) return true;
        } else if (!listed_.count(pdf::identity(g))) {
            return true;
        }
        if (unsure_.empty()) return false;
        if (unsure_.count(pdf::identity(g))) return true;
        if (rule) {
            // Once any group of the document is unsure, a rule with an expression counts as unsure
            // without checking which groups it names.
            if (pdf::array(g, "VE")) return true;
            for (const Object& m : members)
                if (unsure_.count(pdf::identity(m))) return true;
        }
        return false;
    });
}

// The kind selects which measured readings apply. One member with no /P is a simpleRule; one
// member with AllOn, or two members with AnyOn, is a rule.
LayerDrawing::Kind LayerStates::kind(const Object& g) const {
    if (!isRule(g)) return Kind::layer;
    if (pdf::array(g, "VE")) return Kind::rule;
    if (pdf::dictionaries(g, "OCGs").size() != 1) return Kind::rule;
    auto p = pdf::name(g, "P");
    return !p || *p == "AnyOn" ? Kind::simpleRule : Kind::rule;
}

bool LayerStates::drawn(Reading reading, const Object& g) const {
    switch (reading) {
    case Reading::meant:
        return isVisible(g);
    case Reading::anyOn: {
        if (!isRule(g)) return !isOff(g);
        // This reading ignores /VE and /P. For an AllOff rule with one member on and one off,
        // meant gives false but anyOn gives true.
        std::vector<Object> members = pdf::dictionaries(g, "OCGs");
        if (members.empty()) return !allOffExcept_;
        for (const Object& m : members)
            if (!isOff(m)) return true;
        return false;
    }
    case Reading::asLayer:
        return isRule(g) ? !allOffExcept_ : !isOff(g);
    case Reading::always:
        return true;
    case Reading::never:
        return false;
    }
    return true;
}

// The readings need not be narrowed to one; they only have to give the same value for g. If meant
// and always both fit, a visible group is drawn under either, so the verdict is firm. For a hidden
// group they differ, and the verdict falls back to drawn and unsure.
LayerVerdict LayerStates::verdict(const Object& g, Place place) const {
    return remembered(verdicts_[static_cast<std::size_t>(place)], g, [&] {
        LayerVerdict v;
        v.meant = isVisible(g);
        const LayerDrawing::Readings& readings = drawing().readings(allOffExcept_, place, kind(g));
        std::optional<bool> agreed;
        bool agree = !readings.empty();
        for (Reading r : readings) {
            bool value = drawn(r, g);
            if (agreed && *agreed != value) {
                agree = false;
                break;
            }
            agreed = value;
        }
        if (agree && agreed) {
            v.drawn = *agreed;
            v.unsure = isUnsure(g);
        } else {
            v.drawn = true;
            v.unsure = true;
        }
        return v;
    });
}

bool LayerStates::isRisky(const Object& g) const {
    // With base state OFF everything counts as risky, so the readings fetched below can use false
    // for the base state.
    if (allOffExcept_) return true;
    return remembered(risky_, g, [&] {
        if (!isVisible(g)) return true;
        if (isUnsure(g)) return true;
        Kind k = kind(g);
        for (Place place : kPlaces) {
            const LayerDrawing::Readings& readings = drawing().readings(false, place, k);
            if (readings.empty()) return true;
            std::optional<bool> agreed;
            for (Reading r : readings) {
                bool value = drawn(r, g);
                if (agreed && *agreed != value) return true;
                agreed = value;
            }
            // g is known to be visible by now, so a place where the agreed answer is not drawn
            // would lose content. The value is present because an empty set has already returned.
            if (!*agreed) return true;
        }
        return false;
    });
}

// ---------------------------------------------------------------------------
// Resource walk

bool LayerStates::ocRisky(const Object& d) const {
    auto oc = pdf::dictionary(d, "OC");
    return oc && isRisky(*oc);
}

LayerStates::Risk LayerStates::risk(const Object& resources) {
    return settled([&] { return walk(resources, 0); });
}

LayerStates::Risk LayerStates::risk(const Object& object, const std::optional<Object>& parentResources) {
    return settled([&] { return objectRisk(object, parentResources, 0); });
}

// Runs one walk from the top. Resources that reach themselves again through
// other resources form a cycle: while a walk is under way its value is only
// what it has found so far, so whatever meets it in the cycle is provisional.
// Such a walk runs again, each round starting every provisional result from
// the value it reached before, until no result changes; values only grow, so
// this ends. Then every resource dictionary of the cycle has the risk of all
// it reaches, whichever of them is walked first.
template <class Walk>
LayerStates::Risk LayerStates::settled(Walk&& walk) {
    try {
        // Entries left in active_ by an interrupted walk would look like a cycle to the next one.
        active_.clear();
        provisional_.clear();
        provisionalResults_ = false;
        Risk r = walk();
        if (provisionalResults_) {
            bool stable = false;
            // Example: A holds a form with resources B, B leads back to A, and A has a risky
            // pattern. The first walk finishes B before the pattern is seen, so B lacks
            // `elsewhere`. Round one starts A with it and B picks it up; round two changes nothing
            // and ends the loop.
            for (int round = 0; round < kMaxSettleRounds && !stable; ++round) {
                pdf::ObjectMap<Risk> before = provisional_;
                r = walk();
                stable = provisional_ == before;
            }
            if (!stable) {
                // Not settled within the bound: cannot tell.
                for (auto& [key, value] : provisional_) value.elsewhere = true;
                r.elsewhere = true;
            }
            // Only settled or deliberately pessimistic values become final here, since risks_ is
            // consulted first by every later walk.
            for (const auto& [key, value] : provisional_) risks_[key] = value;
            provisional_.clear();
            provisionalResults_ = false;
        }
        return r;
    } catch (...) {
        base::passOnFaults();
        active_.clear();
        provisional_.clear();
        provisionalResults_ = false;
        return Risk{false, true};
    }
}

LayerStates::Risk LayerStates::walk(const Object& resources, int depth) {
    pdf::ObjectKey key = pdf::identity(resources);
    if (auto it = risks_.find(key); it != risks_.end()) return it->second;
    if (auto it = active_.find(key); it != active_.end()) {
        // A cycle: these resources are being walked further up.
        provisionalResults_ = true;
        return it->second;
    }
    // Too deeply nested to follow: cannot tell (not remembered, so that the
    // same resources met higher up are still walked).
    if (depth > kMaxResourceDepth) return Risk{false, true};
    Risk start;
    if (auto it = provisional_.find(key); it != provisional_.end()) start = it->second;
    // Entered before anything nested is walked, so that a path leading back here finds the entry
    // and stops.
    active_[key] = start;

    Risk r = start;
    if (auto properties = pdf::dictionary(resources, "Properties")) {
        for (const auto& [name, value] : pdf::entries(*properties)) {
            auto g = pdf::asDictionary(value);
            if (!g) continue;
            auto type = pdf::name(*g, "Type");
            if (type != std::optional<std::string>("OCG") && type != std::optional<std::string>("OCMD")) continue;
            if (isRisky(*g)) {
                r.content = true;
                // One risky entry settles the flag, so the rest need no look.
                break;
            }
        }
    }
    // Publishes the finding so far, so that a cycle met among the XObjects below already sees it.
    active_[key] = r;
    if (auto xobjects = pdf::dictionary(resources, "XObject")) {
        for (const auto& [name, value] : pdf::entries(*xobjects))
            if (auto d = pdf::asDictionary(value)) {
                r |= objectRisk(*d, resources, depth);
                active_[key] = r;
            }
    }

    // Content the scan does not follow: any risky layer here counts as
    // `elsewhere`. Nested resources are walked in every case (to fill the memo).
    auto examine = [&](const Object& d) {
        bool hit = ocRisky(d);
        if (auto own = pdf::dictionary(d, "Resources")) {
            Risk inner = walk(*own, depth + 1);
            // Both flags of the nested resources become `elsewhere` here: a pattern whose own
            // properties name a risky layer leaves `content` unchanged.
            hit = hit || inner.content || inner.elsewhere;
        }
        if (hit) r.elsewhere = true;
        active_[key] = r;
    };
    if (auto patterns = pdf::dictionary(resources, "Pattern")) {
        for (const auto& [name, value] : pdf::entries(*patterns))
            if (auto d = pdf::asDictionary(value)) examine(*d);
    }
    if (auto fonts = pdf::dictionary(resources, "Font")) {
        for (const auto& [name, value] : pdf::entries(*fonts))
            if (auto d = pdf::asDictionary(value); d && pdf::name(*d, "Subtype") == std::optional<std::string>("Type3"))
                examine(*d);
    }
    if (auto states = pdf::dictionary(resources, "ExtGState")) {
        for (const auto& [name, value] : pdf::entries(*states)) {
            // A soft mask is drawn from its group form /G, so that form is examined like a
            // pattern.
            auto smask = pdf::dictionary(value, "SMask");
            if (!smask) continue;
            auto group = pdf::stream(*smask, "G");
            if (!group) continue;
            if (auto d = pdf::asDictionary(*group)) examine(*d);
        }
    }
    // If the entry stayed, objectRisk() would take these resources as still being walked and skip
    // them.
    active_.erase(key);
    // The flag stays set for the rest of the walk, so dictionaries finished after a cycle was met
    // are held back even if they lie outside it. Those finished earlier met no walk under way, so
    // their values are final.
    if (provisionalResults_)
        provisional_[key] = r;
    else
        risks_[key] = r;
    return r;
}

LayerStates::Risk LayerStates::objectRisk(const Object& object, const std::optional<Object>& parentResources,
                                          int depth) {
    bool a = ocRisky(object);
    // An object's own resources replace the inherited ones, so the parent's are not consulted at
    // all.
    if (auto own = pdf::dictionary(object, "Resources")) {
        Risk r = walk(*own, depth + 1);
        return Risk{a || r.content, r.elsewhere};
    }
    if (pdf::name(object, "Subtype") == std::optional<std::string>("Image") || !parentResources) return Risk{a, false};
    // Drawn from the resources it inherits while they are being walked: they
    // get nothing from themselves.
    if (active_.count(pdf::identity(*parentResources))) return Risk{a, false};
    // Reached only from risk() with an object that inherits its resources; walk() passes resources
    // that are still active. The depth stays the same because inheriting adds no nesting.
    Risk r = walk(*parentResources, depth);
    return Risk{a || r.content, r.elsewhere};
}

}  // namespace plenwick
