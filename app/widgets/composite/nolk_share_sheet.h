#pragma once

#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace nolk {

class NolkTextField;
class S;

struct NolkShareSheetCopy {
    std::optional<QString> close, a11yLabel, otherWays, linkLabel, copied, copyLink, email, system;

    // Every text not set, from the catalogue.
    NolkShareSheetCopy resolve(const S &s) const;
};

using NolkShareAction = std::function<void(const QString &link)>;

// The backdrop of a sheet: a click anywhere on it runs onTap.
class NolkSheetScrim final : public NolkPressable {
    Q_OBJECT
public:
    NolkSheetScrim(QString label, std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void paintControl(QPainter &, bool, bool) override { }
};

// A sheet's title row with its plain round close control.
class NolkSheetHeader final : public QWidget {
    Q_OBJECT
public:
    NolkSheetHeader(QString title, std::function<void()> onClose, QString closeLabel, QWidget *parent = nullptr);
    NolkPressable *closeControl() const { return m_close; }

private:
    NolkPressable *m_close;
};

// The link field with its copy button, e-mail and system sharing, and the
// link's expiry. Actions get the field's text at the moment of the press.
// The copy button confirms only when the owner's copy succeeded.
class NolkShareSheetBody final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString link;
        QString expiryText;
        NolkShareSheetCopy copy;
        // True when the copy worked.
        std::function<bool(const QString &link)> onCopyLink;
        NolkShareAction onEmail;
        NolkShareAction onSystemShare;
    };
    explicit NolkShareSheetBody(Params params, QWidget *parent = nullptr);

    bool copied() const { return m_copied; }
    QString fieldText() const;
    NolkTextField *field() const { return m_field; }
    NolkButton *copyButton() const { return m_copyButton; }
    NolkButton *emailButton() const { return m_email; }
    NolkButton *systemButton() const { return m_system; }

private:
    void pressCopy();

    Params m_params;
    NolkShareSheetCopy m_texts;
    NolkTextField *m_field;
    NolkButton *m_copyButton;
    NolkButton *m_email;
    NolkButton *m_system;
    bool m_copied = false;
};

// The sharing panel: a centred card over a dimmed backdrop filling its parent.
class NolkShareSheet final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString link;
        std::function<void()> onClose;
        std::function<bool(const QString &link)> onCopyLink;
        NolkShareAction onEmail;
        NolkShareAction onSystemShare;
        NolkShareSheetCopy copy;
    };
    static constexpr int kCardMaxWidth = 560;

    explicit NolkShareSheet(Params params, QWidget *parent = nullptr);

    NolkShareSheetBody *body() const { return m_body; }
    NolkSheetHeader *header() const { return m_header; }
    QWidget *card() const { return m_card; }
    NolkSheetScrim *scrim() const { return m_scrim; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutCard();

    NolkSheetScrim *m_scrim;
    QWidget *m_card;
    NolkSheetHeader *m_header;
    NolkShareSheetBody *m_body;
};

} // namespace nolk
