#pragma once

// What the meeting service takes from the minutes template chooser, which is
// not built yet: the template catalogue. It stands in for the type of the
// same name and keeps only what the service reads.

#include <QtCore/QJsonArray>
#include <QtCore/QString>

namespace nolk::seam {

// MeetingTemplateCatalog: the template-type list as the server sent it.
struct MeetingTemplateCatalog {
    QJsonArray types;

    static MeetingTemplateCatalog fromJson(const QJsonArray &list) { return MeetingTemplateCatalog {list}; }
    friend bool operator==(const MeetingTemplateCatalog &, const MeetingTemplateCatalog &) = default;
};

} // namespace nolk::seam
