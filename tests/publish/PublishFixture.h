// A project in versions and a destination folder, for the publish tests.
#pragma once

#include "cli/CliTestUtil.h"
#include "common/TestFiles.h"
#include "model/PatchList.h"
#include "publish/Publish.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace korvane::test {

namespace fs = std::filesystem;
using korvane::cli::test::Cli;

// Version 1: four files. Each later version changes changed.dat; from version 2 on, gone.dat
// is gone and new.dat is there; same.dat and sub\same.dat never change.
struct TPublishFixture {
    TempDir Input, Project, Dest;
    std::string CodePage = "windows-1252";
    std::string DestDir = Dest.Path(); // where DEST is, as a local folder

    TPublishFixture() { MakeVersion(1); }

    void MakeVersion(int version) {
        WriteFile(Input / "same.dat", SampleBytes(40000, 1));
        WriteFile(Input / "sub\\same.dat", SampleBytes(30000, 2));
        WriteFile(Input / "changed.dat", SampleBytes(20000 + version, 10 + version));
        if (version == 1)
            WriteFile(Input / "gone.dat", SampleBytes(10000, 3));
        else {
            fs::remove(Input / "gone.dat");
            WriteFile(Input / "new.dat", SampleBytes(5000, 4));
        }
        const auto r = Cli({FileExists(Project / "patchlist.xml") ? "sync" : "new",
                            FileExists(Project / "patchlist.xml") ? Project.Path() : Input.Path(),
                            FileExists(Project / "patchlist.xml") ? Input.Path() : Project.Path(),
                            "-q", "--jobs", "2"});
        ASSERT_EQ(r.Status, 0) << r.Err;
    }

    static bool FileExists(const std::string& path) { return fs::exists(path); }

    TPublishOptions Options() const {
        TPublishOptions options;
        options.Project = Project.Path();
        options.Dest = Dest.Path();
        options.CodePage = TCodePage(CodePage);
        options.Jobs = 2;
        return options;
    }
    TPublishReport Publish() const { return PublishToFolder(Options()); }

    // The folder clients read: current/ in the releases layout, DEST itself in place.
    std::string LiveDir() const {
        return fs::exists(DestDir + "current") ? DestDir + "current/" : DestDir;
    }
    std::string LiveIndex() const {
        const std::string path = LiveDir() + "patchlist.xml";
        return fs::exists(path) ? ReadFile(path) : "";
    }
    std::string ProjectIndex() const { return ReadFile(Project / "patchlist.xml"); }

    // What a client would find wrong with the live patch set: every archive the live index
    // lists must be there with its CRC-32 (zlib's) and decode to the listed original.
    std::string LiveProblems() const {
        const std::string dir = LiveDir();
        auto entries = NewItemMap<TPatchItem>();
        LoadPatchList(dir, *entries, TCodePage(CodePage));
        std::string problems;
        entries->ForEach([&](const std::string&, const TPatchItem& item) {
            std::string path = dir + item.FileName;
            for (char& c : path)
                if (c == '\\')
                    c = '/';
            if (!fs::exists(path)) {
                problems += item.FileName + " missing; ";
                return;
            }
            const std::string archive = ReadFile(path);
            if (ZlibCrc(archive) != item.Checksum)
                problems += item.FileName + " has other bytes; ";
            const auto original = DecodeArchive(archive);
            if (!original || ZlibCrc(*original) != item.Original().Checksum)
                problems += item.FileName + " decodes to another file; ";
        });
        return problems;
    }
};

} // namespace korvane::test
