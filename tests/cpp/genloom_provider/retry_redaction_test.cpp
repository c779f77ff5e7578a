#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "genloom/core/retry_policy.hpp"
#include "genloom/core/url_redaction.hpp"

using namespace genloom::core;

TEST(RetryPolicy, RetryAfterSecondsAndDates) {
    const double now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    EXPECT_EQ(parse_retry_after("120", now), 120.0);
    EXPECT_EQ(parse_retry_after(" 1.5 ", now), 1.5);
    EXPECT_EQ(parse_retry_after("Sun, 06 Nov 1994 08:50:07 GMT", now), 30.0);
    EXPECT_EQ(parse_retry_after("Sat, 05 Nov 1994 08:49:37 GMT", now), 0.0);  // past: at once
    EXPECT_EQ(parse_retry_after("Thu, 29 Feb 2024 00:00:00 GMT", 1709164800 - 10), 10.0);
    for (const char* bad : {"", "soon", "-5", ".", "1e9", "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37"})
        EXPECT_FALSE(parse_retry_after(bad, now).has_value()) << bad;
}

TEST(RetryPolicy, DelayHonoursTheServerAndTheDeadline) {
    EXPECT_EQ(retry_delay(0, 1.5, std::nullopt, std::nullopt), 1.5);
    EXPECT_EQ(retry_delay(2, 1.5, std::nullopt, std::nullopt), 6.0);
    EXPECT_EQ(retry_delay(0, 1.5, 20.0, std::nullopt), 20.0);  // the server's word beats the back-off
    EXPECT_EQ(retry_delay(0, 1.5, 0.0, 5.0), 0.0);
    EXPECT_EQ(retry_delay(0, 1.5, 3600.0, 5.0), 5.0);  // never longer than one request may take
    EXPECT_EQ(retry_delay(400, 1.5, std::nullopt, 5.0), 5.0);
    for (long s : {408, 409, 425, 429, 500, 502, 503, 504, 529, 599}) EXPECT_TRUE(is_transient_status(s)) << s;
    for (long s : {0, 200, 400, 401, 403, 404, 413, 422, 501, 505, 600}) EXPECT_FALSE(is_transient_status(s)) << s;
}

TEST(UrlRedaction, CredentialsHiddenEverywhereInAText) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://user:sk-123@host:8080/v1", "http://***@host:8080/v1"},
        {"the server at https://k@h/v1/ has no", "the server at https://***@h/v1/ has no"},
        {"http://h/v1?api-key=sk-1&model=x#f", "http://h/v1?api-key=***&model=x#f"},
        {"http://h/?Token=a&x=1&access_token=b", "http://h/?Token=***&x=1&access_token=***"},
        {"(HTTP://a:b@h) and http://plain/v1", "(HTTP://***@h) and http://plain/v1"},
        {"no url here: user:key@host", "no url here: user:key@host"},
        {"ftp://u:p@h/x?key=1", "ftp://u:p@h/x?key=1"},
        {"http://h/p@q?sig", "http://h/p@q?sig"},
        {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(redact_urls(in), out) << in;
}
