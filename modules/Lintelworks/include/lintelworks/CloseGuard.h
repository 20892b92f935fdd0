#pragma once
// Lets the application veto the closing of its main window. One guard per
// process; it asks one check, installed by the application, before the
// guarded window closes, whether through its close button (the window
// manager's close request), the Close Window command or `request`.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace lintelworks {

class CloseGuard : public QObject {
    Q_OBJECT
public:
    static CloseGuard& shared();

    // Asked before the guarded window closes; true lets it close. Returns
    // true until the application replaces it.
    std::function<bool()> shouldClose = [] { return true; };

    // The guarded window: the last one the guard was installed on; empty once
    // that window is gone.
    QWidget* main() const { return main_; }

    // Makes `window` the guarded one and intercepts its close requests.
    // Installing again on the same window changes nothing.
    void install(QWidget* window);

    // Asks the check and closes `window` when it agrees; returns the answer.
    bool request(QWidget* window);

    // What the guarded Close Window command runs: the active window, else
    // the guarded one; the guarded window closes only when the check agrees,
    // any other window is closed the ordinary way.
    void closeKeyWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CloseGuard() = default;
    void closeApproved(QWidget* window);

    QPointer<QWidget> main_;
    QPointer<QWidget> filtered_;
    bool approved_ = false;  // a close the guard itself started, already answered
};

// Hands the window hosting `probe` to `found` when the probe enters a window
// and every time `refresh` is called while it is in one.
class WindowReader : public QWidget {
    Q_OBJECT
public:
    explicit WindowReader(std::function<void(QWidget*)> found, QWidget* parent = nullptr);
    void refresh();

protected:
    bool event(QEvent* event) override;

private:
    std::function<void(QWidget*)> found_;
    QPointer<QWidget> reported_;
};

// Puts a WindowReader into `content` that installs the shared guard on the
// window hosting it.
void guardsWindowClose(QWidget* content);

}  // namespace lintelworks
