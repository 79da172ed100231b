#pragma once

#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"

#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QTextBrowser;

namespace nolk {

// How a dialog ended: a result, or nothing (barrier, Escape, closed window,
// sign-out, dismissAllNolkDialogs, or the route going away).
struct NolkDialogOutcome {
    bool done = false;
    std::optional<QVariant> result;
    std::coroutine_handle<> waiter;
};

// Waits for a dialog to end; the waiting coroutine resumes on a later turn of
// the event loop, never inside the click that ended it.
class NolkDialogAwaiter final {
public:
    explicit NolkDialogAwaiter(std::shared_ptr<NolkDialogOutcome> outcome)
        : m_outcome(std::move(outcome))
    {
    }
    bool await_ready() const noexcept { return m_outcome->done; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { m_outcome->waiter = waiter; }
    std::optional<QVariant> await_resume() const { return m_outcome->result; }

private:
    std::shared_ptr<NolkDialogOutcome> m_outcome;
};

// A modal dialog over a whole window: the scrim barrier and the dialog's
// content centred in it, an entry of the window's overlay layer.
class NolkDialogRoute final : public QWidget {
    Q_OBJECT
public:
    enum class Frame {
        // The content on a canvas-coloured elevated surface (showNolkDialog).
        surface,
        // The content as it is, padded by the page gutter (panels draw their own surface).
        padded,
        // The content as it is, over the whole window (full-screen pages).
        fullWindow,
    };
    struct Setup {
        bool barrierDismissible = true;
        // The content's width and height limits; the height as a share of the window's.
        qreal maxWidth = 800;
        qreal maxHeightFactor = 0.85;
        Frame frame = Frame::surface;
        // The scrim under the content; popovers keep the page visible as it is.
        bool scrim = true;
    };

    ~NolkDialogRoute() override;

    // Shows a dialog whose content `build` makes; nothing opens without a window.
    static NolkDialogAwaiter present(QWidget *context, const std::function<QWidget *(NolkDialogRoute &)> &build,
                                     Setup setup);
    // Open dialogs, oldest first.
    static QList<NolkDialogRoute *> openRoutes();

    // Ends the dialog with a result; the first ending wins.
    void pop(QVariant result);
    template<typename T>
    void popWith(T value)
    {
        pop(QVariant::fromValue(std::move(value)));
    }
    // Ends the dialog with no result.
    void dismiss();

    bool barrierDismissible() const { return m_setup.barrierDismissible; }
    // A dialog busy with work it must finish turns the barrier and Escape off meanwhile.
    void setBarrierDismissible(bool dismissible) { m_setup.barrierDismissible = dismissible; }
    QWidget *content() const { return m_content; }
    // The content's box in the route (tests press outside it).
    QRect contentGeometry() const;
    // The height the content may take.
    qreal offeredHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Tab and Backtab go round the dialog's controls, never to the page beneath.
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    NolkDialogRoute(QWidget *window, Setup setup);
    void setContent(QWidget *content);
    void layoutContent();
    void finish(std::optional<QVariant> result, bool removeEntry);

    Setup m_setup;
    QPointer<QWidget> m_window;
    QWidget *m_frame = nullptr;
    QPointer<QWidget> m_content;
    // Where the keyboard was when the dialog opened; it goes back there.
    QPointer<QWidget> m_opener;
    std::shared_ptr<NolkDialogOutcome> m_outcome;
    bool m_layingOut = false;
};

using NolkDialogBuilder = std::function<QWidget *(NolkDialogRoute &route)>;

struct NolkDialogOptions {
    bool barrierDismissible = true;
    std::optional<NolkDesktopDialogWidth> dialogWidth;
    qreal maxHeightFactor = 0.85;
    std::optional<qreal> width;
};

// The content width showNolkDialog limits its content to.
qreal nolkDialogContentWidth(const NolkDialogOptions &options);

// A dialog of the caller's content on the canvas surface. The result is the
// QVariant the content popped, or nothing.
[[nodiscard]] QCoro::Task<std::optional<QVariant>> showNolkDialogVariant(QWidget *context, NolkDialogBuilder builder,
                                                                         NolkDialogOptions options = {});

// A popped value of another type than T counts as no result.
template<typename T>
std::optional<T> nolkDialogResultAs(const std::optional<QVariant> &result)
{
    if (!result || result->metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return result->value<T>();
}

template<typename T>
[[nodiscard]] QCoro::Task<std::optional<T>> showNolkDialog(QWidget *context, NolkDialogBuilder builder,
                                                           NolkDialogOptions options = {})
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<QVariant>> shown = showNolkDialogVariant(context, std::move(builder), options);
    const std::optional<QVariant> result = co_await std::move(shown);
    co_return nolkDialogResultAs<T>(result);
}

struct NolkConfirmationDialogOptions {
    QString title;
    QString message;
    QString confirmLabel;
    bool barrierDismissible = true;
    std::optional<QString> cancelLabel;
    // The accessible name of the close control, when the dialog names its own.
    std::optional<QString> closeLabel;
    NolkButtonVariant confirmVariant = NolkButtonVariant::primary;
    bool contentSpacingCompact = false;
    bool fitContent = false;
    NolkDesktopDialogWidth width = NolkDesktopDialogWidth::standard;
    // A narrower limit than the width class's.
    std::optional<qreal> maxWidth;
};

// True from the confirm button, false from cancel and close, nothing from
// the barrier. Callers take anything but true as not confirmed.
[[nodiscard]] QCoro::Task<std::optional<bool>> showNolkConfirmationDialog(QWidget *context,
                                                                          NolkConfirmationDialogOptions options);

// A workspace dialog: barrier dismissible, the content (a
// NolkDesktopWorkspaceDialogPanel) at most 800 wide and 85 % of the window high.
[[nodiscard]] QCoro::Task<std::optional<QVariant>> showNolkWorkspaceDialogVariant(QWidget *context,
                                                                                  NolkDialogBuilder builder);

template<typename T>
[[nodiscard]] QCoro::Task<std::optional<T>> showNolkWorkspaceDialog(QWidget *context, NolkDialogBuilder builder)
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<QVariant>> shown = showNolkWorkspaceDialogVariant(context, std::move(builder));
    const std::optional<QVariant> result = co_await std::move(shown);
    co_return nolkDialogResultAs<T>(result);
}

// A full-screen page over the context's window: Escape ends it with no
// result, the page pops its own.
[[nodiscard]] QCoro::Task<std::optional<QVariant>> showNolkFullWindowDialogVariant(QWidget *context,
                                                                                   NolkDialogBuilder builder);

// Markdown read-only and selectable, in the theme's large body text on a
// transparent ground; links are not followed (the caller connects anchorClicked).
QTextBrowser *createNolkMarkdownView(QWidget *themeSource, const QString &markdown);

// The demonstration dialog of agreement text in Markdown; completes when it closes.
[[nodiscard]] QCoro::Task<> showProtocolMarkdownDialog(QWidget *context);

// Ends every open dialog with no result: the session code calls it on sign-out.
void dismissAllNolkDialogs();

} // namespace nolk
