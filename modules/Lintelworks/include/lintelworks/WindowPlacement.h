#pragma once
// Where a secondary window (settings, a catalogue, a question) opens: over
// the window it belongs to, never wherever the window manager drops a new
// top-level window.
#include <QWidget>

namespace lintelworks {

// Makes `window` transient for `owner` (window managers keep it above the
// owner and treat the two as one application window) and centres it on the
// owner, kept inside the available area of the owner's screen. Nothing when
// either is missing or the owner is hidden.
void placeOver(QWidget* window, QWidget* owner);

}  // namespace lintelworks
