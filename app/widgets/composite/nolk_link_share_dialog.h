#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

class NolkButton;
class NolkTextField;

enum class NolkLinkShareAction { email };

struct NolkLinkShareResult {
    NolkLinkShareAction action = NolkLinkShareAction::email;
    QString link;
};

// A button of a share dialog's row: secondary, small, full width, its icon beside the label.
NolkButton *nolkLinkShareButton(const QString &label, const QString &icon, const QString &key);

// Copies the text and answers true when it worked.
using NolkLinkCopy = std::function<QCoro::Task<bool>(QString link)>;

// The link field, the copy button that confirms a copy that worked, and the
// e-mail request.
class NolkLinkShareDialogBody final : public QWidget {
    Q_OBJECT
public:
    NolkLinkShareDialogBody(QString link, NolkLinkCopy onCopy, std::function<void(const QString &)> onEmail,
                            QWidget *parent = nullptr);

    void setLink(const QString &link);
    bool copied() const { return m_copied; }
    NolkTextField *field() const { return m_field; }
    NolkButton *copyButton() const { return m_copyButton; }
    NolkButton *emailButton() const { return m_emailButton; }

private:
    void setCopied(bool copied);
    [[nodiscard]] static QCoro::Task<> runCopy(QPointer<NolkLinkShareDialogBody> self, NolkLinkCopy onCopy,
                                               QString text);

    QString m_link;
    NolkLinkCopy m_onCopy;
    NolkTextField *m_field;
    NolkButton *m_copyButton;
    NolkButton *m_emailButton;
    bool m_copied = false;
};

// The compact dialog that hands a share link over: an e-mail result, or
// nothing when closed.
[[nodiscard]] QCoro::Task<std::optional<NolkLinkShareResult>>
showNolkLinkShareDialog(QWidget *context, QString title, QString caption, QString link, NolkLinkCopy onCopy);

} // namespace nolk

Q_DECLARE_METATYPE(nolk::NolkLinkShareResult)
