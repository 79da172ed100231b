#pragma once

#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_text_style_painter.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <utility>

namespace nolk {

class NolkDesktopDialogPanel;
class NolkVoiceRecordingSheet;

// The object names tests and UI automation find the import's controls by.
inline constexpr QStringView kMemoryImportPanelKey = u"memory-import-panel";
inline constexpr QStringView kMemoryImportSourceKey = u"memory-import-source-"; // + file, voice, paste
inline constexpr QStringView kMemoryImportOverlayKey = u"memory-import-overlay-"; // + file, paste, processing, voice
inline constexpr QStringView kMemoryImportPasteFieldKey = u"memory-import-paste-field";
inline constexpr QStringView kMemoryImportChipKey = u"memory-import-chip-"; // + new, duplicate, sensitive
inline constexpr QStringView kMemoryImportRowKey = u"memory-import-row";
inline constexpr QStringView kMemoryImportConfirmKey = u"memory-import-confirm";
inline constexpr QStringView kMemoryImportAddMoreKey = u"memory-import-add-more";
inline constexpr QStringView kMemoryImportEmptyPreviewKey = u"memory-import-empty-preview";
inline constexpr QStringView kMemoryImportEmptyFilterKey = u"memory-import-empty-filter";

// One source of the import: icon, title over description, and a chevron, on a
// card. Without an action it is inert and announced as unavailable.
class MemoryImportSourceTile final : public NolkPressable {
    Q_OBJECT
public:
    MemoryImportSourceTile(QString title, QString description, QString iconAsset, std::function<void()> onTap,
                           QWidget *parent = nullptr);

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
};

// One proposed memory of the preview: a check mark, the title and the
// description (warning-coloured when sensitive). A row that is not enabled
// (a duplicate) is dimmed and does not react. It paints its own texts, so
// that a preview of a thousand rows switches filters within a frame.
class MemoryImportPreviewRow final : public NolkPressable {
    Q_OBJECT
public:
    MemoryImportPreviewRow(QString title, QString description, bool sensitive, bool enabled,
                           std::function<void()> onToggle, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool selected() const { return m_selected; }
    void setShowDivider(bool showDivider);
    bool rowEnabled() const { return m_enabled; }
    qreal contentOpacity() const;
    QColor descriptionColor() const;
    const QString &title() const { return m_title; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    bool event(QEvent *event) override;

private:
    NolkTextStyle titleStyle() const;
    NolkTextStyle descriptionStyle() const;
    qreal textLeft() const;
    int measureHeight(int width) const;

    QString m_title;
    QString m_description;
    bool m_sensitive;
    bool m_enabled;
    bool m_selected = false;
    bool m_showDivider = false;
    // The last widths asked for, most recent first, with their heights.
    mutable std::array<std::pair<int, int>, 4> m_measured {{{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}};
    mutable NolkTextLayoutCache m_titleLayout;
    mutable NolkTextLayoutCache m_descriptionLayout;
};

// The layer of the file, text and processing overlays over the whole settings
// page: the scrim colour, the panel centred inside the page gutter. Esc runs
// `onEscape`; the keyboard stays inside the layer.
QWidget *buildMemoryImportOverlayShell(NolkDesktopDialogPanel *panel, QWidget *context, std::function<void()> onEscape);

} // namespace nolk

namespace nolk {

// The recording sheet laid over the whole page without a scrim, with the same
// keyboard rules.
QWidget *buildMemoryImportVoiceLayer(NolkVoiceRecordingSheet *sheet, std::function<void()> onEscape);

} // namespace nolk
