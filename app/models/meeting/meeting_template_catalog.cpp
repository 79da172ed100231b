/*
 * Reads the backend's list of minutes templates into groups and answers the template chooser's
 * questions about them. Each JSON entry becomes a group, which reads its own templates in turn.
 * The ids that categories() gives out are the ones templatesForCategory() takes back, so a change
 * to one of them has to be matched in the other. The recommended group is kept apart in both: it
 * has its own category and is not added to the one for all templates.
 */
#include "app/models/meeting/meeting_template_catalog.h"

#include "app/common/text/json_text_form.h"
#include "app/generated/l10n/l10n.h"
#include "app/models/meeting/meeting_detail_json.h"
#include "app/models/meeting/meeting_template_note.h"

using namespace Qt::StringLiterals;

namespace nolk {

namespace json = meeting_detail_json;

MeetingTemplateDefinition MeetingTemplateDefinition::fromJson(const QJsonObject &json)
{
    return {json::string(json.value(u"id"_s)), json::string(json.value(u"name"_s)),
            json::string(json.value(u"description"_s)), json::boolean(json.value(u"generated"_s))};
}

QString MeetingTemplateDefinition::displayName() const
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? id : trimmed;
}

MeetingTemplateTypeGroup MeetingTemplateTypeGroup::fromJson(const QJsonObject &json)
{
    MeetingTemplateTypeGroup group;
    group.type = json::string(json.value(u"templateBussinessType"_s));
    group.label = json::optionalString(json.value(u"templateBussinessTypeDesc"_s));
    // Older answers name the category by its template type.
    if (group.type.isEmpty()) {
        // Type and label fall back separately: a description that came without a business type is
        // kept, and the older name is used only when there was none.
        group.type = json::string(json.value(u"templateType"_s));
        if (!group.label)
            group.label = json::optionalString(json.value(u"templateName"_s));
    }
    for (const QJsonValue &item : json::list(json.value(u"templates"_s))) {
        MeetingTemplateDefinition definition = MeetingTemplateDefinition::fromJson(json::map(item));
        if (!definition.id.isEmpty())
            group.templates.append(std::move(definition));
    }
    return group;
}

QString MeetingTemplateTypeGroup::categoryLabel() const
{
    if (label && !label->trimmed().isEmpty())
        return label->trimmed();
    return type;
}

MeetingTemplateCatalog MeetingTemplateCatalog::fromJson(const QJsonArray &list)
{
    MeetingTemplateCatalog catalog;
    for (const QJsonValue &item : list) {
        MeetingTemplateTypeGroup group = MeetingTemplateTypeGroup::fromJson(json::map(item));
        if (!group.type.isEmpty())
            catalog.groups.append(std::move(group));
    }
    return catalog;
}

const MeetingTemplateTypeGroup *MeetingTemplateCatalog::recommendedGroup() const
{
    // A recommended group without templates is passed over, so callers see it just as if there
    // were no such group, and a later one that has templates is still found. The pointer leads
    // into `groups` and holds only while that list is unchanged.
    for (const MeetingTemplateTypeGroup &group : groups)
        if (group.type == MeetingTemplateCategory::kRecommended && !group.templates.isEmpty())
            return &group;
    return nullptr;
}

bool MeetingTemplateCatalog::isRecommendedTemplate(const QString &id) const
{
    const MeetingTemplateTypeGroup *recommended = recommendedGroup();
    if (!recommended)
        return false;
    for (const MeetingTemplateDefinition &definition : recommended->templates)
        if (definition.id == id)
            return true;
    return false;
}

QList<MeetingTemplateCategory> MeetingTemplateCatalog::categories(const S &s) const
{
    QList<MeetingTemplateCategory> out;
    if (const MeetingTemplateTypeGroup *recommended = recommendedGroup()) {
        // categoryLabel() is not used here because it would fall back to the raw type
        // "recommended"; a blank label gives the localized text instead.
        const QString label = recommended->label.value_or(QString()).trimmed();
        out.append({MeetingTemplateCategory::kRecommended.toString(),
                    label.isEmpty() ? s.meetingTemplateRecommended() : label});
    }
    out.append({MeetingTemplateCategory::kAll.toString(), s.meetingTemplateCategoryAll()});
    // Unlike the recommended group, these get an entry even when they hold no templates.
    for (const MeetingTemplateTypeGroup &group : groups)
        if (group.type != MeetingTemplateCategory::kRecommended)
            out.append({group.type, group.categoryLabel()});
    return out;
}

QList<MeetingTemplateDefinition> MeetingTemplateCatalog::templatesForCategory(const QString &id) const
{
    // Goes through recommendedGroup() and not the plain search below, which would stop at the
    // first group of that type even if it were empty.
    if (id == MeetingTemplateCategory::kRecommended) {
        const MeetingTemplateTypeGroup *recommended = recommendedGroup();
        return recommended ? recommended->templates : QList<MeetingTemplateDefinition>();
    }
    QList<MeetingTemplateDefinition> out;
    if (id == MeetingTemplateCategory::kAll) {
        // Templates are joined in the order of the groups and not compared, so one that is listed
        // under two types appears twice.
        for (const MeetingTemplateTypeGroup &group : groups)
            if (group.type != MeetingTemplateCategory::kRecommended)
                out.append(group.templates);
        return out;
    }
    for (const MeetingTemplateTypeGroup &group : groups)
        if (group.type == id)
            return group.templates;
    // Reached when no group bears the id, so an unknown category gives an empty list and not an
    // error.
    return out;
}

bool isSameMeetingTemplateSelection(const QJsonValue &candidate, const QJsonValue &current)
{
    // Normalizing may give a number or a text, so both sides are turned into text before they are
    // compared.
    const QString left = jsonTextOrEmpty(normalizeMeetingTemplateIdForRequest(candidate));
    // Without this exit a blank candidate would equal a blank selection. "default" is not blank
    // and does match a current "default".
    if (left.isEmpty())
        return false;
    return left == jsonTextOrEmpty(normalizeMeetingTemplateIdForRequest(current));
}

} // namespace nolk
