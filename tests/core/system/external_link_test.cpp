/*
 * Checks which addresses may be opened and that opening one starts the registered browser without
 * waiting for it. The suite builds a small desktop in a temporary folder and points the XDG
 * variables at it, so GIO finds a shell script as the handler for http and https. The script
 * writes its arguments to a log, and the tests read that log to learn what was launched. The log
 * and folder are shared by the whole suite, so test order matters.
 */
#include "core/system/external_link.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/core/system/test_support.hpp"

using namespace std::chrono_literals;
using tessaron_test::read_lines;
using tessaron_test::TempDir;

namespace {

// A desktop with one fake browser registered for http and https. It appends
// its arguments to a log, then stays running until the test releases it, so
// a launcher that waited for the browser would hang.
class ExternalLink : public ::testing::Test {
protected:
    // Done once for the suite, because changing the variables for a later test would come too late
    // for GIO.
    static void SetUpTestSuite() {
        s_dir = new TempDir();
        const TempDir& d = *s_dir;
        std::filesystem::create_directories(d / "data/applications");
        std::filesystem::create_directories(d / "config");
        std::filesystem::create_directories(d / "empty");
        // The loop ends by itself after 600 x 0.05 s = 30 s if no release file appears. That is
        // longer than the 15 s a test allows for the call, so a launcher that waits for the script
        // misses the deadline.
        tessaron_test::write_script(d / "browser.sh",
                                    "printf '%s\\n' \"$@\" >> '" + d / "opened.log" + "'\n"
                                    "i=0; while [ ! -e '" + d / "release" + "' ] && [ $i -lt 600 ]; do "
                                    "sleep 0.05; i=$((i+1)); done\n");
        tessaron_test::write_file(d / "data/applications/fake-browser.desktop",
                                  "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" + d / "browser.sh" +
                                      " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        tessaron_test::write_file(d / "config/mimeapps.list",
                                  "[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
                                  "x-scheme-handler/https=fake-browser.desktop\n");
        // GIO reads these once, at its first use in the process.
        ::setenv("XDG_DATA_HOME", (d / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (d / "config").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (d / "empty").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (d / "empty").c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    static void TearDownTestSuite() {
        // The release file comes first and the folder goes last: the script looks every 50 ms, so
        // 200 ms leaves room for about four looks before the file disappears.
        tessaron_test::write_file(*s_dir / "release", "");
        std::this_thread::sleep_for(200ms);  // let a released handler finish writing
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string log() { return *s_dir / "opened.log"; }

    // Waits (with a loud deadline) until the handler logged `count` lines.
    static std::vector<std::string> wait_for_log_lines(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto lines = read_lines(log());
            if (lines.size() >= count) return lines;
            std::this_thread::sleep_for(20ms);
        }
        // Records a failure without ending the test, and the caller gets whatever was logged so
        // far.
        ADD_FAILURE() << "the URL handler was not started";
        return read_lines(log());
    }

    static TempDir* s_dir;
};

TempDir* ExternalLink::s_dir = nullptr;

}  // namespace

TEST_F(ExternalLink, RefusesEverythingButWebAddresses) {
    // The list covers other schemes, paths, web schemes without a host, an address without a
    // scheme, and a NUL inside an otherwise good address. That one passes its length, 15 + 1 + 1 =
    // 17, so that the text after the NUL is kept.
    const std::string refused[] = {
        "file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "not a url", "", "https:",
        "https:no-host", "//example.test/x", "ftp://example.test/", "data:text/html,hi",
        std::string("https://a.test/\0x", 17), "x-scheme-handler/https",
    };
    for (const auto& url : refused) {
        auto opened = core::system::open_external_link(url);
        ASSERT_FALSE(opened) << url;
        EXPECT_EQ(opened.message(), "Refused to open URL: only http and https addresses are allowed");
    }
    // Schemes compare without regard to case, and a plain IP address with a port is accepted.
    EXPECT_TRUE(core::system::is_openable_web_url("HTTPS://Example.Test/A"));
    EXPECT_TRUE(core::system::is_openable_web_url("http://127.0.0.1:8080/"));
    // Gives a wrongly started browser time to write. The missing log also depends on this test
    // running before the one that opens addresses.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(log()));
}

TEST_F(ExternalLink, HandsTheUrlUnchangedAndDoesNotWaitForTheBrowser) {
    // The space and the & would show any splitting or re-encoding on the way: the script prints
    // one line per argument.
    const std::string urls[] = {"https://example.invalid/a?b=c&d=e f#frag", "HTTP://Example.Invalid/x"};
    for (std::size_t i = 0; i < 2; ++i) {
        // Runs on its own thread so that a blocked call shows up as a timeout instead of stopping
        // the test here.
        auto call = std::async(std::launch::async, [&] { return core::system::open_external_link(urls[i]); });
        // The fake browser is still running (it waits for "release"), yet the call returns.
        ASSERT_EQ(call.wait_for(15s), std::future_status::ready) << "open_external_link waited for the browser";
        auto opened = call.get();
        ASSERT_TRUE(opened) << opened.message();
        // The log grows across the loop, so round i waits for i + 1 lines.
        const auto lines = wait_for_log_lines(i + 1);
        EXPECT_EQ(lines.back(), urls[i]);  // one argument, unchanged
    }
    EXPECT_EQ(read_lines(log()).size(), 2u);
}
