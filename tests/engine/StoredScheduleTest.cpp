// The stored schedule row as the tick, the catch-up rule and the schedule dialog read it, and the
// platform's comma text and integers its lists are written in.
#include "engine/StoredSchedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "weekly 8:30:0 [1 x? 3]": an item that is no integer is marked "?", a list whose text is empty
// "empty".
std::string Described(const TStoredSchedule& schedule) {
    // The interval itself is the index, so its three values must stand for 0, 1 and 2 in this
    // order; another value would read past the array.
    const char* const intervals[] = {"daily", "weekly", "monthly"};
    const TTimeOfDay& t = schedule.time;
    // Numbers are written without leading zeros, so a stored "9:05:00" comes out as "9:5:0".
    std::string text = std::string(intervals[schedule.interval]) + " " + std::to_string(t.hour) +
                       ":" + std::to_string(t.minute) + ":" + std::to_string(t.second) +
                       (schedule.listEmpty ? " empty [" : " [");
    for (const TScheduleItem& item : schedule.items) {
        // The text ends in "[" just before the first item; later it ends in a digit or "?", and a
        // blank is put between.
        text += text.back() == '[' ? "" : " ";
        // This asks whether a number is there, not what it is, so an item 0 would print as "0" and
        // not as its text with "?".
        text += item.number ? std::to_string(*item.number) : item.text + "?";
    }
    return text + "]";
}

// Each row is read in both ways. The type picks the list: "1" takes the week and "0" takes none,
// even with a week of "1" stored, while "2", "7" and "" all take the month. In the monthly row
// whose week is "x" the error names '' and not 'x', which shows that the list not in use is left
// unread. A month of one blank gives no items and yet is not marked empty: the mark goes by the
// text, not by the number of items.
TEST(StoredSchedule, ReadsTheIntervalItsTimeAndTheItemsOfTheListItUses) {
    const struct {
        TScheduleRow row;     // type, week, month, time
        const char* read;     // nullptr: the time does not convert
        const char* runError; // what a tick's reading raises, nullptr for nothing
    } cases[] = {
        {{"0", "1", "5", "9:05:00"}, "daily 9:5:0 empty []", nullptr},
        {{"1", "1, 3,1", "5", "12:00:30"}, "weekly 12:0:30 [1 3 1]", nullptr},
        {{"1", "", "5", "12:00:00"}, "weekly 12:0:0 empty []", nullptr},
        {{"1", "2,\"x\",7", "", "12:00:00"},
         "weekly 12:0:0 [2 x? 7]",
         "'x' is not a valid integer value"},
        {{"2", "x", "01,$A,,31", "23:59:59"},
         "monthly 23:59:59 [1 10 ? 31]",
         "'' is not a valid integer value"},
        {{"7", "1", "15", "0:00:00"}, "monthly 0:0:0 [15]", nullptr},
        {{"", "1", "", "0:00:00"}, "monthly 0:0:0 empty []", nullptr},
        {{"2", "", " ", "0:00:00"}, "monthly 0:0:0 []", nullptr},
        {{"0", "", "", "12.00.00"}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.type + "|" + c.row.week + "|" + c.row.month + "|" + c.row.time);
        // A time such as "12.00.00" stops both readings, so there is no schedule to describe and
        // the row ends here.
        if (c.read == nullptr) {
            EXPECT_THROW(ReadStoredSchedule(c.row, {}), EConvertError);
            EXPECT_THROW(ReadRunSchedule(c.row, {}), EConvertError);
            continue;
        }
        // This reading accepts bad items and keeps their text: 2,"x",7 gives "2 x? 7" with no
        // exception.
        EXPECT_EQ(Described(ReadStoredSchedule(c.row, {})), c.read);
        try {
            // The tick's reading raises for the same row, and the message names the first item
            // that does not convert: in "01,$A,,31" that is the empty third one, after 1 and 10.
            EXPECT_EQ(Described(ReadRunSchedule(c.row, {})), c.read);
            // Reached when nothing was raised, so a row that expects an error fails here instead
            // of passing unnoticed.
            EXPECT_EQ(c.runError, nullptr);
        } catch (const EConvertError& error) {
            // For a row that expects no error runError is null, and comparing a message with null
            // counts as a failure.
            EXPECT_STREQ(error.what(), c.runError);
        }
    }
}

// The name becomes part of the test's name, so it must be unique in the list and made of letters,
// digits or underscores.
struct SplitCase {
    std::string name;
    std::string text;
    std::vector<std::string> items;
};

class CommaText : public testing::TestWithParam<SplitCase> {};

// Whole vectors are compared, so the order and the empty items count too: "1,,2" must give three
// items, not two.
TEST_P(CommaText, Splits) {
    EXPECT_EQ(SplitCommaText(GetParam().text), GetParam().items);
}

// Blanks and control characters separate as commas do, but without making empty items. A comma at
// the very end adds an empty item ("1," gives two), while a blank after it takes that away ("1, "
// gives one). The literal with \x01 is split in two because a hex escape would otherwise swallow
// the digits 15 after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommaText,
    testing::Values(SplitCase{"Plain", "0,2,6", {"0", "2", "6"}}, SplitCase{"Empty", "", {}},
                    SplitCase{"OnlyBlanks", " \t\r\n", {}},
                    SplitCase{"BlanksAroundItems", "  1 ,\t2  ", {"1", "2"}},
                    SplitCase{"BlankSeparates", "1 15", {"1", "15"}},
                    SplitCase{"ControlCharSeparates",
                              "1\x01"
                              "15",
                              {"1", "15"}},
                    SplitCase{"HighBytesKept", "\xe6\x97\xa5,x", {"\xe6\x97\xa5", "x"}},
                    SplitCase{"EmptyBetweenCommas", "1,,2", {"1", "", "2"}},
                    SplitCase{"OnlyCommas", ",,", {"", "", ""}},
                    SplitCase{"LeadingComma", ",1", {"", "1"}},
                    SplitCase{"TrailingComma", "1,", {"1", ""}},
                    SplitCase{"TrailingCommaThenBlank", "1, ", {"1"}},
                    SplitCase{"QuotedComma", "\"a,b\",c", {"a,b", "c"}},
                    SplitCase{"QuotedBlank", "\"a b\"", {"a b"}},
                    SplitCase{"DoubledQuote", "\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
                    SplitCase{"EmptyQuoted", "\"\"", {""}},
                    SplitCase{"TextAfterClosingQuote", "\"a\"b", {"a", "b"}},
                    SplitCase{"QuoteInsideUnquoted", "a\"b", {"a\"b"}},
                    SplitCase{"UnterminatedQuote", "\"ab", {"ab"}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// The value counts when valid is true; the refused texts carry 0 as a filler.
struct IntCase {
    std::string text;
    bool valid;
    int value;
};

class IntegerText : public testing::TestWithParam<IntCase> {};

TEST_P(IntegerText, Converts) {
    const IntCase& c = GetParam();
    if (c.valid) {
        EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
        EXPECT_THROW(StrToInt(c.text), EConvertError);
    }
}

// The sign stands before the hex prefix: "-$10" is -16, while "$-1" is refused. Hex digits need a
// prefix, so "F" fails and "$F" is 15. Values beyond 32 bits are refused, not wrapped:
// "$100000000" would otherwise come out as 0. The smallest int is written as -2147483647 - 1
// because 2147483648 does not fit an int before the minus is applied.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerText,
    testing::Values(IntCase{"15", true, 15}, IntCase{"+15", true, 15}, IntCase{"-15", true, -15},
                    IntCase{"007", true, 7}, IntCase{"$F", true, 15}, IntCase{"$1f", true, 31},
                    IntCase{"0xF", true, 15}, IntCase{"0X1F", true, 31}, IntCase{"-$10", true, -16},
                    IntCase{"2147483647", true, 2147483647},
                    IntCase{"-2147483648", true, -2147483647 - 1},
                    IntCase{"$7FFFFFFF", true, 2147483647}, IntCase{"", false, 0},
                    IntCase{"abc", false, 0}, IntCase{"F", false, 0}, IntCase{"1.5", false, 0},
                    IntCase{" 1", false, 0}, IntCase{"1 ", false, 0}, IntCase{"-", false, 0},
                    IntCase{"$", false, 0}, IntCase{"0x", false, 0}, IntCase{"--1", false, 0},
                    IntCase{"$-1", false, 0}, IntCase{"2147483648", false, 0},
                    IntCase{"-2147483649", false, 0}, IntCase{"$100000000", false, 0},
                    IntCase{"99999999999999999999", false, 0}));

TEST(StrToInt, ErrorNamesTheText) {
    try {
        StrToInt("x");
        // Without this line a call that raises nothing would let the test pass.
        FAIL() << "no exception";
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "'x' is not a valid integer value");
    }
}

} // namespace
