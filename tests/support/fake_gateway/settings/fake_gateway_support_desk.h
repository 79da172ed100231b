#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace nolk::test {

class FakeGateway;

// What the update check answers.
enum class FakeUpdateMode { none, optional, forced };

// Parses "none", "optional" or "forced"; false for anything else.
bool parseFakeUpdateMode(const QString &text, FakeUpdateMode &mode);

struct FakeSupportDeskData {
    FakeUpdateMode updateMode = FakeUpdateMode::none;
    QJsonArray feedbacks; // the list's "items", newest first
    QString supportEmail; // support/config's "supportEmail"
    bool refuseFeedback = false; // a submission gets a refusal envelope
};

// The update check and the support desk's feedback list, submission and
// address (the data export is FakeSettingsService's). A submission is added at the top of the
// list; the demo's update mode switches at runtime through
// GET "/demo/app-update?mode=none|optional|forced".
class FakeSupportDesk final {
public:
    static constexpr QStringView kUpdateCheckPath = u"/pellax-management/api/v0/app/version/check";
    static constexpr QStringView kFeedbacksPath = u"/pellax-management/api/v0/support/feedbacks";
    static constexpr QStringView kSupportConfigPath = u"/pellax-management/api/v0/support/config";
    static constexpr QStringView kUpdateSwitchPath = u"/demo/app-update";

    static std::shared_ptr<FakeSupportDesk> install(FakeGateway &gateway, FakeSupportDeskData data = {});

    FakeSupportDeskData &data() { return m_data; }
    // The contents of the feedback sent, in order.
    const QStringList &submitted() const { return m_submitted; }

private:
    FakeSupportDesk() = default;

    FakeSupportDeskData m_data;
    QStringList m_submitted;
};

// Feedback in Chinese and English, with and without replies, the desk's
// address and the update mode the demo starts with.
FakeSupportDeskData fakeSupportDeskDemoData();
// The demo gateway's "--update" option.
void setFakeSupportDeskDemoUpdateMode(FakeUpdateMode mode);

} // namespace nolk::test
