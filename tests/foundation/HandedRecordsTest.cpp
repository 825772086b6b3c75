// Records handed to another thread through a message's lParam: only numbers
// this process handed over are taken, each once, and a receiver that goes
// early gets the rest in the order they were handed.
#include "foundation/HandedRecords.h"

#include <gtest/gtest.h>

#include <vector>

TEST(HandedRecords, EachRecordIsTakenOnceAndTheRestComeBackInOrder)
{
    HandedRecords<int> records;
    std::vector<LPARAM> numbers;
    for (int i = 0; i < 32; ++i) numbers.push_back(records.Hand(std::make_unique<int>(i)));

    std::unique_ptr<int> fifth = records.Take(numbers[5]);
    ASSERT_TRUE(fifth);
    EXPECT_EQ(5, *fifth);
    EXPECT_FALSE(records.Take(numbers[5])) << "taken already";
    EXPECT_FALSE(records.Take(0));
    EXPECT_FALSE(records.Take(numbers[6] + 1)) << "not a number this process handed over";

    std::vector<std::unique_ptr<int>> rest = records.TakeAll();
    ASSERT_EQ(31u, rest.size());
    std::vector<int> order;
    for (const auto& record : rest) order.push_back(*record);
    std::vector<int> expected;
    for (int i = 0; i < 32; ++i)
        if (i != 5) expected.push_back(i);
    EXPECT_EQ(expected, order);
    EXPECT_FALSE(records.Take(numbers[0])) << "nothing is left after TakeAll";
    EXPECT_TRUE(records.TakeAll().empty());
}
