/*
 * Shows a markdown file as a full-window page and offers a blocking spinner, both handed to the
 * file preview service as plain functions. The page starts on its spinner while a worker thread
 * reads the file; the watcher brings the answer back to the UI thread, where showText switches the
 * stacked body to the text or to the error. Closing goes the other way: the page only emits
 * closeRequested, the dialog route pops with its flag, and the awaiting coroutine returns that
 * flag.
 */
#include "app/widgets/media/file_preview_markdown_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/core/desktop_views.h"
#include "app/services/media/file_preview_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtCore/QFutureWatcher>
#include <QtCore/QPointer>
#include <QtCore/QStringDecoder>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QTextBrowser>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr qreal kFilePreviewCloseIconSize = 20;
constexpr qreal kFilePreviewProgressSpinnerSize = 36;

// The whole file as UTF-8 text; nothing when it cannot be read or is not text.
std::optional<QString> readFilePreviewMarkdownText(const QString &path)
{
    // Runs on a worker thread, so it works from the path alone and touches no widget.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll reports a failure only through error(); an empty array may just as well be an empty
    // file, which is valid and gives an empty text.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() converts only when its result is turned into a QString, so hasError() has to be
    // asked after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Finds the widget to show a dialog over: the context if it is a widget, else the answer of the
// activeWindow hook. The result is null when the hook is not set or gives no widget, and both
// callers then show nothing.
QWidget *filePreviewViewAnchor(QObject *context)
{
    if (auto *widget = qobject_cast<QWidget *>(context))
        return widget;
    const std::function<QObject *()> &active = DesktopViews::current().activeWindow;
    return active ? qobject_cast<QWidget *>(active()) : nullptr;
}

// Wraps the child in a holder that becomes its parent; showText relies on this to find the error's
// page through parentWidget(). The holder has no parent until a layout takes it.
QWidget *centredIn(QWidget *child)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(QMargins());
    layout->addWidget(child, 0, Qt::AlignCenter);
    return holder;
}

} // namespace

FilePreviewMarkdownPage::FilePreviewMarkdownPage(QString path, QString fileName, QWidget *parent)
    : QWidget(parent)
    , m_path(std::move(path))
    , m_fileName(std::move(fileName))
{
    setObjectName(u"file-preview-markdown-page"_s);
    const NolkSpaceMetrics space = nolkSpace(this);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(nolkPx(space.insetCard()), nolkPx(space.insetControl()), nolkPx(space.insetCard()),
                            nolkPx(space.insetControl()));
    bar->setSpacing(nolkPx(space.stackRelated()));
    auto *title
        = new NolkText(m_fileName, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
    title->setObjectName(u"file-preview-markdown-title"_s);
    title->setMaxLines(1);
    title->setEllipsis(true);
    title->setHeading(true);
    bar->addWidget(title, 1);
    m_close = new NolkIconButton(NolkIcons::close, S::of(this).commonClose());
    m_close->setObjectName(u"file-preview-markdown-close"_s);
    m_close->setIconSize(kFilePreviewCloseIconSize);
    m_close->setOnPressed([this] { requestClose(); });
    bar->addWidget(m_close, 0, Qt::AlignVCenter);

    m_spinner = new NolkSpinner;
    m_spinner->setObjectName(u"file-preview-markdown-spinner"_s);
    m_readError = new NolkText(S::of(this).filePreviewReadFailed(), NolkTextVariant::body, NolkTextTone::secondary,
                               NolkTextWeight::regular);
    m_readError->setObjectName(u"file-preview-markdown-read-failed"_s);
    m_readError->setTextAlign(Qt::AlignCenter);

    auto *body = new QWidget;
    m_body = new QStackedLayout(body);
    // The first widget added to a stacked layout becomes the current one, so the spinner shows
    // until showText switches.
    m_body->addWidget(centredIn(m_spinner));
    m_body->addWidget(centredIn(m_readError));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(QMargins());
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(body, 1);

    // The read runs off the UI thread; a page closed first drops its answer with the watcher.
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    // Connected before setFuture, so that a read that finishes at once is not missed.
    connect(watcher, &QFutureWatcher<std::optional<QString>>::finished, this,
            [this, watcher] { showText(watcher->result()); });
    // run() copies m_path for the worker, which therefore needs nothing from the page and may
    // outlast it.
    watcher->setFuture(QtConcurrent::run(&readFilePreviewMarkdownText, m_path));
}

FilePreviewMarkdownPage::~FilePreviewMarkdownPage() = default;

// Only announces the wish to close; whoever listens has to take the page down. The flag is false
// while the read is still running as well as after a failure.
void FilePreviewMarkdownPage::requestClose()
{
    Q_EMIT closeRequested(textRead());
}

// Called once, on the UI thread, when the read has finished.
void FilePreviewMarkdownPage::showText(std::optional<QString> text)
{
    if (!text) {
        m_readFailed = true;
        // The stack holds the centring holder, not the label itself, so the label's parent is the
        // page to switch to.
        m_body->setCurrentWidget(m_readError->parentWidget());
        return;
    }
    // From here on textRead() is true, so closing reports success, even for an empty file.
    m_text = std::move(text);
    m_markdown = createNolkMarkdownView(this, *m_text);
    m_markdown->setObjectName(u"file-preview-markdown-text"_s);
    auto *inset = new QWidget;
    auto *insetLayout = new QVBoxLayout(inset);
    const int margin = nolkPx(nolkSpace(this).sectionDefault());
    insetLayout->setContentsMargins(margin, margin, margin, margin);
    insetLayout->addWidget(m_markdown);
    // Adding a page leaves the current one in place, hence the explicit switch on the next line.
    m_body->addWidget(inset);
    m_body->setCurrentWidget(inset);
}

void FilePreviewMarkdownPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The colour is looked up at each paint, so a repaint is enough to pick up another theme.
    painter.fillRect(rect(), nolk(this).backgroundCanvas);
}

void FilePreviewMarkdownPage::changeEvent(QEvent *event)
{
    // The label is translated even while hidden, so a read that fails later shows its message in
    // the new language.
    if (event->type() == QEvent::LanguageChange)
        m_readError->setText(S::of(this).filePreviewReadFailed());
    QWidget::changeEvent(event);
}

// Completes when the dialog has closed, not when it is shown. Without a widget to show it over, it
// returns false at once.
QCoro::Task<bool> showFilePreviewMarkdownPage(QObject *context, QString path, QString fileName)
{
    QWidget *anchor = filePreviewViewAnchor(context);
    if (!anchor)
        co_return false;
    // The builder holds its own copies of the path and name, so it does not depend on when the
    // dialog calls it.
    const NolkDialogBuilder build = [path, fileName](NolkDialogRoute &route) -> QWidget * {
        const QPointer<NolkDialogRoute> guard(&route);
        auto *page = new FilePreviewMarkdownPage(path, fileName);
        // The page knows nothing of the route: popWith turns its flag into the dialog's result.
        // The route is also the connection's context, so the link ends when the route is deleted.
        QObject::connect(page, &FilePreviewMarkdownPage::closeRequested, &route, [guard](bool textRead) {
            if (guard)
                guard->popWith(textRead);
        });
        return page;
    };
    QCoro::Task<std::optional<QVariant>> shown = showNolkFullWindowDialogVariant(anchor, build);
    const std::optional<QVariant> result = co_await std::move(shown);
    // A dialog that ended with no result, or with one that is not a bool, counts as not read.
    co_return nolkDialogResultAs<bool>(result).value_or(false);
}

std::function<void()> showFilePreviewBlockingProgress(QObject *context)
{
    QWidget *anchor = filePreviewViewAnchor(context);
    if (!anchor)
        return {};
    // The builder fills this pointer and the returned closer reads it later, after this function's
    // locals are gone, so the two share it on the heap. Being a QPointer, it turns null when the
    // route is deleted, and a late or repeated call of the closer then does nothing.
    auto shown = std::make_shared<QPointer<NolkDialogRoute>>();
    NolkDialogRoute::Setup setup;
    setup.barrierDismissible = false;
    setup.frame = NolkDialogRoute::Frame::padded;
    const NolkDialogBuilder build = [shown](NolkDialogRoute &route) -> QWidget * {
        *shown = &route;
        auto *spinner = new NolkSpinner;
        spinner->setObjectName(u"file-preview-blocking-spinner"_s);
        spinner->setSpinnerSize(kFilePreviewProgressSpinnerSize);
        return spinner;
    };
    NolkDialogRoute::present(anchor, build, setup);
    return [shown] {
        if (const QPointer<NolkDialogRoute> route = *shown)
            route->dismiss();
    };
}

void installFilePreviewViews()
{
    FilePreviewService::installViews(FilePreviewViews {&showFilePreviewMarkdownPage, &showFilePreviewBlockingProgress});
}

} // namespace nolk
