#include "CliTestUtil.h"

#include "model/ProgramVersion.h"

namespace korvane::cli::test {
namespace {

// --version needs no command and ends the run at once, whatever follows.
TEST(CliVersion, PrintsNameAndVersionWithoutACommand) {
    const std::string line = "korvane-cli " + std::string(ProgramVersion()) + "\n";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"--version", "list", "/no/such/folder"}}) {
        const auto r = Cli(args);
        EXPECT_EQ(r.Status, 0) << args.size();
        EXPECT_EQ(r.Out, line);
        EXPECT_EQ(r.Err, "");
    }
    EXPECT_NE(Cli({"--help"}).Out.find("--version"), std::string::npos);
}

} // namespace
} // namespace korvane::cli::test
