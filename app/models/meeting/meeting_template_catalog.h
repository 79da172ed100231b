#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

class S;

// One minutes template the backend offers for a meeting.
struct MeetingTemplateDefinition {
    QString id;
    QString name;
    QString description;
    // Minutes from this template already exist for the meeting.
    bool generated = false;

    static MeetingTemplateDefinition fromJson(const QJsonObject &json);
    // The name, or the id when the name is blank.
    QString displayName() const;
    QString displayDescription() const { return description.trimmed(); }

    friend bool operator==(const MeetingTemplateDefinition &, const MeetingTemplateDefinition &) = default;
};

// The templates of one business type ("recommended": those recommended for the meeting).
struct MeetingTemplateTypeGroup {
    QString type;
    std::optional<QString> label;
    QList<MeetingTemplateDefinition> templates;

    static MeetingTemplateTypeGroup fromJson(const QJsonObject &json);
    // The label when it has text, else the type.
    QString categoryLabel() const;

    friend bool operator==(const MeetingTemplateTypeGroup &, const MeetingTemplateTypeGroup &) = default;
};

// An entry of the chooser's sidebar: "default", "recommended", "__all__" or a group's type.
struct MeetingTemplateCategory {
    static constexpr QStringView kDefault = u"default";
    static constexpr QStringView kRecommended = u"recommended";
    static constexpr QStringView kAll = u"__all__";

    QString id;
    QString label;

    friend bool operator==(const MeetingTemplateCategory &, const MeetingTemplateCategory &) = default;
};

// The templates offered for a meeting, grouped by business type in the
// server's order; groups without a type and templates without an id are
// dropped as they are read.
struct MeetingTemplateCatalog {
    QList<MeetingTemplateTypeGroup> groups;

    static MeetingTemplateCatalog fromJson(const QJsonArray &list);

    bool hasRecommendedTemplates() const { return recommendedGroup() != nullptr; }
    bool isRecommendedTemplate(const QString &id) const;
    // The sidebar's categories after the default one.
    QList<MeetingTemplateCategory> categories(const S &s) const;
    QList<MeetingTemplateDefinition> templatesForCategory(const QString &id) const;

    friend bool operator==(const MeetingTemplateCatalog &, const MeetingTemplateCatalog &) = default;

private:
    // The first "recommended" group with templates.
    const MeetingTemplateTypeGroup *recommendedGroup() const;
};

// Whether a candidate id names the current selection: both as a request
// would send them (12, "12" and "12.0" alike); an empty candidate never does.
bool isSameMeetingTemplateSelection(const QJsonValue &candidate, const QJsonValue &current);

} // namespace nolk
