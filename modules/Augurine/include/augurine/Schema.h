#pragma once
// The JSON shape of a structured answer: a small vocabulary of our own, its
// export as a JSON Schema object (what a local model runtime accepts as a
// response format), and the check of a parsed answer against it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Result.h"

namespace augurine {

struct AIField;

class AISchema {
public:
    enum class Kind { integer, choice, array, object, optional, string, number, boolean };
    using Range = std::pair<std::int64_t, std::int64_t>;  // closed: lowest, highest

    // A whole number, within the range when one is given.
    static AISchema integer(std::optional<Range> range = std::nullopt);
    // One of these texts, exactly.
    static AISchema choice(std::vector<std::string> choices);
    // A list of items, at most `max` of them when given.
    static AISchema array(AISchema item, std::optional<std::int64_t> max = std::nullopt);
    // An object with these fields.
    static AISchema object(std::vector<AIField> fields);
    // The wrapped shape, or null.
    static AISchema optional(AISchema wrapped);
    static AISchema string();
    static AISchema number();
    static AISchema bool_();

    Kind kind() const { return kind_; }
    const std::optional<Range>& range() const { return range_; }
    const std::vector<std::string>& choices() const { return choices_; }
    const std::optional<std::int64_t>& max() const { return max_; }
    // The item of an array or the wrapped schema of an optional.
    const AISchema& inner() const { return *inner_; }
    const std::vector<AIField>& fields() const { return *fields_; }

    // Whether `value` fits this schema; if not, its first problem, written as
    // `path` followed by what is wrong.
    base::Result<void, std::string> validate(const nlohmann::json& value, std::string_view path) const;

    // A JSON Schema object for this shape; `name` names objects ("title") the
    // way nested names are formed: name + "Choice", name + "Item",
    // name + "_" + field name. Objects list their required fields and allow
    // no others; optional fields are left out of "required".
    nlohmann::ordered_json jsonSchema(std::string_view name) const;

    bool operator==(const AISchema& other) const;

private:
    explicit AISchema(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::optional<Range> range_;
    std::vector<std::string> choices_;
    std::optional<std::int64_t> max_;
    std::shared_ptr<const AISchema> inner_;
    std::shared_ptr<const std::vector<AIField>> fields_;
};

// One field of an object schema.
struct AIField {
    std::string name;
    std::optional<std::string> description;
    AISchema schema;

    AIField(std::string name, AISchema schema, std::optional<std::string> description = std::nullopt)
        : name(std::move(name)), description(std::move(description)), schema(std::move(schema)) {}
    bool operator==(const AIField&) const = default;
};

// Answer types that carry their own schema and decode from JSON (through
// nlohmann's from_json, keys named as the schema's fields).
template <class T>
concept AIGenerable = requires(const nlohmann::json& j) {
    { T::schema() } -> std::convertible_to<const AISchema&>;
    { j.get<T>() };
};

}  // namespace augurine
