// Times, columns and CSV fields as the window's files hold them: widths in
// characters, quoting only where a spreadsheet needs it.
#include "plain_text.h"

#include <gtest/gtest.h>

namespace rezuz {
namespace {

TEST(PlainText, MillisecondsRoundToATenthHalfAwayFromZero) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0.0"},
        {1'234'567, "1.2"},
        {1'250'000, "1.3"},
        {474'389'600'000, "474389.6"},
        {-40'000, "0.0"},
        {-50'000, "-0.1"},
        {-109'212'300'000, "-109212.3"},
    };
    for (const auto& [nanos, text] : cases) {
        EXPECT_EQ(millisecondsText(nanos), text) << nanos;
    }
}

TEST(PlainText, WidthsCountCharactersNotBytes) {
    EXPECT_EQ(characterCount("Пауза, мс"), 9u);
    EXPECT_EQ(characterCount("→"), 1u);
    EXPECT_EQ(characterCount("01 03"), 5u);
}

}  // namespace
}  // namespace rezuz
