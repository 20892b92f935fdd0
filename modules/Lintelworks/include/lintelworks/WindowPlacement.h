#pragma once
// Where windows open: a secondary window (settings, a catalogue, a question)
// over the window it belongs to, never wherever the window manager drops a
// new top-level window; a main window inside the screen's available area.
#include <QMargins>
#include <QRect>
#include <QWidget>

#include <functional>

namespace lintelworks {

// Makes `window` transient for `owner` (window managers keep it above the
// owner and treat the two as one application window) and centres it on the
// owner, kept inside the available area of the owner's screen. Nothing when
// either is missing or the owner is hidden.
void placeOver(QWidget* window, QWidget* owner);

// The geometry (without its frame) of a window of geometry `client` and
// frame `frame` kept inside `area`: as large as it is where it fits with its
// frame, else as large as the area less the frame, never below `least`;
// centred in the area when `centre`, else moved only as far as it takes to
// come inside. A window larger than the area (at its least size) keeps its
// frame's top left corner, with the title bar, in the area.
QRect fittedGeometry(const QRect& client, const QMargins& frame, const QSize& least, const QRect& area, bool centre);

// The available area (the screen less panels and docks) of the screen the
// window is on, else of the primary screen; empty without a screen.
QRect availableArea(const QWidget* window);

using AvailableArea = std::function<QRect(const QWidget*)>;

// Each time `window` is shown (opened, or shown again after being hidden)
// it is kept inside the area `area` gives (by default availableArea) with
// fittedGeometry, its minimum size as the least: centred the first time
// unless it was placed, else moved only as far as needed. Its frame is
// unknown until the window manager has framed it, so the first fit counts a
// title bar's height; once the frame is known the window is fitted again.
void keepOnScreen(QWidget* window, AvailableArea area = {});

}  // namespace lintelworks
