// Publishing to a real S3 API server: what boto3 finds in the bucket, what is sent again,
// stops at every step, a polling client, cut connections.
#include "KillAtStep.h"
#include "S3Server.h"

#include "cli/CliMain.h"
#include "publish/Digest.h"
#include "publish/PublishRecord.h"
#include "publish/S3Client.h"
#include "publish/S3Publish.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <thread>

namespace korvane::test {
namespace {

struct TCliResult {
    int Status;
    std::string Out, Err;
};

TCliResult RunCliIn(std::vector<std::string> args) {
    args.insert(args.begin(), "korvane-cli");
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = cli::RunCli(static_cast<int>(argv.size()), argv.data(), out, err, false);
    return {status, out.str(), err.str()};
}

int Cli(std::vector<std::string> args) {
    const auto result = RunCliIn(std::move(args));
    if (result.Status != 0)
        ADD_FAILURE() << result.Out << result.Err;
    return result.Status;
}

uint64_t Sent(const TS3PublishReport& report, TS3Request kind) {
    return report.Requests[size_t(kind)];
}

// A project whose names S3 and curl treat differently; MakeVersion(2) changes one archive,
// adds one and drops one.
class TS3PublishFixture : public ::testing::Test {
protected:
    void SetUp() override {
        KORVANE_REQUIRE_S3();
        Server.emplace();
    }

    void MakeVersion(int version) {
        std::filesystem::remove_all(Input.Path());
        std::filesystem::create_directories(Input.Path());
        WriteFile(Input / "plain.dat", SampleBytes(120000, 1));
        WriteFile(Input / "with space\\a b.dat", SampleBytes(90000, 2));
        WriteFile(Input / "plus+tilde~.dat", SampleBytes(70000, 3));
        WriteFile(Input / "caf\xC3\xA9\\\xC3\x9C"
                          "ber \xC3\x9F.dat",
                  SampleBytes(50000, 4));
        WriteFile(Input / "a\\b\\c\\d\\e\\f\\deep.dat", SampleBytes(30000, 5));
        WriteFile(Input / "changes.dat", SampleBytes(80000, version == 1 ? 6 : 60));
        WriteFile(Input / (version == 1 ? "dropped.dat" : "added.dat"), SampleBytes(40000, 7));
        ASSERT_EQ(Cli({"new", Input.Path(), Project.Path(), "--force", "--codepage", "utf-8",
                       "--jobs", "2"}),
                  0);
    }

    TS3PublishOptions Options(const std::string& prefix = "live/") {
        TS3PublishOptions options;
        options.Common.Project = Project.Path();
        options.Common.CodePage = TCodePage("utf-8");
        options.Common.Jobs = 4;
        options.Location = {Bucket, prefix};
        options.Settings.Endpoint = Server->Endpoint();
        options.Settings.Credentials = S3CredentialsFromEnvironment();
        options.ListPageSize = 1; // every page after the first needs a continuation token
        return options;
    }

    // The bucket holds exactly the project's archives (by MD5) and its index, plus extra keys.
    void ExpectBucketIsProject(const std::string& prefix, std::set<std::string> extra = {}) {
        const auto seen = Server->Dump(prefix);
        std::set<std::string> expected = std::move(extra);
        expected.insert(prefix + ".korvane-publish");
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Project.Path())) {
            const std::string name =
                std::filesystem::relative(entry.path(), Project.Path()).string();
            if (!entry.is_regular_file() || name.starts_with("."))
                continue;
            expected.insert(prefix + name);
            ASSERT_TRUE(seen.contains(prefix + name)) << name;
            EXPECT_EQ(seen[prefix + name]["md5"], DigestFile(entry.path().string())->Md5Hex)
                << name;
        }
        std::set<std::string> keys;
        for (const auto& [key, value] : seen.items())
            keys.insert(key);
        EXPECT_EQ(keys, expected);
    }

    std::optional<TS3Server> Server;
    TempDir Input, Project;
};

TEST_F(TS3PublishFixture, PublishesOnlyWhatChangedAndRemovesAfterTheGrace) {
    MakeVersion(1);
    auto options = Options();
    options.CacheControl = "max-age=300";
    options.Common.DryRun = true;
    const auto dry = PublishToS3(options);
    EXPECT_EQ(dry.Common.CopiedFiles, 7);
    EXPECT_EQ(Sent(dry, TS3Request::Put), 0u);
    EXPECT_TRUE(Server->Dump("live/").empty());

    // Through a proxy that cuts the first two uploads in the middle.
    TCutProxy proxy(Server->Port(), 2, 30000);
    options.Common.DryRun = false;
    options.Settings.Endpoint = proxy.Endpoint();
    const auto first = PublishToS3(options);
    EXPECT_EQ(first.Common.Plan.New.size(), 7u);
    EXPECT_EQ(first.Retries, 2u);
    ExpectBucketIsProject("live/");
    const auto seen = Server->Dump("live/");
    EXPECT_EQ(seen["live/patchlist.xml"]["cache_control"], "no-cache");
    EXPECT_EQ(seen["live/plain.dat.lzma"]["cache_control"], "max-age=300");
    EXPECT_EQ(seen["live/caf\xC3\xA9/\xC3\x9C"
                   "ber \xC3\x9F.dat.lzma"]["crc32"]
                  .get<std::string>()
                  .size(),
              8u);

    // Nothing changed: the listing and the record (removals come due with time) are all
    // that is sent; no archive costs a request.
    const auto again = PublishToS3(options);
    EXPECT_TRUE(again.Common.AlreadyLive);
    for (auto kind : {TS3Request::Put, TS3Request::Head, TS3Request::Delete, TS3Request::Multipart})
        EXPECT_EQ(Sent(again, kind), 0u) << int(kind);
    EXPECT_EQ(Sent(again, TS3Request::Get), 1u);
    EXPECT_GE(Sent(again, TS3Request::List), 9u); // pages of one

    MakeVersion(2);
    const auto second = PublishToS3(options);
    EXPECT_EQ(second.Common.Plan.New.size(), 1u);
    EXPECT_EQ(second.Common.Plan.Changed.size(), 1u);
    EXPECT_EQ(second.Common.Plan.Gone.size(), 1u);
    EXPECT_EQ(second.Common.CopiedFiles, 2);
    EXPECT_EQ(Sent(second, TS3Request::Put), 5u); // two archives, index, record twice
    ASSERT_EQ(second.Common.Pending.size(), 1u);
    EXPECT_EQ(second.Common.Pending[0].Name, "dropped.dat.lzma");
    ExpectBucketIsProject("live/", {"live/dropped.dat.lzma"});

    // Another patch set below this prefix is none of this publish's business.
    TS3Client other(options.Settings, Bucket);
    other.PutBytes("live/eu/other.dat.lzma", "x", {});
    other.PutBytes("live/eu/patchlist.xml", "<list/>", {});
    options.Common.Grace = std::chrono::seconds(0);
    const auto third = PublishToS3(options);
    EXPECT_EQ(third.Common.Removed, std::vector<std::string>{"dropped.dat.lzma"});
    EXPECT_EQ(third.Common.CopiedFiles, 0);
    ExpectBucketIsProject("live/", {"live/eu/other.dat.lzma", "live/eu/patchlist.xml"});
    // ...and costs a publish of the unchanged project no request beyond the listing and the
    // record.
    const auto fourth = PublishToS3(options);
    EXPECT_TRUE(fourth.Common.AlreadyLive);
    EXPECT_EQ(Sent(fourth, TS3Request::Get), 1u);
    EXPECT_EQ(Sent(fourth, TS3Request::Put), 0u);
}

TEST_F(TS3PublishFixture, AnIndexKorvaneDidNotPublishIsRefusedUnlessForced) {
    MakeVersion(1);
    auto options = Options();
    PublishToS3(options);
    TS3Client(options.Settings, Bucket).PutBytes("live/patchlist.xml", "<patchlist/>", {});
    MakeVersion(2);
    EXPECT_THROW(PublishToS3(options), EPublishRefused);
    options.Common.Force = true;
    PublishToS3(options);
    ExpectBucketIsProject("live/", {"live/dropped.dat.lzma"});
}

// The record is what the bucket says: a name in it that leads elsewhere is never deleted, a
// huge one is refused before it is read.
TEST_F(TS3PublishFixture, HostileRecordNamesDeleteNothingOutsideThePrefix) {
    MakeVersion(1);
    auto options = Options();
    options.Common.Grace = std::chrono::seconds(0);
    PublishToS3(options);
    TS3Client client(options.Settings, Bucket);
    client.PutBytes("other/x.lzma", "sentinel", {});
    const std::string record = *client.Get("live/.korvane-publish");
    client.PutBytes("live/.korvane-publish",
                    record + "remove 0 ../other/x.lzma\nremove 0 /other/x.lzma\n", {});
    MakeVersion(2);
    PublishToS3(options);
    EXPECT_EQ(client.Get("other/x.lzma").value_or(""), "sentinel");
    ExpectBucketIsProject("live/");

    client.PutBytes("live/.korvane-publish", std::string(MaxRecordBytes + 1, 'x'), {});
    MakeVersion(1);
    EXPECT_THROW(PublishToS3(options), EPublishRefused);
}

// A run killed at each step; the next one completes it without sending an archive twice.
TEST_F(TS3PublishFixture, AKilledPublishResumesWithoutUploadingTwice) {
    const std::vector<std::pair<TPublishStep, int64_t>> steps = {
        {TPublishStep::Verified, 2}, {TPublishStep::Copied, 1},   {TPublishStep::Staged, 1},
        {TPublishStep::Switched, 0}, {TPublishStep::Recorded, 0}, {TPublishStep::Cleaned, 0}};
    for (const auto& [step, left] : steps) {
        SCOPED_TRACE(StepName(step));
        const std::string prefix = std::string("kill-") + StepName(step) + "/";
        MakeVersion(1);
        auto options = Options(prefix);
        options.Common.Grace = std::chrono::seconds(0);
        PublishToS3(options);
        MakeVersion(2);
        ASSERT_EQ(
            KillAtStep(step, [&](const TPublishHooks& hooks) { PublishToS3(options, hooks); }), 9);
        const auto resumed = PublishToS3(options);
        EXPECT_EQ(resumed.Common.CopiedFiles, left);
        ExpectBucketIsProject(prefix);
    }
}

// The burst is the switch: a stop that comes once it has begun does not cut it between the
// changed archives and their index, and the run says it went live.
TEST_F(TS3PublishFixture, AStopDuringTheBurstDoesNotCutIt) {
    MakeVersion(1);
    auto options = Options();
    options.Common.Jobs = 1; // the archives of the burst one after the other
    PublishToS3(options);
    MakeVersion(2);
    WriteFile(Input / "plain.dat", SampleBytes(120000, 8)); // a second changed archive
    ASSERT_EQ(Cli({"new", Input.Path(), Project.Path(), "--force", "--codepage", "utf-8"}), 0);
    // Stop from the first archive of the burst on.
    bool staged = false, stop = false;
    TPublishHooks hooks;
    hooks.AtStep = [&](TPublishStep step) { staged = step == TPublishStep::Staged; };
    hooks.ArchiveDone = [&] { stop = stop || staged; };
    hooks.Stop = [&] { return stop; };
    const auto report = PublishToS3(options, hooks);
    EXPECT_TRUE(stop);
    EXPECT_FALSE(report.Common.Stopped);
    EXPECT_EQ(report.Common.Plan.Changed.size(), 2u);
    ExpectBucketIsProject("live/", {"live/dropped.dat.lzma"});
}

// The command line end to end, and verify reading the bucket over HTTP as a client does.
TEST_F(TS3PublishFixture, TheCommandPublishesAndVerifyReadsTheBucket) {
    MakeVersion(1);
    const std::string dest = "s3://" + Bucket + "/cli"; // the JSON adds the '/'
    auto result = RunCliIn({"publish", Project.Path(), dest, "--endpoint", Server->Endpoint(),
                            "--codepage", "utf-8", "--json", "-j", "3"});
    ASSERT_EQ(result.Status, 0) << result.Out << result.Err;
    const auto json = nlohmann::json::parse(result.Out);
    EXPECT_EQ(json["copied"]["files"], 7);
    EXPECT_EQ(json["uploaded"].size(), 7u);
    EXPECT_EQ(json["dest"], dest + "/");
    EXPECT_EQ(json["archives"]["new"].size(), 7u);
    EXPECT_EQ(json["archives"]["changed"].size(), 0u);
    EXPECT_EQ(json["requests"]["put"],
              10); // seven archives, the index, the record before and after
    ExpectBucketIsProject("cli/");

    result = RunCliIn({"verify", Server->HttpUrl("cli/"), "--codepage", "utf-8"});
    EXPECT_EQ(result.Status, 0) << result.Out << result.Err;
    TS3Client(Options().Settings, Bucket).PutBytes("cli/plain.dat.lzma", "not an archive", {});
    result = RunCliIn({"verify", Server->HttpUrl("cli/"), "--codepage", "utf-8"});
    EXPECT_EQ(result.Status, 1);
    EXPECT_NE(result.Out.find("plain.dat"), std::string::npos) << result.Out;

    // Keys only from the environment; a bucket name that would change the address is refused.
    for (const auto& [bad, why] : std::vector<std::pair<std::string, std::string>>{
             {"s3://evil.example@x/p/", "bucket name"}, {"s3://Games/p/", "bucket name"}}) {
        result = RunCliIn({"publish", Project.Path(), bad});
        EXPECT_EQ(result.Status, 2);
        EXPECT_NE(result.Err.find(why), std::string::npos) << result.Err;
    }
    ::unsetenv("AWS_SECRET_ACCESS_KEY");
    result = RunCliIn({"publish", Project.Path(), dest, "--endpoint", Server->Endpoint()});
    EXPECT_EQ(result.Status, 2);
    EXPECT_NE(result.Err.find("AWS_SECRET_ACCESS_KEY is not set"), std::string::npos) << result.Err;
}

int PollsDone(const std::string& countFile) {
    try {
        return std::stoi(ReadFile(countFile));
    } catch (...) {
        return 0;
    }
}

TEST_F(TS3PublishFixture, APollingClientNeverMeetsAMissingArchiveOrABrokenIndex) {
    MakeVersion(1);
    auto options = Options();
    options.ListPageSize = 1000;
    PublishToS3(options);
    MakeVersion(2);
    TempDir scratch;
    TChild client({"/usr/bin/python3", TestScript("s3_poll.py"), Server->HttpUrl("live/"),
                   scratch / "stop", scratch / "count"},
                  true);
    auto pollTwice = [&] {
        const int start = PollsDone(scratch / "count");
        for (int i = 0; i < 600 && PollsDone(scratch / "count") < start + 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    pollTwice();
    TPublishHooks hooks;
    hooks.AtStep = [&](TPublishStep) { pollTwice(); };
    const auto report = PublishToS3(options, hooks);
    EXPECT_EQ(report.Common.Plan.Changed.size(), 1u);
    pollTwice();
    WriteFile(scratch / "stop", "");
    const std::string log = client.ReadAll();
    EXPECT_EQ(client.Wait(), 0) << log;
    EXPECT_NE(log.find(" problems=0"), std::string::npos) << log;
    EXPECT_GE(PollsDone(scratch / "count"), 14);
}

} // namespace
} // namespace korvane::test
