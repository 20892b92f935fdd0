#pragma once
// A strict reader of absolute RFC 3986 URLs: every character must be one the
// RFC allows (ASCII only, percent escapes well formed). Used by the feed's link
// rule and entry operations.
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

struct UrlParts {
    std::string scheme;                   // as written
    std::optional<std::string> user;      // present when the authority has a '@'
    std::optional<std::string> password;  // present when the user info has a ':'
    std::optional<std::string> host;      // present when there is an authority ("//")
    std::optional<std::string> port;      // present when the host is followed by ':'
    std::string path;
    std::optional<std::string> query;     // present after '?', even when empty
    std::optional<std::string> fragment;  // present after '#', even when empty

    std::string text() const;  // the URL these parts form
};

std::optional<UrlParts> parseUrlParts(std::string_view text);

}  // namespace quorvane
