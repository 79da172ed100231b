/*
 * Feeds literal JSON and submit results to the template note code and compares the outcome by
 * equality. Template ids are normalized for requests, notes are read from JSON or built from a
 * submit result, and built notes are merged with those of the detail. Whole notes are compared, so
 * a case also fixes the fields its input leaves out.
 */
#include "app/models/meeting/meeting_template_note.h"

#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(MeetingTemplateNoteTest, TemplateIdsBecomeTheValuesARequestSends)
{
    // Text is trimmed and becomes a number when it holds a whole one: "7.0" gives 7 and "0x1f"
    // gives 31. "7.5" and the overflowing "1e400" stay text, and null gives an empty string.
    const QList<std::pair<QJsonValue, QJsonValue>> cases {
        {7, 7},
        {7.5, 7.5},
        {u" 7 "_s, 7},
        {u"7.0"_s, 7},
        {u"0x1f"_s, 31},
        {u"-3"_s, -3},
        {u"7.5"_s, u"7.5"_s},
        {u"abc"_s, u"abc"_s},
        {u" default "_s, u"default"_s},
        {u"  "_s, QString()},
        {QJsonValue(), QString()},
        {u"1e400"_s, u"1e400"_s},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(normalizeMeetingTemplateIdForRequest(in), out) << in.toVariant().toString().toStdString();
}

TEST(MeetingTemplateNoteTest, NotesReadTheirStatusAndKeepBothFormsOfTheTemplateId)
{
    struct Case {
        QJsonObject json;
        MeetingTemplateNote note;
    };
    // An unreadable note id becomes 0, and a missing template id leaves an empty string as the
    // request value, not null.
    const QList<Case> cases {
        {{{u"noteId"_s, u"42"_s},
          {u"templateId"_s, 7},
          {u"status"_s, u" succeeded "_s},
          {u"templateName"_s, u" 周报 "_s}},
         {42, u"7"_s, 7, u"周报"_s, MeetingTemplateNoteStatus::succeeded, {}, {}}},
        {{{u"noteId"_s, u"abc"_s}, {u"templateId"_s, u" t-1 "_s}, {u"status"_s, u"DONE"_s}},
         {0, u"t-1"_s, u"t-1"_s, {}, MeetingTemplateNoteStatus::pending, {}, {}}},
        {{{u"noteId"_s, 3}, {u"status"_s, u"no_match"_s}, {u"errorMessage"_s, u" 不匹配 "_s}},
         {3, {}, QString(), {}, MeetingTemplateNoteStatus::noMatch, {}, u"不匹配"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MeetingTemplateNote::fromJson(c.json), c.note);
    EXPECT_FALSE(isInFlight(MeetingTemplateNoteStatus::noMatch));
    EXPECT_TRUE(isInFlight(MeetingTemplateNoteStatus::submitting));
}

TEST(MeetingTemplateNoteTest, ASubmittedNoteStandsForTheGenerationUntilTheDetailHasIt)
{
    MeetingTemplateNoteSubmitResult result;
    result.noteId = 9;
    // The result carries no template id, so the requested "12" fills both forms and also replaces
    // the blank name.
    const MeetingTemplateNote optimistic = MeetingTemplateNote::fromSubmitResult(result, u"12"_s, u"  "_s);
    EXPECT_EQ(optimistic, (MeetingTemplateNote {9, u"12"_s, u"12"_s, u"12"_s, MeetingTemplateNoteStatus::pending}));
    result.templateId = u" 13 "_s;
    result.templateIdValue = QJsonValue(13);
    result.status = MeetingTemplateNoteStatus::processing;
    const MeetingTemplateNote answered = MeetingTemplateNote::fromSubmitResult(result, u"12"_s, u" 周报 "_s);
    EXPECT_EQ(answered, (MeetingTemplateNote {9, u"13"_s, 13, u"周报"_s, MeetingTemplateNoteStatus::processing}));

    const MeetingTemplateNote detailNote {1, u"x"_s};
    // Both submitted notes have id 9, so the earlier one is kept, and a submitted note displaces
    // the detail's list.
    EXPECT_EQ(mergeMeetingTemplateNotes({optimistic, answered}, {detailNote}), QList<MeetingTemplateNote> {optimistic});
    EXPECT_EQ(mergeMeetingTemplateNotes({}, {detailNote}), QList<MeetingTemplateNote> {detailNote});
}

} // namespace
} // namespace nolk::test
