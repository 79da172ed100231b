#pragma once

#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_surface.h"

#include <QtCore/QPointer>
#include <QtWidgets/QScrollArea>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace nolk {

class NolkIconButton;

enum class NolkDesktopDialogWidth { compact, standard, wide, extraWide, narrow };

struct NolkDialogPanelLayout {
    qreal maxHeight = 0;
    qreal width = 0;
    friend bool operator==(const NolkDialogPanelLayout &, const NolkDialogPanelLayout &) = default;
};

// (maximum panel height, panel width) of a width class; narrow is compact.
NolkDialogPanelLayout resolveNolkDialogPanelLayout(NolkDesktopDialogWidth widthClass);
// The built-in foundation's section or page inset, whatever style is active.
qreal resolveNolkDialogPanelInset(NolkDesktopDialogWidth widthClass);

// One button of a panel's action row.
struct NolkDesktopDialogAction {
    QString label;
    std::function<void()> onPressed;
    NolkButtonVariant variant = NolkButtonVariant::primary;
    bool disabled = false;
    bool loading = false;
    std::optional<qreal> width;
    // objectName of the button, for UI automation.
    QString key;
};

// The panel title: titleSmall, primary, semibold.
class NolkDesktopDialogPanelTitle final : public NolkText {
    Q_OBJECT
public:
    explicit NolkDesktopDialogPanelTitle(QString title, QWidget *parent = nullptr);
};

// Everything a panel shows; views are taken over by the panel.
struct NolkDesktopDialogPanelParams {
    QWidget *title = nullptr;
    QString message;
    QWidget *icon = nullptr;
    std::function<void()> onClose;
    std::optional<QString> closeLabel;
    QWidget *body = nullptr;
    std::optional<NolkDesktopDialogAction> primaryAction;
    std::optional<NolkDesktopDialogAction> secondaryAction;
    QWidget *footer = nullptr;
    NolkDesktopDialogWidth width = NolkDesktopDialogWidth::standard;
    std::optional<qreal> height;
    bool fitContent = false;
    bool contentSpacingCompact = false;
    bool expandBody = false;
    QWidget *bodyHeader = nullptr;
    bool canvasSurface = false;
};

// The standard dialog panel: header, message and body, then the action row
// or the caller's footer, in the class width. Stateless: build a new one to
// change it.
class NolkDesktopDialogPanel final : public NolkSurface {
    Q_OBJECT
public:
    explicit NolkDesktopDialogPanel(NolkDesktopDialogPanelParams params, QWidget *parent = nullptr);
    ~NolkDesktopDialogPanel() override;

    // The height the dialog offers the panel; none is unbounded.
    void setOfferedHeight(std::optional<qreal> height);
    // Turns the primary action off or on; kept when the panel rebuilds its parts.
    void setPrimaryDisabled(bool disabled);
    // The width the dialog offers: a narrower dialog than the panel's class
    // narrows the panel, so nothing of it (its close button) lies outside.
    void setOfferedWidth(std::optional<qreal> width);
    // The class width, at most the offered width.
    qreal panelWidth() const;

    bool hasActions() const { return m_params.primaryAction || m_params.secondaryAction; }
    bool hasFooter() const { return m_params.footer || hasActions(); }
    bool hasContent() const { return !m_params.message.isEmpty() || m_params.body; }
    bool isFixed() const { return m_params.height.has_value(); }
    bool isFit() const { return m_params.fitContent && !isFixed(); }
    bool isScrollAll() const { return isFit() && m_offeredHeight && m_params.body; }
    // None when fixed.
    std::optional<qreal> maxPanelHeight() const;
    // The limit of the content's scroll view in the default layout.
    qreal contentScrollLimit() const;

    // Parts, for tests and the gallery.
    NolkIconButton *closeButton() const { return m_close; }
    QScrollArea *scrollArea() const { return m_scroll; }
    NolkButton *primaryButton() const { return m_primary; }
    NolkButton *secondaryButton() const { return m_secondary; }

protected:
    bool event(QEvent *event) override;

private:
    void build();
    void applyLimits();
    QWidget *buildHeader(qreal inset);
    QWidget *buildContentBlock(qreal inset, bool expanded);
    QWidget *buildFooter(qreal inset);

    NolkDesktopDialogPanelParams m_params;
    std::optional<qreal> m_offeredHeight;
    std::optional<qreal> m_offeredWidth;
    QPointer<NolkIconButton> m_close;
    QPointer<QScrollArea> m_scroll;
    QPointer<NolkButton> m_primary;
    QPointer<NolkButton> m_secondary;
    QWidget *m_column = nullptr;
};

// The large fixed-size panel of workspace dialogs: a header row with the
// title and a close button, a divider and the body filling the rest.
class NolkDesktopWorkspaceDialogPanel final : public NolkSurface {
    Q_OBJECT
public:
    NolkDesktopWorkspaceDialogPanel(NolkDesktopDialogPanelTitle *title, QWidget *body, std::function<void()> onClose,
                                    bool closeDisabled = false,
                                    NolkDesktopDialogWidth width = NolkDesktopDialogWidth::wide,
                                    QWidget *parent = nullptr);

    void setOfferedHeight(std::optional<qreal> height);
    NolkIconButton *closeButton() const { return m_close; }

protected:
    bool event(QEvent *event) override;

private:
    void applyMetrics();

    NolkDesktopDialogWidth m_width;
    std::optional<qreal> m_offeredHeight;
    QWidget *m_header;
    QWidget *m_divider;
    NolkIconButton *m_close;
};

} // namespace nolk
