// The pieces every store shares: the plan, the record and the grace period.
#include "publish/GracePeriod.h"
#include "publish/HttpVerify.h"
#include "publish/Publish.h"
#include "publish/PublishPlan.h"
#include "publish/PublishRecord.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

TEST(PublishRecord, ReadsBackWhatItWritesAndRefusesDamage) {
    TPublishRecord record;
    record.Index = 0x0123ABCDu;
    record.Next = 0xFFFFFFFFu;
    record.Release = "20261217T083000Z-0123abcd";
    record.PublishedAt = 1797500000;
    record.Pending = {{"sub\\a name with spaces.lzma", 1797586400}, {"b.lzma", 0}};
    record.Names = "windows-1252";
    const TPublishRecord back = ParsePublishRecord(FormatPublishRecord(record));
    EXPECT_EQ(back.Names, "windows-1252");
    EXPECT_EQ(ParsePublishRecord("korvane-publish 1\npublished 0\n").Names, ""); // UTF-8
    EXPECT_EQ(back.Index, record.Index);
    EXPECT_EQ(back.Next, record.Next);
    EXPECT_EQ(back.Release, record.Release);
    EXPECT_EQ(back.Previous, "");
    ASSERT_EQ(back.Pending.size(), 2u);
    EXPECT_EQ(back.Pending[0].Name, "sub\\a name with spaces.lzma");
    EXPECT_EQ(back.Pending[0].Due, 1797586400);
    EXPECT_TRUE(back.Knows(0xFFFFFFFFu));
    EXPECT_FALSE(back.Knows(0x12345678u));
    for (const char* damaged : {"", "korvane-publish 2\n", "korvane-publish 1\nindex xyz\n",
                                "korvane-publish 1\nremove 5\n", "korvane-publish 1\nother 1\n",
                                "korvane-publish 1\nrelease ../../outside\n",
                                "korvane-publish 1\nprevious 20261217T083000Z-0123ABCD\n",
                                "korvane-publish 1\nnames \n", "korvane-publish 1\nnames a/../b\n"})
        EXPECT_THROW(ParsePublishRecord(damaged), std::runtime_error) << damaged;
    // Too large: refused with a short line that shows no control characters.
    const std::string huge = "korvane-publish 1\n\x1b[2J" + std::string(MaxRecordBytes, 'x');
    try {
        ParsePublishRecord(huge);
        ADD_FAILURE() << "a huge record was read";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_LT(what.size(), 200u);
        EXPECT_EQ(what.find('\x1b'), std::string::npos) << what;
    }
}

TEST(PublishRecord, ReleaseIdsAreOnlyWhatAReleaseIsNamed) {
    EXPECT_TRUE(IsReleaseId("20261217T083000Z-0123abcd"));
    for (const char* bad : {"", "backup", "20261217T083000Z-0123abc", "20261217T083000Z-0123abcg",
                            "../20261217T083000Z-0123ab", "20261217T083000Z-0123abcd\n",
                            "2026121xT083000Z-0123abcd", ".staging-0123abcd"})
        EXPECT_FALSE(IsReleaseId(bad)) << bad;
}

TEST(GracePeriod, DurationsAndWhatIsRemovedWhen) {
    EXPECT_EQ(ParseDuration("0").count(), 0);
    EXPECT_EQ(ParseDuration("90s").count(), 90);
    EXPECT_EQ(ParseDuration("30m").count(), 1800);
    EXPECT_EQ(ParseDuration("24h").count(), 86400);
    EXPECT_EQ(ParseDuration("2d").count(), 172800);
    for (const char* bad : {"", "h", "5", "-1h", "1.5h", "3w", "1hh"})
        EXPECT_THROW(ParseDuration(bad), std::invalid_argument) << bad;

    TPublishPlan plan;
    plan.Gone = {{"gone.lzma", 1, 10}, {"waiting.lzma", 2, 10}};
    plan.New = {{"back.lzma", 3, 10}};
    const std::vector<TPendingRemoval> pending = {
        {"due.lzma", 100}, {"waiting.lzma", 150}, {"back.lzma", 50}};
    const TRemovals r = PlanRemovals(pending, plan, 120, std::chrono::seconds(60));
    // Due ones go now; a name listed again stays; a waiting one keeps its first due time.
    EXPECT_EQ(r.Now, (std::vector<std::string>{"due.lzma"}));
    ASSERT_EQ(r.Later.size(), 2u);
    EXPECT_EQ(r.Later[0].Name, "gone.lzma");
    EXPECT_EQ(r.Later[0].Due, 180);
    EXPECT_EQ(r.Later[1].Name, "waiting.lzma");
    EXPECT_EQ(r.Later[1].Due, 150);
    // A grace period of 0 removes what waits, too.
    const TRemovals now = PlanRemovals(pending, plan, 120, std::chrono::seconds(0));
    EXPECT_EQ(now.Now.size(), 3u);
    EXPECT_TRUE(now.Later.empty());
}

TEST(HttpVerify, ArchiveUrlsAreTheNameWithSlashesPercentEncoded) {
    EXPECT_EQ(ArchiveUrl("https://cdn.example/game/", "sub\\caf\xC3\xA9 x+y%.pak.lzma"),
              "https://cdn.example/game/sub/caf%C3%A9%20x%2By%25.pak.lzma");
    EXPECT_EQ(ArchiveUrl("http://h/", "a-b_c~d.lzma"), "http://h/a-b_c~d.lzma");
    // As a client of a code page asks: its bytes, each folder level on its own (the second
    // byte of U+8868 in windows-932 is '\\', not a folder).
    TDestNames latin(TNameForm::CodePage, TCodePage("windows-1252")),
        japanese(TNameForm::CodePage, TCodePage("windows-932"));
    EXPECT_EQ(ArchiveUrl("http://h/", "sub\\caf\xC3\xA9 x.lzma", latin),
              "http://h/sub/caf%E9%20x.lzma");
    EXPECT_EQ(ArchiveUrl("http://h/", "a\\\xE8\xA1\xA8.lzma", japanese), "http://h/a/%95%5C.lzma");
    EXPECT_EQ(ArchiveUrl("http://h/", "\xE8\xA1\xA8.lzma", latin), std::nullopt);
    // The path DEST holds them at: the same bytes, unencoded.
    EXPECT_EQ(japanese.Path("a\\\xE8\xA1\xA8.lzma"), "a/\x95\x5C.lzma");
    EXPECT_THROW(latin.Path("\xE8\xA1\xA8.lzma"), EPublishRefused);
    TDestNames utf8(TNameForm::CodePage, TCodePage("utf-8")); // no code page to convert to
    EXPECT_FALSE(utf8.InCodePage());
    EXPECT_EQ(utf8.Path("sub\\caf\xC3\xA9.lzma"), "sub/caf\xC3\xA9.lzma");
}

} // namespace
} // namespace korvane::test
