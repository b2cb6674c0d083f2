/*
 * Tests that Value reads leniently: a missing key, an out-of-range index or the wrong type gives
 * null, zero or empty instead of failing. Writing through set or append turns only a null value
 * into a container and leaves any other value unchanged.
 */
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

using foundation::Value;

TEST(Value, MissingKeysAndWrongTypesReadAsNullOrEmpty) {
    Value v = Value::dict({{"name", "sm9"}, {"count", 3}, {"list", Value::array({1, "two"})}});
    EXPECT_TRUE(v["absent"].isNull());
    EXPECT_TRUE(v["name"]["deeper"].isNull());
    EXPECT_EQ(v["name"].intValue(), 0);  // text is not parsed as a number
    EXPECT_EQ(v["count"].str(), "");
    EXPECT_EQ(v["count"].intValue(), 3);
    EXPECT_EQ(v["list"][1].str(), "two");
    EXPECT_TRUE(v["list"][7].isNull());
    EXPECT_TRUE(v["list"][-1].isNull());
    EXPECT_TRUE(Value()[0].isNull());
    EXPECT_EQ(Value(1.9).intValue(), 1);
    // Conversion to integer truncates and clamps: 1.9 gives 1, and 1e300 gives INT64_MAX.
    EXPECT_EQ(Value(1e300).intValue(), INT64_MAX);
    EXPECT_TRUE(Value(2).boolValue());
}

TEST(Value, WritingBuildsContainersFromNullOnly) {
    Value v;
    v.set("a", 1);
    EXPECT_TRUE(v.isDictionary());
    Value text("x");
    text.set("a", 1);
    text.append(2);
    EXPECT_EQ(text, Value("x"));
    Value list;
    list.append("first");
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(v, Value::dict({{"a", 1}}));
}
