// The resume rules every HTTP client's answers are judged by: Content-Range, parts, answers.
#include "unit/SharedSupport.h"
#include "download/Resume.h"

#include <gtest/gtest.h>

namespace {

struct RangeCase {
    const char* name;
    const char* text;
    std::optional<resume::ContentRange> range;
};

class ContentRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ContentRangeTest, OnlyAWholeDefiniteRangeIsRead) {
    const RangeCase& c = GetParam();
    const auto got = resume::ParseContentRange(c.text);
    ASSERT_EQ(got.has_value(), c.range.has_value());
    if (got) {
        EXPECT_EQ(got->First, c.range->First);
        EXPECT_EQ(got->Last, c.range->Last);
        EXPECT_EQ(got->Total, c.range->Total);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ContentRangeTest,
    ::testing::Values(RangeCase{"rest", "bytes 100-199/200", resume::ContentRange{100, 199, 200}},
                      RangeCase{"blanks_around", " bytes 0-0/1 \t", resume::ContentRange{0, 0, 1}},
                      RangeCase{"past_4_GiB", "bytes 5000000000-5000000001/5000000002",
                                resume::ContentRange{5000000000, 5000000001, 5000000002}},
                      RangeCase{"unknown_total", "bytes 100-199/*", std::nullopt},
                      RangeCase{"unsatisfied", "bytes */200", std::nullopt},
                      RangeCase{"last_before_first", "bytes 150-100/200", std::nullopt},
                      RangeCase{"last_past_the_total", "bytes 100-200/200", std::nullopt},
                      RangeCase{"another_unit", "items 100-199/200", std::nullopt},
                      RangeCase{"negative", "bytes -100-199/200", std::nullopt},
                      RangeCase{"trailing_text", "bytes 100-199/200x", std::nullopt},
                      RangeCase{"overflow", "bytes 1-2/99999999999999999999999", std::nullopt},
                      RangeCase{"empty", "", std::nullopt}),
    testsupport::ByName());

constexpr std::int64_t Stamp = 1600000000;
const resume::Part Asked{100, 200, Stamp};

net::HttpResponse Answer(long code, std::int64_t length, std::optional<std::string> range,
                         std::optional<std::int64_t> stamp = Stamp) {
    net::HttpResponse response;
    response.ResponseCode = code;
    response.ContentLength = length;
    response.ContentRange = std::move(range);
    response.LastModified = stamp;
    return response;
}

struct JudgeCase {
    const char* name;
    net::HttpResponse answer;
    bool askedRange;
    resume::Use use;
};

class JudgeTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeTest, A206IsOnlyTheRestAskedFor) {
    const JudgeCase& c = GetParam();
    EXPECT_EQ(resume::Judge(c.answer, c.askedRange ? std::optional<resume::Part>(Asked) : std::nullopt),
              c.use);
}

using resume::Use;
INSTANTIATE_TEST_SUITE_P(
    Rows, JudgeTest,
    ::testing::Values(
        JudgeCase{"whole_file", Answer(200, 200, std::nullopt), false, Use::Whole},
        JudgeCase{"whole_file_to_a_range_request", Answer(200, 200, std::nullopt), true, Use::Whole},
        JudgeCase{"the_rest", Answer(206, 100, "bytes 100-199/200"), true, Use::Rest},
        JudgeCase{"the_rest_without_stamp_or_length", Answer(206, -1, "bytes 100-199/200", std::nullopt),
                  true, Use::Rest},
        JudgeCase{"206_not_asked_for", Answer(206, 200, "bytes 0-199/200"), false, Use::Refuse},
        JudgeCase{"206_without_content_range", Answer(206, 100, std::nullopt), true, Use::Refuse},
        JudgeCase{"another_start", Answer(206, 99, "bytes 101-199/200"), true, Use::Refuse},
        JudgeCase{"short_of_the_end", Answer(206, 99, "bytes 100-198/200"), true, Use::Refuse},
        JudgeCase{"another_total", Answer(206, 100, "bytes 100-199/201"), true, Use::Refuse},
        JudgeCase{"length_disagrees", Answer(206, 50, "bytes 100-199/200"), true, Use::Refuse},
        JudgeCase{"another_stamp", Answer(206, 100, "bytes 100-199/200", Stamp + 2), true, Use::Refuse},
        JudgeCase{"no_content", Answer(204, 0, std::nullopt), false, Use::Refuse},
        JudgeCase{"error", Answer(404, 10, std::nullopt), true, Use::Refuse}),
    testsupport::ByName());

TEST(ResumePart, OnlyAStampedFileOfKnownLengthStartsAPart) {
    EXPECT_TRUE(resume::PartOf(Answer(200, 200, std::nullopt)).has_value());
    EXPECT_FALSE(resume::PartOf(Answer(200, -1, std::nullopt)).has_value());
    EXPECT_FALSE(resume::PartOf(Answer(200, 200, std::nullopt, std::nullopt)).has_value());
    EXPECT_FALSE(resume::PartOf(Answer(206, 100, "bytes 100-199/200")).has_value());
    EXPECT_FALSE(resume::Resumable(resume::Part{0, 200, Stamp}));
    EXPECT_TRUE(resume::Resumable(resume::Part{1, 200, Stamp}));
    EXPECT_TRUE(resume::Resumable(resume::Part{199, 200, Stamp}));
    EXPECT_FALSE(resume::Resumable(resume::Part{200, 200, Stamp}));
    EXPECT_FALSE(resume::Resumable(std::nullopt));
}

TEST(ResumePart, TheStampIsWrittenAsHttpWritesIt) {
    EXPECT_EQ(resume::HttpDate(1614834367), "Thu, 04 Mar 2021 05:06:07 GMT");
    EXPECT_EQ(resume::HttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(resume::HttpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
}

} // namespace
