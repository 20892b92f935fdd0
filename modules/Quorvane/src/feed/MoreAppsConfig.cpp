/*
 * Builds the configuration the catalogue runs with and works out whether this process sits in a
 * Flatpak sandbox with network access. The process facts are read from the sandbox file on first
 * use and kept until exit, so a later change to that file goes unseen. Parsing works on text
 * alone, apart from the file reading, and its two flags decide both isDirect and allowsNetwork.
 */
#include "quorvane/MoreAppsConfig.h"

#include <fstream>
#include <sstream>

namespace quorvane {

MoreAppsConfig MoreAppsConfig::make(std::string thisApp, std::optional<std::string> utmSource, bool isDirect,
                                    std::optional<std::string> bundleID, bool allowsNetwork) {
    MoreAppsConfig c;
    // Copies thisApp before the next line moves it away; swapped, the default source would come
    // from a moved-from string.
    c.utmSource = utmSource ? std::move(*utmSource) : thisApp;
    c.thisApp = std::move(thisApp);
    c.isDirect = isDirect;
    c.bundleID = std::move(bundleID);
    c.allowsNetwork = allowsNetwork;
    return c;
}

MoreAppsConfig MoreAppsConfig::forThisProcess(std::string thisApp, std::optional<std::string> bundleID) {
    const auto& sandbox = MoreAppsNetwork::thisProcess();
    return make(std::move(thisApp), std::nullopt, !sandbox.sandboxed, std::move(bundleID),
                MoreAppsNetwork::allowed(sandbox.sandboxed, sandbox.networkClient));
}

namespace MoreAppsNetwork {

namespace {
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}
}  // namespace

Sandbox sandboxFromFlatpakInfo(const std::optional<std::string>& flatpakInfo) {
    Sandbox result;
    if (!flatpakInfo) return result;
    result.sandboxed = true;
    std::istringstream in(*flatpakInfo);
    std::string line, section;
    for (int lines = 0; lines < 10000 && std::getline(in, line); ++lines) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        // A one-character line cannot be both brackets, so size() - 2 never wraps; "[]" gives an
        // empty section name.
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const auto eq = line.find('=');
        if (section != "Context" || eq == std::string::npos || trimmed(line.substr(0, eq)) != "shared") continue;
        std::istringstream items(line.substr(eq + 1));
        std::string item;
        // "shared=network;ipc;" yields "network" and "ipc"; the match is on the whole item, so
        // "network2" grants nothing.
        while (std::getline(items, item, ';'))
            if (trimmed(item) == "network") result.networkClient = true;
    }
    return result;
}

const Sandbox& thisProcess() {
    static const Sandbox sandbox = [] {
        std::ifstream in("/.flatpak-info");
        if (!in) return sandboxFromFlatpakInfo(std::nullopt);
        std::string text(64 * 1024, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        // A file shorter than the buffer ends the read early, and gcount() gives the bytes that
        // really arrived.
        text.resize(static_cast<std::size_t>(in.gcount()));
        return sandboxFromFlatpakInfo(text);
    }();
    return sandbox;
}

}  // namespace MoreAppsNetwork

}  // namespace quorvane
