#pragma once
// The web hosts the catalogue knows, set here and nowhere else.
//
// On Linux the sandboxed distribution is Flatpak, so the "store" that the
// feed's store links lead to is Flathub; apps the maker sells directly are
// sold through an online store whose shops live on sub-domains of its host.
#include <string>

namespace quorvane {

struct MoreAppsHosts {
    std::string maker = "varnhollow.com";  // the maker's web site (also as www.<maker>); both feed files
    std::string appStore = "flathub.org";  // the sandboxed store's web host
    std::string appStoreName = "Flathub";  // how the texts name that store
    std::string store = "gumroad.com";     // the direct-sale shop's host (and any <shop>.<store>)
    std::string makerName = "Varnhollow";  // the maker, as the texts name it
};

// The hosts the module uses.
const MoreAppsHosts& moreAppsHosts();

}  // namespace quorvane
