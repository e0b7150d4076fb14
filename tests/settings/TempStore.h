/*
 * Gtest fixture that points the registry store at a new temporary folder in SetUp and releases the
 * shared patcher options in TearDown, so no test sees another's values; its helpers check, read or
 * replace the store file through RegistryFilePath.
 */
#pragma once

#include "dialogs/settings/PatcherOptions.h"
#include "dialogs/settings/Registry.h"

#include "common/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace korvane::testing {

// Points the store at a fresh temporary folder for one test.
class TempStore : public ::testing::Test {
protected:
    void SetUp() override { SetRegistryFolder(FFolder); }
    void TearDown() override { ReleasePatcherOptions(); }

    bool StoreExists() const { return std::filesystem::exists(RegistryFilePath()); }

    std::string StoreText() const { return test::ReadFile(RegistryFilePath()); }

    void WriteStoreText(const std::string& text) const {
        test::WriteFile(RegistryFilePath(), text);
    }

    test::TempDir FDir;
    // Members start in declaration order, so FDir already exists when its path is copied here.
    const std::string FFolder = FDir.Path();
};

inline const std::string kKey = "Software\\Orrindale\\Korvane\\";

} // namespace korvane::testing
