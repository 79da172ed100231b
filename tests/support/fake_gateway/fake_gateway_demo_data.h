#pragma once

#include <QtCore/QStringList>

#include <functional>

namespace nolk::test {

class FakeGateway;

// Where the demo gateway tells its user what to do (its console).
using DemoConsole = std::function<void(const QString &line)>;

// GET /health, answered in every mode.
void addHealthRoute(FakeGateway &gateway);
// A small seeded data set (a signed-in demo user) for running the app end to
// end. Sign-in links sent while it runs are written to `console`.
void addDemoRoutes(FakeGateway &gateway, DemoConsole console = {});
// How to sign in to the demo, for the console once the gateway listens.
QStringList demoSignInNotes();

} // namespace nolk::test
