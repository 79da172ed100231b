#pragma once

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace nolk::test {

class FakeGateway;
class FakeMeetingService;

// The minutes templates of meetings and the notes written from them: the
// catalogue, a submitted template's note (unseen in the detail for a few
// reads, then generated for a few more, then done), a switch back to the
// default minutes and the edit of a note. The notes go into the details
// that `meetings` answers.
class FakeMeetingTemplateService final {
public:
    static constexpr QStringView kTemplatesPath = u"/pellax-meeting/v2/meeting/templates";
    static constexpr QStringView kTasksPath = u"/pellax-meeting/v2/meeting/template-note/tasks";
    static constexpr QStringView kEditPath = u"/pellax-meeting/v2/meeting/template-note/edit";
    // The first note id a submission gets.
    static constexpr qint64 kFirstNoteId = 900;

    static std::shared_ptr<FakeMeetingTemplateService>
    install(FakeGateway &gateway, const std::shared_ptr<FakeMeetingService> &meetings, QJsonArray catalog = {});

    // The group list the catalogue answers; a template's "generated" is set
    // once a note of it was written for the meeting asked about.
    void setCatalog(QJsonArray catalog) { m_catalog = std::move(catalog); }
    // The catalogue, a submission or an edit answers this refusal instead.
    void setCatalogRefusal(std::optional<QString> message) { m_catalogRefusal = std::move(message); }
    void setSubmitRefusal(std::optional<QString> message) { m_submitRefusal = std::move(message); }
    void setEditRefusal(std::optional<QString> message) { m_editRefusal = std::move(message); }
    // Detail reads before a submitted note is in the detail, then reads while it is generated.
    void setReads(int unseen, int generating)
    {
        m_unseenReads = unseen;
        m_generatingReads = generating;
    }
    // The markdown a template's note ends with; "NO_MATCH" notes end without one.
    void setNoteMarkdown(const QString &templateId, QString markdown) { m_markdown.insert(templateId, markdown); }
    void setNoMatch(const QString &templateId) { m_noMatch.insert(templateId); }
    // The note of a meeting as the detail shows it now; none before a submission or after the default.
    std::optional<QJsonObject> note(const QString &meetingId) const;

    // The detail with this service's note of the meeting; a read advances it.
    QJsonObject applyTo(const QString &meetingId, QJsonObject detail);

private:
    struct Note {
        QJsonObject json;
        int unseen = 0;
        int generating = 0;
        bool noMatch = false;
        QString markdown;
    };
    FakeMeetingTemplateService() = default;
    QJsonArray catalogFor(const QString &meetingId) const;
    QString templateName(const QString &templateId) const;

    QJsonArray m_catalog;
    std::optional<QString> m_catalogRefusal;
    std::optional<QString> m_submitRefusal;
    std::optional<QString> m_editRefusal;
    int m_unseenReads = 1;
    int m_generatingReads = 1;
    QHash<QString, QString> m_markdown;
    QSet<QString> m_noMatch;
    qint64 m_nextNoteId = kFirstNoteId;
    // Per meeting: its note, or none after a switch to the default minutes.
    QHash<QString, std::optional<Note>> m_notes;
    QHash<QString, QSet<QString>> m_generated;
    // Per meeting, the saved markdown of each edited note.
    QHash<QString, QHash<qint64, QString>> m_edits;
};

// The demo's template catalogue: recommended templates, two business types.
QJsonArray fakeDemoMeetingTemplateCatalog();
// The catalogue and the notes of the demo meetings.
void addMeetingTemplateDemoRoutes(FakeGateway &gateway, const std::shared_ptr<FakeMeetingService> &meetings);

} // namespace nolk::test
