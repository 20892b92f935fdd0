#pragma once
// The main window's toolbar: six actions with tooltips, and the Preset menu
// whose entries show a preset's title and its one-line summary.
#include <QMenu>
#include <QToolBar>
#include <QWidgetAction>

#include <array>

#include "model/Model.h"

namespace plenwick::app {

class AppModel;

enum class ToolbarAction { addDocuments, addSection, preset, rebuild, exportPdf, inspector };

// One preset in the menu: its title over its summary, on two lines.
class PresetEntry : public QWidgetAction {
    Q_OBJECT
public:
    PresetEntry(Preset preset, QObject* parent);
    Preset preset() const { return preset_; }

protected:
    QWidget* createWidget(QWidget* parent) override;

private:
    Preset preset_;
};

class PresetMenu : public QMenu {
    Q_OBJECT
public:
    PresetMenu(AppModel* model, QWidget* parent = nullptr);
    PresetEntry* entry(Preset preset) const;
};

class Toolbar : public QToolBar {
    Q_OBJECT
public:
    Toolbar(AppModel* model, QWidget* parent = nullptr);
    QAction* action(ToolbarAction which) const { return actions_[static_cast<std::size_t>(which)]; }
    PresetMenu* presetMenu() const { return presetMenu_; }

private:
    void updateEnabled();
    AppModel* model_;
    std::array<QAction*, 6> actions_{};
    PresetMenu* presetMenu_ = nullptr;
};

}  // namespace plenwick::app
