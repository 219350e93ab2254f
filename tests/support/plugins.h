// Loading the built deliverables in tests: they sit in plugins/ of the
// build folder, where the tests run.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "modhost/instance.h"
#include "modhost/plugin.h"

namespace testing_support {

inline std::unique_ptr<modhost::Plugin> LoadDeliverable(const std::string& name) {
    std::string error;
    auto plugin = modhost::Plugin::Load(modhost::DeliverablePath(SE_PLUGIN_DIR, name), &error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

inline std::unique_ptr<modhost::Instance> MakeInstance(const modhost::Plugin& plugin,
                                                       modhost::InstanceOptions options = {}) {
    std::string error;
    auto instance = modhost::Instance::Create(plugin, options, &error);
    EXPECT_TRUE(instance) << error;
    return instance;
}

}  // namespace testing_support
