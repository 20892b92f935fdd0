// The model's answer: parsed and checked against the title answer's schema
// as a session does, then made into a title by the title text rules; the
// input also stands as the page text the rules search.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "augurine/TitleSuggester.h"
#include "augurine/TitleText.h"

using namespace augurine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_discarded() && TitleAnswer::schema().validate(parsed, "answer")) {
        const TitleAnswer answer = parsed.get<TitleAnswer>();
        const std::string title = TitleText::clean(answer.title);
        (void)TitleText::isGrounded(title, text, "fuzz.pdf");
    }
    const std::string title = TitleText::clean(text);
    (void)TitleText::heading(text);
    (void)TitleText::isGrounded(title, text, text);
    return 0;
}
