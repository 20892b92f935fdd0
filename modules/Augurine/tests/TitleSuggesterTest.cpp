/*
 * Checks how a title is suggested for a document from its first page and file name. The page is
 * cut to a budget and put into a prompt, and the model's answer is cleaned and kept only if it is
 * neither too short nor too long and shares a word with the page or the file name. Whatever goes
 * wrong, the suggester falls back to a line of the page that reads like a title, or to nothing if
 * there is none.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "augurine/AIText.h"
#include "augurine/FakeModel.h"
#include "augurine/TitleSuggester.h"

using namespace augurine;
using namespace std::chrono_literals;

namespace {

// The first line is the fallback that the tests below expect whenever an answer is refused.
const std::string page =
    "Tenancy Agreement\n"
    "This agreement is made between Ann Smith (the Landlord) and Bob Jones (the Tenant) for the flat at 4 Mill "
    "Lane. The Tenant shall pay the rent monthly.";

// Gives a model that returns the title as a JSON object. The function keeps its own copy of the
// title because the model calls it after this helper has returned.
std::shared_ptr<FakeModel> answering(const std::string& title, std::int64_t context = 4096) {
    return std::make_shared<FakeModel>(AIAvailability::available(), context, std::nullopt, false,
                                       [title](const AIRequest&) {
                                           return AIResult<std::string>(FakeModel::json(nlohmann::json{{"title", title}}));
                                       });
}

}  // namespace

TEST(TitleSuggester, InstructionsPromptAndRequest) {
    EXPECT_EQ(TitleSuggester::instructions().find('\n'), std::string::npos);
    // At three characters a token these count as 126 tokens, the figure used in the budget test
    // below.
    EXPECT_EQ(TitleSuggester::instructions().size(), 379u);  // ASCII: characters and bytes agree
    // The line break in the file name becomes a space, so the name stays on its line. The run of
    // five quotes shrinks to one and can't close the three quotes around the page.
    EXPECT_EQ(TitleSuggester::prompt("Line one\n\"\"\"\"\" escape", "my\nfile.pdf"),
              "File name: my file.pdf\nFirst page:\n\"\"\"\nLine one\n\" escape\n\"\"\"");

    auto model = answering("Tenancy Agreement");
    TitleSuggester suggester(model, 20s);
    EXPECT_EQ(suggester.suggest(page, "scan-0042.pdf"), "Tenancy Agreement");
    const auto requests = model->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (AIRequest{TitleSuggester::instructions(), TitleSuggester::prompt(page, "scan-0042.pdf"),
                                      TitleAnswer::schema(), 60, true}));
    EXPECT_EQ(TitleAnswer::schema().jsonSchema("Answer")["properties"]["title"]["description"],
              "a short index title for the document, 2 to 8 words, in the document's language");
}

TEST(TitleSuggester, PageBudget) {
    // 3 x (400 - 60 - 250 - 126 - 50) is negative: nothing of the page goes in,
    // grounding can only use the file name, and the fallback finds no line.
    auto small = answering("Tenancy Agreement", 400);
    TitleSuggester tight(small, 20s);
    EXPECT_EQ(tight.pageBudget(), 0);
    EXPECT_EQ(tight.suggest(page, "scan.pdf"), std::nullopt);
    EXPECT_EQ(small->requests()[0].prompt, "File name: scan.pdf\nFirst page:\n\"\"\"\n\n\"\"\"");
    // The same model and answer as before, but now the file name contains "tenancy", which grounds
    // the answer without any page text.
    EXPECT_EQ(tight.suggest(page, "tenancy.pdf"), "Tenancy Agreement");

    // With 4096 tokens the budget is capped at 2000: a page of 2500 characters
    // is cut at its last space past the 1000th character.
    std::string longPage = "Witness Statement\n";
    while (longPage.size() < 2500) longPage += "word ";
    longPage.resize(2500);
    auto model = answering("Witness Statement");
    TitleSuggester suggester(model, 20s);
    // Uncapped it would be 3 x (4096 - 60 - 250 - 126 - 50) = 10830.
    EXPECT_EQ(suggester.pageBudget(), 2000);
    EXPECT_EQ(suggester.suggest(longPage, "x.pdf"), "Witness Statement");
    const std::string sent = model->requests()[0].prompt;
    // The heading takes 18 characters and each "word " five, so the last space within 2000
    // characters follows character 1997, and that is where the page ends.
    const std::string expectedPage = AIText::clip(longPage, 2000);
    EXPECT_LE(expectedPage.size(), 2000u);
    EXPECT_GT(expectedPage.size(), 1000u);
    EXPECT_EQ(expectedPage.back(), 'd');  // ends before a space
    EXPECT_EQ(sent, TitleSuggester::prompt(expectedPage, "x.pdf"));
}

TEST(TitleSuggester, AcceptsShortGroundedAnswersAndFallsBackOtherwise) {
    struct Case {
        std::string answer;
        std::optional<std::string> result;
    };
    // Twelve words are still accepted and thirteen are not. A refused answer isn't shortened or
    // repaired; the heading of the page replaces it.
    const Case cases[] = {
        {"Tenancy", "Tenancy"},                                     // one grounded word
        {"**\u201CTenancy Agreement.\u201D**", "Tenancy Agreement"},  // cleaned first
        {"Agreement for the Flat at Mill Lane", "Agreement for the Flat at Mill Lane"},
        {"one two three four five six seven eight nine ten eleven twelve Tenancy", "Tenancy Agreement"},  // 13 words
        {"one two three four five six seven eight nine ten eleven Tenancy", "one two three four five six seven eight nine ten eleven Tenancy"},
        {"Mi", "Tenancy Agreement"},                   // too short, though "mi" is in the page
        {"Deed of Gift", "Tenancy Agreement"},         // not grounded
        {"  \"\"  ", "Tenancy Agreement"},             // nothing left
    };
    for (const Case& c : cases) {
        TitleSuggester suggester(answering(c.answer), 20s);
        EXPECT_EQ(suggester.suggest(page, "scan.pdf"), c.result) << c.answer;
    }
    TitleSuggester ungrounded(answering("Deed of Gift"), 20s);
    // Both lines hold only digits, so no heading can stand in for the refused answer.
    EXPECT_EQ(ungrounded.suggest("12 34\n56 78 90 1234", "scan.pdf"), std::nullopt);
}

TEST(TitleSuggester, EveryFailureGivesTheFallbackLine) {
    // A refusal, text that isn't JSON, an answer without the title field and an unavailable model.
    // The third contains a word of the page, but under the wrong key.
    const std::shared_ptr<AIModel> models[] = {
        std::make_shared<FakeModel>(AIFailure(AIFailure::Kind::refusal, "no")),
        std::make_shared<FakeModel>("not json"),
        std::make_shared<FakeModel>(R"({"name":"Tenancy"})"),
        std::make_shared<FakeModel>(AIAvailability::unavailable(AIUnavailableReason::runtimeNotRunning), 4096,
                                    std::nullopt, false, [](const AIRequest&) { return AIResult<std::string>("x"); }),
    };
    for (const auto& model : models) {
        EXPECT_EQ(TitleSuggester(model, 20s).suggest(page, "scan.pdf"), "Tenancy Agreement");
    }
}

TEST(TitleSuggester, TimeOutAndCancellationGiveTheFallbackWithoutWaitingForTheModel) {
    // The model would answer an hour late.
    auto slow = std::make_shared<FakeModel>(R"({"title":"Tenancy"})", FakeModel::Delay(3600));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TitleSuggester(slow, 100ms).suggest(page, "scan.pdf"), "Tenancy Agreement");

    std::stop_source source;
    // With an hour as time-out, only the stop request can end this call early.
    TitleSuggester patient(slow, 3600s);
    auto pending = std::async(std::launch::async, [&] { return patient.suggest(page, "scan.pdf", source.get_token()); });
    // Gives the request time to start. The result doesn't depend on it, since a stop that comes
    // first leads to the fallback too.
    std::this_thread::sleep_for(100ms);
    source.request_stop();
    EXPECT_EQ(pending.get(), "Tenancy Agreement");
    // Covers both calls and stays far below the hour that waiting for the model would take.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 600.0);
}
