#pragma once
// The address of a model server on this computer: only loopback over plain
// http. No network, no Qt.
#include <optional>
#include <string>
#include <string_view>

namespace augurine {

// A model server address on this computer.
struct LocalAddress {
    std::string host;       // as written, lower case: "127.0.0.1", "::1" or "localhost"
    std::string connectTo;  // the literal address connected to: an IPv4 literal or "::1"
    int port = 80;
    std::string basePath;  // "" or "/prefix", without a final "/" or "/v1"

    // "http://<host>:<port><basePath><endpoint>", endpoint starting with "/".
    std::string url(std::string_view endpoint) const;
    bool operator==(const LocalAddress&) const = default;
};

// The address when `text` is "http://" followed by a loopback host (an IPv4
// address in 127.0.0.0/8 written as four decimal numbers, "[::1]" or
// "localhost"), an optional port and an optional path; none for anything
// else (other hosts, other schemes, user names, queries, odd characters).
// A path ending with one of the protocol's endpoints ("/v1/chat/completions",
// "/v1/models"…) or with "/v1" names the server at the path before it.
std::optional<LocalAddress> localAddress(std::string_view text);

// Why `text` is not a model server address on this computer, checked in
// this order: longer than 2048 characters, not "http://", a user name or
// password, a host that is not loopback, a port that is not 1...65535, a
// query or fragment, a path with other characters than letters, digits and
// - . _ ~ / %.
enum class AddressProblem { tooLong, notHttp, userName, notLocal, badPort, query, badPath };

// None when localAddress accepts `text`.
std::optional<AddressProblem> addressProblem(std::string_view text);

// The problem in a sentence for the user.
std::string english(AddressProblem problem);

// `text` without an endpoint of the protocol at the end of its path: the
// server's own address, as the user should have typed it
// ("http://127.0.0.1:8080/v1/chat/completions" gives "http://127.0.0.1:8080").
// Any other text is given back unchanged.
std::string serverAddress(std::string_view text);

}  // namespace augurine
