#pragma once

#include "runtime/channels/method_channel.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace nolk::test {

// The host or plug-in side of one channel: records every call and answers
// with the test's function (not implemented when it has none).
class FakeHostChannel final {
public:
    using Answer = std::function<MethodResult(const MethodCall &call)>;

    FakeHostChannel(const QString &name, Answer answer);
    ~FakeHostChannel();

    const std::vector<MethodCall> &calls() const { return *m_calls; }
    QStringList methods() const;
    void setAnswer(Answer answer) { *m_answer = std::move(answer); }

private:
    MethodChannel m_channel;
    std::shared_ptr<std::vector<MethodCall>> m_calls = std::make_shared<std::vector<MethodCall>>();
    std::shared_ptr<Answer> m_answer;
};

// The calls of the host's analytics channel as "method" or "method:detail",
// the detail being the env of "initialize", the user of "login" or the event of "track".
QStringList analyticsCalls(const FakeHostChannel &host);

} // namespace nolk::test
