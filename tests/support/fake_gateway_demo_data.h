#pragma once

namespace nolk::test {

class FakeGateway;

// GET /health, answered in every mode.
void addHealthRoute(FakeGateway &gateway);
// A small seeded data set (a signed-in demo user) for running the app end to end.
void addDemoRoutes(FakeGateway &gateway);

} // namespace nolk::test
