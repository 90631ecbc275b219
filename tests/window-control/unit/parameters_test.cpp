#include "window-control/logic/parameters.h"

#include <gtest/gtest.h>

namespace kilvra::windowcontrol {
namespace {

TEST(Parameters, IntegersAreReadOnlyFromIntegralNumbersInRange) {
  struct Case {
    const char* json;
    std::optional<std::uint32_t> unsigned32;
    std::optional<std::int32_t> signed32;
  };
  const Case cases[] = {
      {"12", 12u, 12},
      {"12.0", 12u, 12},
      {"12.5", std::nullopt, std::nullopt},
      {"-3", std::nullopt, -3},
      {"4294967295", 4294967295u, std::nullopt},
      {"4294967296", std::nullopt, std::nullopt},
      {"2147483648", 2147483648u, std::nullopt},
      {"-2147483648", std::nullopt, INT32_MIN},
      {"-2147483649", std::nullopt, std::nullopt},
      {"1e3", 1000u, 1000},
      {"\"12\"", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Json request = Json::parse(std::string("{\"v\":") + c.json + "}");
    EXPECT_EQ(readUnsigned32(request, "v"), c.unsigned32) << c.json;
    EXPECT_EQ(readSigned32(request, "v"), c.signed32) << c.json;
  }
  EXPECT_FALSE(readUnsigned32(Json::object(), "v"));
}

TEST(Parameters, TextNumberAndFlagTakeOnlyTheirOwnKind) {
  Json request = Json::parse(R"({"t":"x","n":2.5,"i":3,"f":false,"s":"true"})");
  EXPECT_EQ(readText(request, "t"), "x");
  EXPECT_FALSE(readText(request, "n"));
  EXPECT_EQ(readNumber(request, "n"), 2.5);
  EXPECT_EQ(readNumber(request, "i"), 3.0);
  EXPECT_FALSE(readNumber(request, "t"));
  EXPECT_EQ(readFlag(request, "f"), false);
  EXPECT_FALSE(readFlag(request, "s"));
  EXPECT_FALSE(readFlag(request, "missing"));
}

}  // namespace
}  // namespace kilvra::windowcontrol
