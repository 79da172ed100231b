#pragma once

#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;
class QVBoxLayout;

namespace nolk {

enum class NolkAvatarSize { sm, md, lg };
enum class NolkAvatarTone { brand, neutral, soft };
enum class NolkTextLinkTone { accent, danger, meta };
enum class NolkTextLinkAppearance { standard, underline };

qreal nolkAvatarEdge(NolkAvatarSize size);
NolkTextVariant nolkAvatarTextVariant(NolkAvatarSize size);
// (fill, text tone) of an avatar tone.
std::pair<QColor, NolkTextTone> nolkAvatarPalette(const NolkColors &colors, NolkAvatarTone tone);
// The first user-perceived character of a name, "?" for an empty name.
QString nolkAvatarInitial(const QString &name);

// A round identity mark: the caller's initials on the tone's fill, or an
// asset picture covering the circle (the label when it does not load).
class NolkAvatar final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    NolkAvatar(QString label, NolkAvatarSize size, NolkAvatarTone tone, std::optional<QString> imageAsset = {},
               QWidget *parent = nullptr);

    const QString &label() const { return m_label; }
    bool showsPicture() const { return !m_picture.isNull(); }
    QColor fill() const;
    QColor textColor() const;
    QSize sizeHint() const override;
    NolkSemantics semantics() const override;

    static void paint(QPainter &painter, const QRectF &box, const QWidget *themed, const QString &label,
                      NolkAvatarSize size, NolkAvatarTone tone, const QImage &picture);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    NolkAvatarSize m_size;
    NolkAvatarTone m_tone;
    QImage m_picture;
};

// A one-line row of a person: avatar, name and detail, meta at the end.
class NolkCompactContactRow final : public NolkPressable {
    Q_OBJECT
public:
    struct Params {
        QString name;
        QWidget *avatar = nullptr;
        NolkAvatarTone avatarTone = NolkAvatarTone::soft;
        std::optional<QString> detail;
        std::optional<QString> meta;
        bool selected = false;
        bool showDivider = false;
        bool disabled = false;
        std::function<void()> onTap;
    };
    explicit NolkCompactContactRow(Params params, QWidget *parent = nullptr);

    QString avatarLabel() const;
    QColor currentFill() const;
    QColor metaColor() const;
    qreal currentOpacity() const;
    QString accessibleText() const;
    QSize sizeHint() const override;
    NolkSemantics semantics() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool highlighted() const { return m_params.selected || hovered(); }
    Params m_params;
};

// A text that acts as a link; without an action it is drawn disabled.
class NolkTextLink final : public NolkPressable {
    Q_OBJECT
public:
    NolkTextLink(QString label, std::function<void()> onPressed = {}, NolkTextLinkTone tone = NolkTextLinkTone::accent,
                 NolkTextLinkAppearance appearance = NolkTextLinkAppearance::standard,
                 NolkTextWeight weight = NolkTextWeight::medium, QWidget *parent = nullptr);
    qreal currentOpacity() const;
    QColor textColor() const;
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    NolkTextStyle style() const;
    QString m_label;
    NolkTextLinkTone m_tone;
    NolkTextLinkAppearance m_appearance;
    NolkTextWeight m_weight;
};

// A dialog's buttons at the end of a row: the secondary one first.
class NolkDesktopActionGroup final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString primaryLabel;
        std::function<void()> onPrimary;
        NolkButtonVariant primaryVariant = NolkButtonVariant::primary;
        bool primaryLoading = false;
        std::optional<QString> secondaryLabel;
        std::function<void()> onSecondary;
        NolkButtonVariant secondaryVariant = NolkButtonVariant::secondary;
        bool secondaryLoading = false;
        std::optional<qreal> radius;
    };
    explicit NolkDesktopActionGroup(Params params, QWidget *parent = nullptr);
    NolkButton *primaryButton() const { return m_primary; }
    NolkButton *secondaryButton() const { return m_secondary; }

protected:
    bool event(QEvent *event) override;

private:
    NolkButton *m_primary;
    NolkButton *m_secondary = nullptr;
};

// Full-width buttons stacked at the bottom of a panel, at most 560 wide.
class NolkBottomActionBar final : public QWidget {
    Q_OBJECT
public:
    explicit NolkBottomActionBar(QList<NolkDesktopDialogAction> actions, QWidget *parent = nullptr);
    QList<NolkButton *> buttons() const { return m_buttons; }

protected:
    bool event(QEvent *event) override;

private:
    void applyMetrics();
    QWidget *m_column;
    QList<NolkButton *> m_buttons;
};

// A side panel that slides open beside the content.
class NolkDrawer final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOpenWidth = 220;
    static constexpr int kSlideMs = 220;

    NolkDrawer(bool open, std::function<void()> onClose, QString title, QWidget *child, QWidget *parent = nullptr);
    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    qreal currentWidth() const { return m_width; }
    QWidget *content() const { return m_content; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyWidth(qreal width);
    bool m_open;
    qreal m_width;
    QWidget *m_content;
    QVariantAnimation *m_slide;
};

// The title bar of a workspace page: icon, title, chevron and a tag.
class NolkPageHeader final : public QWidget {
    Q_OBJECT
public:
    NolkPageHeader(QString title, QString tag, QString icon, QWidget *parent = nullptr);
    NolkText *titleText() const { return m_title; }

protected:
    bool event(QEvent *event) override;

private:
    void applyMetrics();
    NolkText *m_title;
};

} // namespace nolk
