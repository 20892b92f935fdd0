#pragma once
// Turns the text of a document's first page and its file name into a
// suggested index title: asks the model for a structured answer, cleans it,
// accepts it only when it is short and grounded in the page or the file name,
// and otherwise falls back to a title line of the page itself. Never fails.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "augurine/Model.h"
#include "augurine/Schema.h"
#include "augurine/Session.h"

namespace augurine {

// The model's structured answer: {"title": "..."}.
struct TitleAnswer {
    std::string title;
    // An object with the one text field "title"; built once, shared.
    static const AISchema& schema();
    bool operator==(const TitleAnswer&) const = default;
};
void from_json(const nlohmann::json& j, TitleAnswer& answer);

class TitleSuggester {
public:
    // The instructions of every title request.
    static const std::string& instructions();
    // The most answer tokens a title may take.
    static constexpr std::int64_t answerTokens = 60;
    // What the schema is reckoned to take of the context, in tokens.
    static constexpr std::int64_t schemaTokens = 250;
    // The most characters of page text a prompt carries.
    static constexpr std::int64_t pageCap = 2000;

    TitleSuggester(std::shared_ptr<AIModel> model, std::chrono::nanoseconds timeout)
        : session_(std::move(model), instructions(), timeout) {}

    const AISession& session() const { return session_; }

    // How many characters of the first page go into the prompt.
    std::int64_t pageBudget() const;

    // A title for the document, or none. A stop request makes the model's
    // request fail at once; the fallback line is still returned.
    std::optional<std::string> suggest(std::string_view firstPage, std::string_view fileName,
                                       std::stop_token stop = {}) const;

    // The prompt: the file name on one line, then the page text in a block of
    // triple quotes that the text cannot close.
    static std::string prompt(std::string_view text, std::string_view fileName);

private:
    AISession session_;
};

}  // namespace augurine
