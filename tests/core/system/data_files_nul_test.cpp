// export_data_to_file and read_data_from_file as the page reaches them,
// through the dispatcher: a NUL in the path is refused and touches no file.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/core/ai/dispatch_call.hpp"
#include "tests/core/system/test_support.hpp"

namespace {

using core::Json;
using tests::dispatch_and_wait;
using tessaron_test::TempDir;

TEST(DataFilesThroughDispatcher, ANulInThePathIsRefusedAndNoFileIsTouched) {
    TempDir dir;
    const std::string before_nul = dir / "servers.json";
    const std::string with_nul = before_nul + std::string("\0.txt", 5);

    auto outcome = dispatch_and_wait("export_data_to_file", Json{{"path", with_nul}, {"data", "[]"}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text.rfind("invalid args `path` for command `export_data_to_file`: invalid value: string ", 0), 0u)
        << outcome.text;
    EXPECT_FALSE(std::filesystem::exists(before_nul)) << "the text before the NUL was written";

    tessaron_test::write_file(before_nul, "secret");
    outcome = dispatch_and_wait("read_data_from_file", Json{{"path", with_nul}});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text.find("secret"), std::string::npos);
    EXPECT_EQ(outcome.text.rfind("invalid args `path` for command `read_data_from_file`: ", 0), 0u) << outcome.text;

    // Without the NUL both work as before.
    outcome = dispatch_and_wait("read_data_from_file", Json{{"path", before_nul}});
    ASSERT_TRUE(outcome.ok) << outcome.text;
    EXPECT_EQ(outcome.text, "\"secret\"");
}

}  // namespace
