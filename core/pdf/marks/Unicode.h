#pragma once
// The few Unicode operations the annotation and field readers need, on UTF-8
// text, from ICU. Invalid UTF-8 sequences read as U+FFFD.
#include <functional>
#include <string>
#include <string_view>

namespace plenwick::unicode {

// Letters, marks and digits of every script (general categories L, M, N).
bool isAlphanumeric(char32_t c);
bool isDecimalDigit(char32_t c);
// The number of alphanumeric scalars in text.
std::size_t alphanumerics(std::string_view text);

void forEachScalar(std::string_view text, const std::function<void(char32_t)>& f);
void append(std::string& out, char32_t c);

std::string upper(std::string_view text);
std::string lower(std::string_view text);
// Without white space (Unicode) at both ends.
std::string trimWhitespace(std::string_view text);

bool isValidUtf8(std::string_view bytes);
std::string latin1ToUtf8(std::string_view bytes);

}  // namespace plenwick::unicode
