// Answers handed out as framework objects: kind, value and ownership.
#include "tellix/TX.h"
#include "tellix/Tellix.h"

#include <gtest/gtest.h>

#include "fennick/QBData.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"

#include <cstring>
#include <string>

namespace {

std::string Text(QBTypeRef object) {
    char buffer[64] = {};
    if (!QBStringGetCString(static_cast<QBStringRef>(object), buffer, sizeof(buffer), kQBStringEncodingUTF8)) return "?";
    return buffer;
}

TEST(TXCopyAnswer, EveryKindBecomesTheMatchingObjectOwnedByTheCaller) {
    tellix::Reset();
    tellix::SetAnswer("B", tellix::Answer(true));
    tellix::SetAnswer("I", tellix::Answer(std::int64_t{-5000000000}));
    tellix::SetAnswer("D", tellix::Answer(0.25));
    tellix::SetAnswer("S", tellix::Answer(std::string("Carrier")));
    tellix::SetAnswer("X", tellix::Answer(tellix::Bytes{1, 2, 3}));
    const QBIndex liveBefore = QBDebugLiveObjectCount();

    QBTypeRef b = TXCopyAnswer("B");
    EXPECT_TRUE(QBEqual(b, kQBBooleanTrue));
    QBTypeRef i = TXCopyAnswer("I");
    ASSERT_EQ(QBGetTypeID(i), QBNumberGetTypeID());
    std::int64_t integer = 0;
    EXPECT_TRUE(QBNumberGetValue(static_cast<QBNumberRef>(i), kQBNumberSInt64Type, &integer));
    EXPECT_EQ(integer, -5000000000);
    QBTypeRef d = TXCopyAnswer("D");
    double real = 0;
    ASSERT_EQ(QBGetTypeID(d), QBNumberGetTypeID());
    EXPECT_TRUE(QBNumberGetValue(static_cast<QBNumberRef>(d), kQBNumberFloat64Type, &real));
    EXPECT_EQ(real, 0.25);
    QBTypeRef s = TXCopyAnswer("S");
    ASSERT_EQ(QBGetTypeID(s), QBStringGetTypeID());
    EXPECT_EQ(Text(s), "Carrier");
    QBTypeRef x = TXCopyAnswer("X");
    ASSERT_EQ(QBGetTypeID(x), QBDataGetTypeID());
    ASSERT_EQ(QBDataGetLength(static_cast<QBDataRef>(x)), 3);
    EXPECT_EQ(std::memcmp(QBDataGetBytePtr(static_cast<QBDataRef>(x)), "\1\2\3", 3), 0);

    EXPECT_EQ(TXCopyAnswer("Missing"), nullptr);
    EXPECT_EQ(TXCopyAnswer(nullptr), nullptr);

    for (QBTypeRef object : {b, i, d, s, x}) QBRelease(object);
    EXPECT_EQ(QBDebugLiveObjectCount(), liveBefore) << "each answer carries exactly one retain";
    tellix::Reset();
}

}  // namespace
