#include "core/base/SharedString.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// Copies share one text; a holder given another text leaves the others' alone; the empty
// text holds nothing and equals every empty value.
TEST(SharedString, CopiesShareAndAssignmentsStayApart) {
    SharedString a("firefox");
    SharedString b = a;
    EXPECT_TRUE(b.SameAs(a));
    EXPECT_EQ(b, "firefox");
    b = "curl";
    EXPECT_EQ(a, "firefox");
    EXPECT_EQ(b.str(), "curl");
    EXPECT_FALSE(a.SameAs(b));
    EXPECT_EQ(a, SharedString(std::string("firefox")));  // equal, not the same
    const SharedString& itself = a;
    a = itself;
    EXPECT_EQ(a, "firefox");
    SharedString moved = std::move(a);
    EXPECT_EQ(moved, "firefox");
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.str(), "");
    EXPECT_EQ(moved.c_str(), std::string());
    EXPECT_TRUE(SharedString(std::string()).SameAs(SharedString()));
    EXPECT_EQ(" " + b, " curl");
    EXPECT_EQ(b + "/bin", "curl/bin");
}

// Copies made and dropped on several threads at once leave the text intact and free it
// once (the sanitizer build checks the freeing).
TEST(SharedString, CopiesOnManyThreads) {
    const SharedString text(std::string(64, 'x'));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&text] {
            for (int i = 0; i < 10000; ++i) {
                SharedString copy = text;
                SharedString other;
                other = copy;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(text.str(), std::string(64, 'x'));
}
