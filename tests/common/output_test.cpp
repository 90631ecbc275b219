#include "common/output.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace kilvra {
namespace {

TEST(Output, WritesOneCompactLine) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Json value = {{"status", "ended"}, {"n", 12}};
  auto text = compactJson(value);
  ASSERT_TRUE(text);
  ASSERT_TRUE(writeLine(fds[1], *text));
  close(fds[1]);
  char buffer[256];
  ssize_t n = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "{\"n\":12,\"status\":\"ended\"}\n");
}

TEST(Output, InvalidUtf8IsNotSerialisedAndNotParsed) {
  EXPECT_FALSE(compactJson(Json{{"text", std::string("\xff\xfe")}}));
  EXPECT_FALSE(parseJson("{\"text\":\"\xff\"}"));
  EXPECT_FALSE(parseJson(""));
  EXPECT_TRUE(parseJson("[1]"));
}

}  // namespace
}  // namespace kilvra
