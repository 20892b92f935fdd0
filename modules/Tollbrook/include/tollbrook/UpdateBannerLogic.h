#pragma once
// The update bar's decisions as pure functions over plain values: which
// buttons the bar shows, when the badge may be set or cleared, whether a found
// update goes to the bar or to the standard dialogs, which window gets the bar
// and how, which text fits, where progress dialogs are centred, release notes
// as plain text, and how versions compare. Nothing here touches a window, the
// network or a file.
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace tollbrook {

enum class UpdateBannerStage { notDownloaded, downloaded, installing };
enum class UpdateBannerAction { whatsNew, skip, later, install };
enum class UpdateBannerChoice { install, later, skip, showFullWindow };
enum class UpdateBannerRoute { banner, standard };
// topArea: a row above a main window's content (the bar pushes the content
// down; desktop title bars take no widgets of ours). overlay: over the top of
// any other window's content.
enum class UpdateBannerPlacement { topArea, overlay };

// A snapshot of one top-level window.
struct UpdateWindowCandidate {
    int id = 0;
    bool isVisible = false;
    bool isMiniaturized = false;
    bool isKey = false;            // the active window
    bool isMain = false;           // the most recently activated window that can be the main one
    bool canBecomeMain = false;    // a plain top-level window (not a dialog, tool or popup)
    bool isNormalLevel = true;     // not kept above other windows
    bool isSheet = false;          // a window-modal child of another window
    bool isPanel = false;          // a dialog or tool window
    bool isUpdaterWindow = false;  // one of the update layer's own dialogs
    bool hasTopArea = false;       // a main window, whose content can be pushed down
    double width = 0;
    double height = 0;
    bool operator==(const UpdateWindowCandidate&) const = default;
};

namespace UpdateBannerLogic {

inline constexpr double minWindowWidth = 360.0;
inline constexpr double minWindowHeight = 160.0;
inline constexpr int minBarHeight = 30;
inline const QString ourBadge = QStringLiteral("1");

std::vector<UpdateBannerAction> actions(UpdateBannerStage stage, bool hasNotes);

// The badge to show for an offer: ours when nothing (or ours) shows, else none
// (another badge stays).
std::optional<QString> badgeToSet(const std::optional<QString>& current, const QString& ours);
bool mayClearBadge(const std::optional<QString>& current, const QString& ours, bool weSetIt);

UpdateBannerRoute route(bool userInitiated, bool critical, bool informationOnly, bool bannerEnabled, bool hasWindow);

bool isEligible(const UpdateWindowCandidate& window);
// Candidates front to back; the id of the window for the bar.
std::optional<int> pickWindow(const std::vector<UpdateWindowCandidate>& windows);
UpdateBannerPlacement placement(bool hasTopArea);

// The first of the bar's three texts (widest first) whose width fits; the
// last one when none does.
int textAlternative(double available, const std::vector<double>& widths);

// Top-left corner that centres a window of the given size on a frame, each
// coordinate rounded to a whole number, halves away from zero.
QPoint centredOrigin(const QRectF& frame, double width, double height);

// Release notes (HTML unless another format is named) as plain text, one
// paragraph or list item per line, as labels show text from outside: without
// control characters, bidirectional controls and zero-width characters (also
// those written as character references); every line break (CR, VT, FF, NEL,
// LS, PS) breaks the line as a line feed does.
QString notesText(const std::optional<QString>& description, const std::optional<QString>& format);
QString decodeEntities(const QString& text);

// Version order: runs of digits compare as numbers ("1.10" > "1.9"), missing
// components count as zero ("1.2" == "1.2.0"), a pre-release sorts before its
// release ("1.2.0-beta.1" < "1.2.0"); letters after the numbers begin a
// pre-release too ("1.0rc1" < "1.0" < "1.0.1"). A leading "v" and build data
// after "+" are ignored. Returns <0, 0, >0.
int compareVersions(const QString& a, const QString& b);

// The feed's answer to a HEAD probe by status; failed when there was no HTTP response.
enum class ProbeOutcome { reachable, notPublished, failed };
ProbeOutcome probeOutcome(std::optional<long> httpStatus);

}  // namespace UpdateBannerLogic
}  // namespace tollbrook
