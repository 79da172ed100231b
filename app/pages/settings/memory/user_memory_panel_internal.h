/*
 * Holds the object names, sizes and two widget factories of the memory panel in one place, so that
 * code which names a control and code which looks it up use the same constant. The names are views
 * over literals and need no allocation until toString() turns them into the QString that
 * setObjectName() takes. The factories return plain QWidget pointers, which keeps the row's class
 * private to its source file.
 */
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <functional>

class QWidget;

namespace nolk {

// What the memory panel's files share: the log tag and the object names tests
// and UI automation find controls by.
inline constexpr QStringView kUserMemoryTag = u"UserMemoryPanel";
inline constexpr QStringView kMemoryFeatureSwitchKey = u"memory-feature-switch";
inline constexpr QStringView kMemoryInfoButtonKey = u"memory-feature-info";
inline constexpr QStringView kMemorySceneRowKey = u"memory-scene-"; // + switch key
inline constexpr QStringView kMemoryManageRowKey = u"memory-manage-row";
inline constexpr QStringView kMemoryExportRowKey = u"memory-export-row";
inline constexpr QStringView kMemoryDeleteAllRowKey = u"memory-delete-all-row";
inline constexpr QStringView kMemoryFilterKey = u"memory-filter";
inline constexpr QStringView kMemoryFilterButtonKey = u"memory-filter-button";
inline constexpr QStringView kMemoryAddButtonKey = u"memory-add-button";
inline constexpr QStringView kMemoryListKey = u"memory-list";
// Every row gets this same name, so findChild() reaches just one of them and findChildren() is
// needed for the whole list.
inline constexpr QStringView kMemoryRowKey = u"memory-row";
inline constexpr QStringView kMemoryEmptyKey = u"memory-empty";
inline constexpr QStringView kMemoryListErrorKey = u"memory-list-error";
inline constexpr QStringView kMemoryGuidanceKey = u"memory-guidance";
inline constexpr QStringView kMemoryNotFoundKey = u"memory-not-found";
inline constexpr QStringView kMemoryDetailHeadingKey = u"memory-detail-heading";
inline constexpr QStringView kMemoryDetailContentKey = u"memory-detail-content";
inline constexpr QStringView kMemoryDetailSourceKey = u"memory-detail-source";
inline constexpr QStringView kMemoryDetailRecordTimeKey = u"memory-detail-record-time";
inline constexpr QStringView kMemoryEditButtonKey = u"memory-edit";
inline constexpr QStringView kMemoryDeleteButtonKey = u"memory-delete";
// Besides naming the field, this is how the edit dialog's code finds it again to give it the
// keyboard.
inline constexpr QStringView kMemoryEditFieldKey = u"memory-edit-field";
inline constexpr QStringView kMemoryEditSaveKey = u"memory-edit-save";
inline constexpr QStringView kMemoryExportEmailKey = u"memory-export-email";
inline constexpr QStringView kMemoryExportButtonKey = u"memory-export-button";
inline constexpr QStringView kMemoryExportDoneKey = u"memory-export-done";
inline constexpr QStringView kMemoryExportDoneButtonKey = u"memory-export-done-button";

inline constexpr qreal kMemoryFilterWidth = 156;
// An upper limit, not a fixed height: the dialog fits its content below it.
inline constexpr qreal kMemoryEditMaxHeight = 480;
// Caps the centred column, so that its texts do not run across the full width of a wide window.
inline constexpr qreal kMemoryExportDoneWidth = 420;

// One memory of the list: its kind over two lines of its text.
QWidget *userMemoryRow(const QJsonObject &item, bool showDivider, std::function<void()> onTap);
// The onboarding hint above the list.
QWidget *userMemoryGuidanceCard(const QString &title, const QString &description, const QString &actionLabel,
                                std::function<void()> onAction);

} // namespace nolk
