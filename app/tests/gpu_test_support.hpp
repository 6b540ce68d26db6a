// The GPU test fixture every GPU test binary shares: one headless context with the validation
// layer on, where a missing device fails the test (never skips it) and every validation message
// seen during a test fails that test.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <string>

#include "gpu/gpu_context.hpp"

namespace ondarine {

inline std::expected<std::shared_ptr<GpuContext>, std::string>& shared_context() {
  static auto context = GpuContext::create_headless({.validation = true});
  return context;
}

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(shared_context().has_value()) << shared_context().error(); }
  void TearDown() override {
    if (!shared_context()) return;
    gpu().wait_idle();
    for (const std::string& message : gpu().take_validation_messages()) ADD_FAILURE() << message;
  }
  static GpuContext& gpu() { return **shared_context(); }
};

}  // namespace ondarine
