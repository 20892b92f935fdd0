/*
 * Splits an absolute URL into its parts and joins them again, refusing text with a character its
 * part does not allow. parseUrlParts() cuts from the outside in: scheme, fragment, query,
 * authority, and what remains is the path. Each piece passes isEncoded() or a stricter test before
 * it is stored, still percent-encoded and in its original case. Optional parts tell absent from
 * empty, so text() can rebuild the same string.
 */
#include "UrlParts.h"

namespace quorvane {

namespace {

// Plain ASCII ranges rather than the <cctype> functions, whose answers depend on the locale and
// which must not be given a negative char.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
    return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' ||
           c == ',' || c == ';' || c == '=';
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of
// a well-formed percent escape.
bool isEncoded(std::string_view s, std::string_view extra) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%') {
            // Both hex digits must lie inside the text: "%41" passes, while "%4" ends too early
            // and is refused.
            if (i + 2 >= s.size()) return false;
            if (!isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            // Steps over the two digits; the loop's own increment steps over the third character
            // of the escape.
            i += 2;
            continue;
        }
        if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

std::optional<UrlParts> parseUrlParts(std::string_view text) {
    UrlParts parts;
    const auto colon = text.find(':');
    // A scheme is required, so a relative reference such as "/apps" is refused.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const auto scheme = text.substr(0, colon);
    if (!isAlpha(scheme[0])) return std::nullopt;
    for (char c : scheme)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    parts.scheme = std::string(scheme);
    std::string_view rest = text.substr(colon + 1);

    // The fragment goes first because it may contain '?' and '/'. In "a:b?c#d?e" the query is "c"
    // and the fragment "d?e"; looking for '?' in the whole text would still be right here, but not
    // in "a:b#d?e".
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        const auto fragment = rest.substr(hash + 1);
        if (!isEncoded(fragment, ":@/?")) return std::nullopt;
        parts.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        const auto query = rest.substr(question + 1);
        if (!isEncoded(query, ":@/?")) return std::nullopt;
        parts.query = std::string(query);
        rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        // Without a slash, substr() takes npos as "to the end": the whole rest is the authority
        // and the path is empty.
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        // The last '@' ends the user info. An earlier one stays inside it and is refused by the
        // check below, since '@' must be escaped there.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const auto info = authority.substr(0, at);
            if (!isEncoded(info, ":")) return std::nullopt;
            // Only the first ':' separates: "a:b:c" gives user "a" and password "b:c".
            const auto split = info.find(':');
            parts.user = std::string(info.substr(0, split));
            if (split != std::string_view::npos) parts.password = std::string(info.substr(split + 1));
            authority = authority.substr(at + 1);
        }
        std::string_view host = authority;
        // The brackets stay part of the host and protect the colons inside: "[::1]:8443" gives
        // host "[::1]" and port "8443".
        if (!authority.empty() && authority.front() == '[') {  // IP literal
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            if (!isEncoded(host.substr(1, host.size() - 2), ":")) return std::nullopt;
            authority = authority.substr(close + 1);
            if (!authority.empty() && authority.front() != ':') return std::nullopt;
        } else {
            const auto portColon = authority.find(':');
            host = authority.substr(0, portColon);
            if (!isEncoded(host, "")) return std::nullopt;
            authority = portColon == std::string_view::npos ? std::string_view{} : authority.substr(portColon);
        }
        if (!authority.empty()) {  // ":" port
            // A colon with no digits after it gives an empty port, distinct from no port. Digits
            // are the only test; the number's range is not looked at.
            const auto port = authority.substr(1);
            for (char c : port)
                if (!isDigit(c)) return std::nullopt;
            parts.port = std::string(port);
        }
        parts.host = std::string(host);
    }
    if (!isEncoded(rest, ":@/")) return std::nullopt;
    parts.path = std::string(rest);
    return parts;
}

std::string UrlParts::text() const {
    std::string out = scheme + ":";
    // Tests presence, not content: an empty host still writes "//", just as an empty query still
    // writes "?".
    if (host) {
        out += "//";
        if (user) {
            out += *user;
            if (password) out += ":" + *password;
            out += "@";
        }
        out += *host;
        if (port) out += ":" + *port;
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

}  // namespace quorvane
