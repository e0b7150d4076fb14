/*
 * Tests `verify` on a two-file project. Each case damages an archive or the originals after a good
 * build, and the report must give one line per problem, exit 1 and leave stderr empty. Matches
 * lets expected lines leave CRC-32 values open.
 */
#include "CliTestUtil.h"

#include <sys/stat.h>

namespace korvane::cli::test {
namespace {

struct VerifyCase {
    const char* Name;
    std::function<void(const TempDir& in, const TempDir& proj)> Damage;
    std::string Out; // expected report, '*' stands for a CRC-32 text
};

// Compares a report with a pattern whose '*' matches eight hexadecimal digits.
bool Matches(const std::string& text, const std::string& pattern) {
    // t walks the text alongside the pattern. Each '*' consumes exactly eight hex digits of either
    // case, and the final check rejects trailing text.
    size_t t = 0;
    for (char p : pattern) {
        if (p == '*') {
            if (t + 8 > text.size() ||
                !std::all_of(text.begin() + t, text.begin() + t + 8, ::isxdigit))
                return false;
            t += 8;
        } else if (t >= text.size() || text[t++] != p) {
            return false;
        }
    }
    return t == text.size();
}

void Patch(const std::string& path, size_t offset, char value) {
    std::string bytes = ReadFile(path);
    bytes[offset] = value;
    WriteFile(path, bytes);
}

TEST(CliVerify, ReportsOneLinePerProblem) {
    const std::vector<VerifyCase> cases = {
        {"archive missing", [](auto&, auto& proj) { fs::remove(proj / "sub\\b.dat.lzma"); },
         "sub\\b.dat: archive sub\\b.dat.lzma is missing\n"},
        {"header's size field", [](auto&, auto& proj) { Patch(proj / "a.dat.lzma", 5, 0x01); },
         "a.dat: archive CRC-32 is *, the list says *\n"
         "a.dat: archive header gives size 4865, the list says 5000\n"
         "a.dat: archive data is corrupt\n"},
        {"stream cut short",
         [](auto&, auto& proj) {
             const std::string path = proj / "a.dat.lzma";
             // Keeps the first half of the archive, cutting the stream mid-way.
             fs::resize_file(path, fs::file_size(path) / 2);
         },
         "a.dat: archive CRC-32 is *, the list says *\n"
         "a.dat: archive is truncated\n"},
        {"archive is a FIFO (must not hang)",
         [](auto&, auto& proj) {
             fs::remove(proj / "a.dat.lzma");
             // Opening a FIFO for reading blocks until a writer appears, so verify must detect it
             // and not read it.
             ASSERT_EQ(::mkfifo((proj / "a.dat.lzma").c_str(), 0600), 0);
         },
         "a.dat: archive a.dat.lzma cannot be read\n"},
        {"original changed, missing and new",
         [](auto& in, auto&) {
             // a.dat keeps its size but changes content, sub\\b.dat disappears, and an unlisted
             // file appears.
             WriteFile(in / "a.dat", std::string(5000, 'y'));
             fs::remove(in / "sub\\b.dat");
             WriteFile(in / "extra\\new.dat", "n");
         },
         "a.dat: original has CRC-32 *, the list says *\n"
         "sub\\b.dat: original is missing\n"
         "extra\\new.dat: not in the list\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir in, proj;
        MakeTree(in, {{"a.dat", SampleBytes(5000, 4)}, {"sub\\b.dat", SampleBytes(3000, 5)}});
        ASSERT_EQ(Cli({"new", in.Path(), proj.Path()}).Status, 0);
        c.Damage(in, proj);
        // --input makes verify also compare the originals with the list, and two jobs run the
        // checks.
        const auto r = Cli({"verify", proj.Path(), "--input", in.Path(), "--jobs", "2"});
        EXPECT_EQ(r.Status, 1);
        EXPECT_TRUE(Matches(r.Out, c.Out)) << r.Out;
        EXPECT_EQ(r.Err, "");
    }
}

} // namespace
} // namespace korvane::cli::test
