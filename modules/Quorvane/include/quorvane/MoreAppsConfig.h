#pragma once
// What the host application tells the catalogue about itself, and whether the
// running application may use the network. No Qt.
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

struct MoreAppsConfig {
    std::string thisApp;    // the host's id in the feed: that entry is never shown
    std::string utmSource;  // campaign source for links into the maker's site
    bool isDirect = true;   // sold directly (false: the sandboxed store's build)
    std::optional<std::string> bundleID;  // the host's application id: the entry with this bundleId is never shown
    bool allowsNetwork = true;            // whether the list may ask for a network check

    // `utmSource` defaults to `thisApp`.
    static MoreAppsConfig make(std::string thisApp, std::optional<std::string> utmSource, bool isDirect,
                               std::optional<std::string> bundleID, bool allowsNetwork);
    // For the running process: a Flatpak build is the sandboxed store's build
    // (isDirect false); the network is allowed as MoreAppsNetwork says.
    static MoreAppsConfig forThisProcess(std::string thisApp, std::optional<std::string> bundleID = std::nullopt);
};

// Whether this application may open network connections. On Linux the
// sandbox is Flatpak: a process is sandboxed when /.flatpak-info exists, and
// holds the network permission when that file's [Context] "shared" list
// names "network".
namespace MoreAppsNetwork {

struct Sandbox {
    bool sandboxed = false;
    bool networkClient = false;
};

// The rule: true when not sandboxed, or when the network is granted.
constexpr bool allowed(bool sandboxed, bool networkClient) { return !sandboxed || networkClient; }
// Reads the sandbox facts from the text of /.flatpak-info (nothing: no sandbox).
Sandbox sandboxFromFlatpakInfo(const std::optional<std::string>& flatpakInfo);
// The facts of this process, read once.
const Sandbox& thisProcess();

}  // namespace MoreAppsNetwork

}  // namespace quorvane
