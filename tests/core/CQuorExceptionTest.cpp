/*
 * Checks the two ways a CQuorException is built. From a message and a flag, Code is 0 and what()
 * returns the message. From a system error number, Message is empty and what() contains that
 * number. A copy keeps the message and the flag and can be caught as std::exception.
 */
#include "core/app/CQuorException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(CQuorException, CarriesAMessage) {
    try {
        throw CQuorException("Can't open Countries.dat", false);
    } catch (const CQuorException& e) {
        EXPECT_EQ(e.Message(), "Can't open Countries.dat");
        EXPECT_EQ(e.Code(), 0);
        EXPECT_FALSE(e.Flag());
        EXPECT_STREQ(e.what(), "Can't open Countries.dat");
    }
}

TEST(CQuorException, CarriesASystemErrorCode) {
    const CQuorException e(EAGAIN);
    EXPECT_EQ(e.Code(), EAGAIN);
    EXPECT_EQ(e.Message(), "");
    EXPECT_FALSE(e.Flag());
    EXPECT_NE(std::string(e.what()).find(std::to_string(EAGAIN)), std::string::npos);
}

TEST(CQuorException, CopiesAllMembersAndIsAStandardException) {
    const CQuorException original("text", true);
    const CQuorException copy(original);
    EXPECT_EQ(copy.Message(), "text");
    EXPECT_TRUE(copy.Flag());
    try {
        throw copy;
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "text");
    }
}

}  // namespace
