#pragma once
// The single "More Apps" window of the process: a fixed 440 x 400 window
// holding the catalogue's list view. Closing it only hides it.
#include <QWidget>

#include "quorvane/MoreAppsConfig.h"

namespace quorvane {

class MoreAppsListView;

class MoreAppsWindow : public QWidget {
    Q_OBJECT
public:
    explicit MoreAppsWindow(const MoreAppsConfig& config, QWidget* parent = nullptr);
    MoreAppsListView* listView() const { return view_; }

private:
    MoreAppsListView* view_;
};

// Shows the process's catalogue window, creating it on the first call (with
// `config`; later calls ignore `config`), and brings it to the front, active.
// A hidden window opens over `over` (the application's main window) when
// given, else centred on the screen. Main thread only. Returns the window.
MoreAppsWindow* showMoreAppsWindow(const MoreAppsConfig& config, QWidget* over = nullptr);

}  // namespace quorvane
