#pragma once

#include "dialogs/settings/PatcherOptions.h"
#include "dialogs/settings/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace korvane::testing {

// Points the store at a fresh temporary folder for one test.
class TempStore : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvane-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FFolder = pattern;
        SetRegistryFolder(FFolder);
    }
    void TearDown() override {
        ReleasePatcherOptions();
        std::error_code ec;
        std::filesystem::remove_all(FFolder, ec);
    }

    bool StoreExists() const { return std::filesystem::exists(RegistryFilePath()); }

    std::string StoreText() const {
        std::ifstream in(RegistryFilePath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    void WriteStoreText(const std::string& text) const {
        std::ofstream(RegistryFilePath(), std::ios::binary) << text;
    }

    std::string FFolder;
};

inline const std::string kKey = "Software\\Orrindale\\Korvane\\";

} // namespace korvane::testing
