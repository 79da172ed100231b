#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>

class QVBoxLayout;
class QWidget;

namespace nolk {

// The one body of a settings panel over a loaded value, in the panel's
// layout: its loading row, its error with Retry, or the panel's data.
class SettingsPanelBody final {
public:
    enum class Shown { none, loading, error, data };
    // How the old body leaves for a new one: deleted at once, or retired with
    // the keyboard moved to the new body's control of the same name.
    enum class Leave { deleteNow, retireKeepingFocus };

    SettingsPanelBody(QVBoxLayout *layout, Leave leave);

    Shown shown() const { return m_shown; }
    QWidget *body() const { return m_body; }
    void show(QWidget *body, Shown shown);
    // The loading row, or the error, once each while the value is not there;
    // true when it is there for the panel's data.
    bool showPending(bool failed, bool loaded, std::function<void()> retry, const QString &failure);
    // After a language change: the next state builds its body anew.
    void forget() { m_shown = Shown::none; }

private:
    QVBoxLayout *m_layout;
    Leave m_leave;
    Shown m_shown = Shown::none;
    QPointer<QWidget> m_body;
};

// Puts the body `build` makes in for the old one, which goes first. When the
// keyboard was in the old body it goes to the new one's control of the same
// name, else to the control named `fallback`, else to the body itself.
// `OldBody::later` hides the old body and deletes it once the loop turns, for
// a rebuild that a tap inside the old body may have asked for.
enum class OldBody { now, later };
void replaceSettingsBody(QVBoxLayout *layout, QPointer<QWidget> &body, const std::function<QWidget *()> &build,
                         const QString &fallback = {}, OldBody old = OldBody::now);

} // namespace nolk
