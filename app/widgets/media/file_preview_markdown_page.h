#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QStackedLayout;
class QTextBrowser;

namespace nolk {

class NolkIconButton;
class NolkSpinner;
class NolkText;

// One markdown file full screen: its name and a close button over a spinner
// while the file is read, the read failure, or the text as selectable markdown.
class FilePreviewMarkdownPage final : public QWidget {
    Q_OBJECT
public:
    FilePreviewMarkdownPage(QString path, QString fileName, QWidget *parent = nullptr);
    ~FilePreviewMarkdownPage() override;

    const QString &path() const { return m_path; }
    const QString &fileName() const { return m_fileName; }
    bool textRead() const { return m_text.has_value(); }
    bool readFailed() const { return m_readFailed; }
    QTextBrowser *markdownView() const { return m_markdown; }
    // Closes the page, as its close button does.
    void requestClose();

Q_SIGNALS:
    // True when the text had been read.
    void closeRequested(bool textRead);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showText(std::optional<QString> text);

    QString m_path;
    QString m_fileName;
    std::optional<QString> m_text;
    bool m_readFailed = false;
    QStackedLayout *m_body = nullptr;
    NolkSpinner *m_spinner = nullptr;
    NolkText *m_readError = nullptr;
    NolkIconButton *m_close = nullptr;
    QTextBrowser *m_markdown = nullptr;
};

// Shows the page over the context's window (else the active one); true when
// it was closed after the text was read.
[[nodiscard]] QCoro::Task<bool> showFilePreviewMarkdownPage(QObject *context, QString path, QString fileName);
// A spinner over the window that only the answer closes; an empty answer when no window shows.
std::function<void()> showFilePreviewBlockingProgress(QObject *context);
// Gives the file preview service these views.
void installFilePreviewViews();

} // namespace nolk
