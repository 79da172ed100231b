// Precompiled for the test executables: the UI set plus GoogleTest; never
// project headers. GoogleMock stays out: a few sources use it, and every
// other one would pay for loading it.
#pragma once
#include <gtest/gtest.h>

// Through the include path, as the UI header takes the core one.
#include <nolk_pch_ui.h>
