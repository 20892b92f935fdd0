/*
 * Checks the two uses of an answer schema: validate() tests a JSON value and reports the first
 * problem with its path, and jsonSchema() writes the same shape out as JSON Schema. The validation
 * cases form a table of schema, value and expected message, where no message means that the value
 * fits. The export tests compare whole dumped texts or single keys, and the last test covers
 * equality of nested schemas.
 */
#include <gtest/gtest.h>

#include "augurine/Schema.h"

using namespace augurine;
using nlohmann::json;

namespace {
const AISchema titleSchema = AISchema::object({AIField("title", AISchema::string(), "a title")});

// The problem validate() found, or none.
std::optional<std::string> problemOf(const base::Result<void, std::string>& fits) {
    // A true result holds no error, so error() may be read only after this return.
    if (fits) return std::nullopt;
    return fits.error();
}
}

TEST(SchemaCheck, FirstProblemWithItsPath) {
    struct Case {
        const char* name;
        AISchema schema;
        json value;
        std::optional<std::string> problem;
    };
    // Two required fields and an optional one, in a fixed order. For {"b": "x"} both a (missing)
    // and b (wrong type) are at fault, and the report names a, the field declared first.
    const AISchema pair = AISchema::object(
        {AIField("a", AISchema::string()), AIField("b", AISchema::integer()), AIField("c", AISchema::optional(AISchema::bool_()))});
    // In these braces nlohmann::json builds an object when every element is a pair starting with a
    // string, and otherwise an array. So json{{"title", 5}} is an object, while json{"a", 2} is a
    // list of two items whose second one fails at answer[1].
    const Case cases[] = {
        {"title ok", titleSchema, json{{"title", "Lease"}, {"extra", 1}}, std::nullopt},
        {"title missing", titleSchema, json::object(), "answer.title: missing"},
        {"title a number", titleSchema, json{{"title", 5}}, "answer.title: not text"},
        {"bare string against object", titleSchema, json("Lease"), "answer: not an object"},
        {"first missing wins over later wrong type", pair, json{{"b", "x"}}, "answer.a: missing"},
        {"optional field absent", pair, json{{"a", "x"}, {"b", 1}}, std::nullopt},
        {"optional field wrong", pair, json{{"a", "x"}, {"b", 1}, {"c", 1}}, "answer.c: not true/false"},
        {"empty list, any max", AISchema::array(AISchema::string(), 0), json::array(), std::nullopt},
        {"too many items", AISchema::array(AISchema::string(), 2), json{"a", "b", "c"}, "answer: 3 items, at most 2"},
        {"item path", AISchema::array(AISchema::string()), json{"a", 2}, "answer[1]: not text"},
        {"not a list", AISchema::array(AISchema::string()), json("a"), "answer: not a list"},
        {"optional string null", AISchema::optional(AISchema::string()), json(nullptr), std::nullopt},
        {"optional string number", AISchema::optional(AISchema::string()), json(3), "answer: not text"},
        {"integer outside", AISchema::integer(AISchema::Range{1, 5}), json(7), "answer: 7 is outside 1...5"},
        {"integer fraction", AISchema::integer(AISchema::Range{1, 5}), json(2.5), "answer: not a whole number"},
        {"integer as float", AISchema::integer(AISchema::Range{1, 5}), json(3.0), std::nullopt},
        {"integer huge float outside", AISchema::integer(AISchema::Range{1, 5}), json(1e30),
         "answer: 1000000000000000019884624838656 is outside 1...5"},
        {"integer true is 1", AISchema::integer(AISchema::Range{1, 5}), json(true), std::nullopt},
        {"integer text", AISchema::integer(), json("1"), "answer: not a whole number"},
        {"number accepts booleans", AISchema::number(), json(false), std::nullopt},
        {"number text", AISchema::number(), json("1"), "answer: not a number"},
        {"bool refuses 1", AISchema::bool_(), json(1), "answer: not true/false"},
        {"choice exact", AISchema::choice({"Yes", "No"}), json("Yes"), std::nullopt},
        {"choice case counts", AISchema::choice({"Yes", "No"}), json("yes"),
         "answer: \u201Cyes\u201D isn't one of the choices"},
        {"choice not text", AISchema::choice({"Yes"}), json(1), "answer: not text"},
    };
    // The path starts with the name passed here and grows by .field or [index] on the way down.
    for (const Case& c : cases) {
        EXPECT_EQ(problemOf(c.schema.validate(c.value, "answer")), c.problem) << c.name;
    }
}

TEST(SchemaCheck, LongChoiceValueIsQuotedByItsFirst40Characters) {
    // The two accented letters take two bytes each in UTF-8, so 40 characters are 42 bytes here. A
    // cut after 40 bytes would lose the second accented letter and fail the comparison.
    const std::string value = std::string(38, 'x') + "\u00E9\u00E9yz";  // 42 characters
    EXPECT_EQ(AISchema::choice({"a"}).validate(json(value), "answer").error(),
              "answer: \u201C" + std::string(38, 'x') + "\u00E9\u00E9\u201D isn't one of the choices");
}

TEST(SchemaExport, TitleAnswerBecomesAnObjectNamedAnswer) {
    const auto exported = titleSchema.jsonSchema("Answer");
    // Comparing the dumped text fixes the order of the keys as well as their values. The export
    // forbids additional properties, although validate() lets the key "extra" pass in the table
    // above.
    EXPECT_EQ(exported.dump(),
              R"({"title":"Answer","type":"object","properties":{"title":{"type":"string","description":"a title"}},)"
              R"("required":["title"],"additionalProperties":false})");
}

TEST(SchemaExport, NestedNamesRangesAndOptionality) {
    const AISchema schema = AISchema::object({
        AIField("kind", AISchema::choice({"a", "b"})),
        AIField("items", AISchema::array(AISchema::integer(AISchema::Range{1, 3}), 4)),
        AIField("note", AISchema::optional(AISchema::optional(AISchema::string())), "may be left out"),
    });
    const auto j = schema.jsonSchema("Answer");
    // A choice inside an object gets a title made of the outer name, the field name and "Choice".
    EXPECT_EQ(j["properties"]["kind"]["title"], "Answer_kindChoice");
    EXPECT_EQ(j["properties"]["kind"]["enum"], nlohmann::ordered_json({"a", "b"}));
    EXPECT_EQ(j["properties"]["items"]["maxItems"], 4);
    EXPECT_EQ(j["properties"]["items"]["items"]["minimum"], 1);
    EXPECT_EQ(j["properties"]["items"]["items"]["maximum"], 3);
    // One optional is unwrapped for the property; the second is dropped.
    EXPECT_EQ(j["properties"]["note"]["type"], "string");
    EXPECT_EQ(j["properties"]["note"]["description"], "may be left out");
    // An optional field is expressed only by its absence from this list; the others keep their
    // declared order.
    EXPECT_EQ(j["required"], nlohmann::ordered_json({"kind", "items"}));
    // At the top level there is no such list, so the optional leaves no trace in the export.
    EXPECT_EQ(AISchema::optional(AISchema::number()).jsonSchema("Answer").dump(), R"({"type":"number"})");
}

TEST(SchemaEquality, ComparesRecursively) {
    EXPECT_EQ(AISchema::array(AISchema::string(), 2), AISchema::array(AISchema::string(), 2));
    // A list without a maximum differs from one with a maximum.
    EXPECT_NE(AISchema::array(AISchema::string(), 2), AISchema::array(AISchema::string()));
    EXPECT_NE(AISchema::object({AIField("a", AISchema::string(), "x")}), AISchema::object({AIField("a", AISchema::string())}));
    EXPECT_NE(AISchema::optional(AISchema::string()), AISchema::string());
}
