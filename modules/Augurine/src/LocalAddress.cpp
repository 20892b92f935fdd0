/*
 * Reads a model server address and accepts it only when it is plain http to this computer. One
 * parser yields either the parts of the address or the problem with it, and localAddress and
 * addressProblem each hand out one side of that result, so they cannot disagree. The parts hold
 * the host to name, the literal address to connect to, the port, and a base path stripped of
 * protocol endpoints, to which url adds an endpoint again. serverAddress uses the same path rules
 * to shorten a pasted address while keeping its spelling.
 */
#include "augurine/LocalAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <system_error>
#include <variant>

#include "base/Unicode.h"

namespace augurine {

namespace {

using base::unicode::lowerAscii;

// Four decimal numbers 0...255 without leading zeros (no octal or hex forms,
// no shortened forms such as "127.1"), the first 127.
bool isLoopbackIPv4(std::string_view host) {
    int parts = 0;
    std::size_t at = 0;
    int first = -1;
    while (parts < 4) {
        const std::size_t dot = host.find('.', at);
        const std::string_view part = host.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        // At most three digits get through, so the value stays at or below 999 and cannot overflow
        // before the check against 255.
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        if (parts == 0) first = value;
        ++parts;
        if (dot == std::string_view::npos) break;
        at = dot + 1;
        // A dot after the fourth number ends up here, so "127.0.0.1." is refused as well as a real
        // fifth part.
        if (parts == 4) return false;  // a fifth part
    }
    return parts == 4 && first == 127;
}

// The parsed bytes are compared rather than the text, so every valid spelling of the loopback
// address matches, such as "0:0:0:0:0:0:0:1" for "::1".
bool isIPv6Loopback(std::string_view host) {
    if (host.size() > 45) return false;
    const std::string text(host);
    in6_addr address{};
    if (inet_pton(AF_INET6, text.c_str(), &address) != 1) return false;
    return std::memcmp(&address, &in6addr_loopback, sizeof address) == 0;
}

bool isPathCharacter(char c) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' ||
           c == '%';
}

// The protocol's endpoints, which a copied address often ends with.
constexpr std::string_view endpoints[] = {"/v1/chat/completions", "/v1/completions", "/v1/models", "/v1/embeddings"};

std::string_view withoutFinalSlashes(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

// The length of the endpoint `path` ends with (final slashes aside), or 0.
std::size_t endpointIn(std::string_view path) {
    // Case is ignored: "/api/V1/Models/" becomes "/api/v1/models", ends with "/v1/models" and
    // gives 10. The length is that of the endpoint alone, so callers must drop the final slashes
    // themselves before cutting.
    const std::string lower = lowerAscii(withoutFinalSlashes(path));
    for (std::string_view e : endpoints)
        if (lower.size() >= e.size() && std::string_view(lower).substr(lower.size() - e.size()) == e) return e.size();
    return 0;
}

// How much of `path` is the server's own prefix: without final slashes, an
// endpoint of the protocol or its "/v1".
std::size_t basePathLength(std::string_view path) {
    path = withoutFinalSlashes(path);
    // Only one ending is removed. "/api/v1/chat/completions/" loses its final slash and then 20
    // characters, leaving "/api" and a length of 4; "/api/v1" also gives 4, and "/" gives 0. A
    // length is returned so that callers can cut their own copy of the text.
    if (const std::size_t e = endpointIn(path)) path.remove_suffix(e);
    else if (path.size() >= 3 && lowerAscii(path.substr(path.size() - 3)) == "/v1") path.remove_suffix(3);
    return withoutFinalSlashes(path).size();
}

}  // namespace

std::string LocalAddress::url(std::string_view endpoint) const {
    std::string out = "http://";
    out += host == "::1" ? "[::1]" : host;
    out += ':';
    out += std::to_string(port);
    out += basePath;
    out += endpoint;
    return out;
}

namespace {

// The address, or what is wrong with it: the one reading behind both
// localAddress and addressProblem.
std::variant<LocalAddress, AddressProblem> parse(std::string_view text) {
    using P = AddressProblem;
    if (text.size() > 2048) return P::tooLong;
    constexpr std::string_view scheme = "http://";
    if (text.size() < scheme.size() || lowerAscii(text.substr(0, scheme.size())) != scheme) return P::notHttp;
    std::string_view rest = text.substr(scheme.size());
    const std::size_t end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, end);
    const std::string_view path = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    // Checked before the host and port are read, so that such an address is reported as having a
    // user name and not as notLocal or badPort.
    if (authority.find('@') != std::string_view::npos) return P::userName;

    LocalAddress address;
    std::string_view portText;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return P::notLocal;
        if (!isIPv6Loopback(authority.substr(1, close - 1))) return P::notLocal;
        address.host = "::1";
        address.connectTo = "::1";
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return P::notLocal;
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        // An IPv6 address without brackets is cut at its first colon: "::1" leaves an empty host
        // and is refused as notLocal.
        const std::size_t colon = authority.find(':');
        const std::string host = lowerAscii(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
        if (host == "localhost" || host == "localhost.") {
            address.host = "localhost";
            // The name is tied to a literal address here, so that a connection need not depend on
            // how the system resolves "localhost".
            address.connectTo = "127.0.0.1";
        } else if (isLoopbackIPv4(host)) {
            address.host = host;
            address.connectTo = host;
        } else {
            return P::notLocal;
        }
    }
    if (hasPort) {
        // Five digits at most always fit an int. The end pointer is compared below because
        // from_chars stops quietly at the first non-digit, as in "80a".
        if (portText.empty() || portText.size() > 5) return P::badPort;
        int port = 0;
        const auto result = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (result.ec != std::errc() || result.ptr != portText.data() + portText.size() || port < 1 || port > 65535)
            return P::badPort;
        address.port = port;
    }
    // Comes before the character check, which would also refuse "?" and "#" but report them as
    // badPath.
    if (path.find_first_of("?#") != std::string_view::npos) return P::query;
    for (char c : path)
        if (!isPathCharacter(c)) return P::badPath;
    address.basePath = std::string(path.substr(0, basePathLength(path)));
    return address;
}

}  // namespace

std::optional<LocalAddress> localAddress(std::string_view text) {
    auto parsed = parse(text);
    if (auto* address = std::get_if<LocalAddress>(&parsed)) return std::move(*address);
    return std::nullopt;
}

std::optional<AddressProblem> addressProblem(std::string_view text) {
    const auto parsed = parse(text);
    if (const auto* problem = std::get_if<AddressProblem>(&parsed)) return *problem;
    return std::nullopt;
}

std::string english(AddressProblem problem) {
    switch (problem) {
        case AddressProblem::tooLong: return "The model server address is too long.";
        case AddressProblem::notHttp: return "The model server address must start with http://.";
        case AddressProblem::userName: return "The model server address can’t have a user name or password.";
        case AddressProblem::notLocal:
            return "The model server must run on this computer (127.0.0.1, ::1 or localhost).";
        case AddressProblem::badPort:
            return "The port in the model server address must be a number from 1 to 65535.";
        case AddressProblem::query:
            return "The model server address can’t have a query (?…) or a fragment (#…).";
        case AddressProblem::badPath:
            return "The path in the model server address can have only letters, digits and - . _ ~ / %.";
    }
    return "The model server must run on this computer (127.0.0.1, ::1 or localhost).";
}

std::string serverAddress(std::string_view text) {
    const auto address = localAddress(text);
    if (!address) return std::string(text);
    const std::size_t pathAt = text.find('/', 7);  // after "http://"
    if (pathAt == std::string_view::npos) return std::string(text);
    const std::string_view path = text.substr(pathAt);
    if (!endpointIn(path)) return std::string(text);
    return std::string(text.substr(0, pathAt)) + std::string(path.substr(0, basePathLength(path)));
}

}  // namespace augurine
