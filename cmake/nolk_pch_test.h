// Precompiled for the test executables: the UI set plus GoogleTest and
// GoogleMock; never project headers.
#pragma once
#include "nolk_pch_ui.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
