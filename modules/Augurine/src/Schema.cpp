/*
 * Describes the shape of a JSON value as a tree and uses that tree twice: jsonSchema writes it out
 * as a JSON Schema, and validate checks a value against it. The factory functions build the nodes,
 * each filling only the members its kind uses, and the other methods switch on the kind and read
 * just those. validate stops at the first mismatch and returns it as text that starts with the
 * path to the value.
 */
#include "augurine/Schema.h"

#include <charconv>
#include <cmath>

#include "Unicode.h"

namespace augurine {

AISchema AISchema::integer(std::optional<Range> range) {
    AISchema s(Kind::integer);
    s.range_ = range;
    return s;
}

AISchema AISchema::choice(std::vector<std::string> choices) {
    AISchema s(Kind::choice);
    s.choices_ = std::move(choices);
    return s;
}

// The item sits behind a shared pointer to const, so copies of a schema share one subtree and
// can't alter it. Without max, a list of any length passes.
AISchema AISchema::array(AISchema item, std::optional<std::int64_t> max) {
    AISchema s(Kind::array);
    s.inner_ = std::make_shared<const AISchema>(std::move(item));
    s.max_ = max;
    return s;
}

AISchema AISchema::object(std::vector<AIField> fields) {
    AISchema s(Kind::object);
    s.fields_ = std::make_shared<const std::vector<AIField>>(std::move(fields));
    return s;
}

AISchema AISchema::optional(AISchema wrapped) {
    AISchema s(Kind::optional);
    s.inner_ = std::make_shared<const AISchema>(std::move(wrapped));
    return s;
}

AISchema AISchema::string() { return AISchema(Kind::string); }
AISchema AISchema::number() { return AISchema(Kind::number); }
AISchema AISchema::bool_() { return AISchema(Kind::boolean); }

// Kinds must match before the rest is compared, because inner_ and fields_ are dereferenced on the
// assumption that the factory for that kind has set them. Nested schemas are compared by content,
// not by pointer.
bool AISchema::operator==(const AISchema& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::integer: return range_ == other.range_;
        case Kind::choice: return choices_ == other.choices_;
        case Kind::array: return max_ == other.max_ && *inner_ == *other.inner_;
        case Kind::object: return *fields_ == *other.fields_;
        case Kind::optional: return *inner_ == *other.inner_;
        case Kind::string:
        case Kind::number:
        case Kind::boolean: return true;
    }
    return false;
}

namespace {

std::string decimal(std::int64_t n) {
    // The longest 64-bit value, the lowest negative one, takes 20 characters, so the conversion
    // can't run out of room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
    return std::string(buffer, result.ptr);
}

// Plain decimal, never in exponent form, never through a locale.
std::string plainDecimal(double d) {
    if (!std::isfinite(d)) return d != d ? "nan" : (d > 0 ? "inf" : "-inf");
    // Whole values print without a fraction, 3.0 as "3". The bound stays below 2^63, about
    // 9.22e18, from where on the cast would be undefined.
    if (d == std::trunc(d) && std::fabs(d) < 9.0e18) return decimal(static_cast<std::int64_t>(d));
    // Fixed form can be long: the largest double has 309 digits before the point.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
    if (result.ec != std::errc()) return "0";
    return std::string(buffer, result.ptr);
}

// In nlohmann::json is_number_integer is also true for unsigned values, so those are told apart
// here; read as signed, a value above 2^63 - 1 would come out negative.
std::string jsonNumberText(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return decimal(value.get<std::int64_t>());
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    return plainDecimal(value.get<double>());
}

// Compares in the number type that the JSON value holds. Both ends of the range are included, and
// without a range every whole number passes.
base::Result<void, std::string> validateInteger(const AISchema& schema, const nlohmann::json& value, std::string_view path) {
    const std::string p(path);
    // Booleans count as the numbers 1 and 0, as the platform's JSON reader
    // delivers them.
    if (value.is_boolean()) {
        const std::int64_t n = value.get<bool>() ? 1 : 0;
        if (schema.range() && (n < schema.range()->first || n > schema.range()->second)) {
            return p + ": " + decimal(n) + " is outside " + decimal(schema.range()->first) + "..." +
                   decimal(schema.range()->second);
        }
        return {};
    }
    if (!value.is_number()) return p + ": not a whole number";
    bool inRange = true;
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // A float is accepted if it has no fraction: 3.0 passes, 3.5 doesn't.
        if (!std::isfinite(d) || std::round(d) != d) return p + ": not a whole number";
        if (schema.range()) {
            inRange = d >= static_cast<double>(schema.range()->first) && d <= static_cast<double>(schema.range()->second);
        }
    } else if (value.is_number_unsigned()) {
        const std::uint64_t u = value.get<std::uint64_t>();
        if (schema.range()) {
            // Compares as unsigned so that values above 2^63 - 1 don't wrap. Negative ends of the
            // range must not be cast: a negative maximum refuses every unsigned value, and a
            // negative minimum sets no limit. With -5...10, the value 7 passes because 7 <= 10 and
            // the minimum is below 0.
            inRange = schema.range()->second >= 0 && u <= static_cast<std::uint64_t>(schema.range()->second) &&
                      (schema.range()->first < 0 || u >= static_cast<std::uint64_t>(schema.range()->first));
        }
    } else {
        const std::int64_t n = value.get<std::int64_t>();
        if (schema.range()) inRange = n >= schema.range()->first && n <= schema.range()->second;
    }
    if (!inRange) {
        return p + ": " + jsonNumberText(value) + " is outside " + decimal(schema.range()->first) + "..." +
               decimal(schema.range()->second);
    }
    return {};
}

}  // namespace

// Works down the tree and extends the path at each step, so a nested failure reads like
// "plan.days[2]: not text".
base::Result<void, std::string> AISchema::validate(const nlohmann::json& value, std::string_view path) const {
    const std::string p(path);
    switch (kind_) {
        case Kind::choice: {
            if (!value.is_string()) return p + ": not text";
            const auto& text = value.get_ref<const std::string&>();
            for (const auto& choice : choices_) {
                if (choice == text) return {};
            }
            // The text is made valid before it is cut to 40 characters, which keeps the message
            // short and readable.
            const std::string shown = unicode::valid(text);
            const unicode::Characters characters(shown);
            return p + ": \u201C" + std::string(characters.prefix(40)) + "\u201D isn't one of the choices";
        }
        case Kind::array: {
            if (!value.is_array()) return p + ": not a list";
            const auto count = static_cast<std::int64_t>(value.size());
            if (max_ && count > *max_) return p + ": " + decimal(count) + " items, at most " + decimal(*max_);
            for (std::size_t i = 0; i < value.size(); ++i) {
                auto fits = inner_->validate(value[i], p + "[" + decimal(static_cast<std::int64_t>(i)) + "]");
                if (!fits) return fits;
            }
            return {};
        }
        case Kind::object: {
            if (!value.is_object()) return p + ": not an object";
            for (const AIField& field : *fields_) {
                const std::string fieldPath = p + "." + field.name;
                const auto found = value.find(field.name);
                if (found == value.end()) {
                    // An optional field may be absent, or present as null, which its own validate
                    // accepts. Keys in the value that no field names aren't looked at.
                    if (field.schema.kind() == Kind::optional) continue;
                    return fieldPath + ": missing";
                }
                if (auto fits = field.schema.validate(*found, fieldPath); !fits) return fits;
            }
            return {};
        }
        case Kind::optional:
            if (value.is_null()) return {};
            return inner_->validate(value, path);
        case Kind::string:
            if (!value.is_string()) return p + ": not text";
            return {};
        case Kind::number:
            // Booleans pass as numbers here too, in line with validateInteger.
            if (!value.is_number() && !value.is_boolean()) return p + ": not a number";
            return {};
        case Kind::boolean:
            if (!value.is_boolean()) return p + ": not true/false";
            return {};
        case Kind::integer: return validateInteger(*this, value, path);
    }
    return {};
}

// The name only feeds the titles of objects and choices. For an object named Plan whose field days
// is a list of choices, it grows from Plan to Plan_days to Plan_daysItem, and the choice gets the
// title Plan_daysItemChoice. ordered_json keeps keys in the order they are added, so fields come
// out as declared.
nlohmann::ordered_json AISchema::jsonSchema(std::string_view name) const {
    using J = nlohmann::ordered_json;
    const std::string n(name);
    switch (kind_) {
        case Kind::integer: {
            J j{{"type", "integer"}};
            if (range_) {
                j["minimum"] = range_->first;
                j["maximum"] = range_->second;
            }
            return j;
        }
        case Kind::choice: {
            J j{{"title", n + "Choice"}, {"type", "string"}};
            j["enum"] = J::array();
            for (const auto& choice : choices_) j["enum"].push_back(unicode::valid(choice));
            return j;
        }
        case Kind::array: {
            J j{{"type", "array"}};
            j["items"] = inner_->jsonSchema(n + "Item");
            if (max_) j["maxItems"] = *max_;
            return j;
        }
        case Kind::object: {
            J j{{"title", n}, {"type", "object"}};
            J properties = J::object();
            J required = J::array();
            for (const AIField& field : *fields_) {
                const bool optionalField = field.schema.kind() == Kind::optional;
                // An optional field is written as the schema it wraps and left out of required;
                // that absence is all that marks it as optional.
                const AISchema& shape = optionalField ? field.schema.inner() : field.schema;
                J property = shape.jsonSchema(n + "_" + field.name);
                if (field.description) property["description"] = unicode::valid(*field.description);
                properties[unicode::valid(field.name)] = std::move(property);
                if (!optionalField) required.push_back(unicode::valid(field.name));
            }
            j["properties"] = std::move(properties);
            j["required"] = std::move(required);
            j["additionalProperties"] = false;
            return j;
        }
        case Kind::optional: return inner_->jsonSchema(name);
        case Kind::string: return J{{"type", "string"}};
        case Kind::number: return J{{"type", "number"}};
        case Kind::boolean: return J{{"type", "boolean"}};
    }
    return J::object();
}

}  // namespace augurine
