// The compiled context is built on a thread of its own: named, with an
// 8 MiB stack, and its result handed back through the join.

#include <gtest/gtest.h>
#include <pthread.h>

#include "apps/desktop/src/startup/context_thread.hpp"

namespace {

TEST(ContextThread, RunsTheBuilderOnANamedThreadWithAn8MiBStack) {
    std::string name;
    std::size_t stack_bytes = 0;
    bool is_other_thread = false;
    const pthread_t main_thread = pthread_self();
    platform::AssetTable assets{};
    auto context = app::context_thread_main(assets, [&](const platform::AssetTable&) {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack_bytes);
        pthread_attr_destroy(&attr);
        is_other_thread = !pthread_equal(pthread_self(), main_thread);
        platform::AppContext built;
        built.config.identifier = "built on the context thread";
        return built;
    });
    EXPECT_TRUE(is_other_thread);
    EXPECT_EQ(name, "gen-context");
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(stack_bytes, 8u * 1024 * 1024);
    EXPECT_EQ(context.config.identifier, "built on the context thread");
}

}  // namespace
