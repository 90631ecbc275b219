#include "window-control/logic/parameters.h"

#include <cmath>

namespace kilvra::windowcontrol {

namespace {

const Json* find(const Json& request, const char* key) {
  if (!request.is_object()) return nullptr;
  auto found = request.find(key);
  return found == request.end() ? nullptr : &*found;
}

// The value of a JSON number when it is integral and within [low, high].
std::optional<std::int64_t> integral(const Json* value, std::int64_t low, std::int64_t high) {
  if (!value || !value->is_number()) return std::nullopt;
  if (value->is_number_unsigned()) {
    auto v = value->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(high)) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value->is_number_integer()) {
    auto v = value->get<std::int64_t>();
    if (v < low || v > high) return std::nullopt;
    return v;
  }
  double v = value->get<double>();
  if (!std::isfinite(v) || std::trunc(v) != v) return std::nullopt;
  if (v < static_cast<double>(low) || v > static_cast<double>(high)) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

}  // namespace

std::optional<std::string> readText(const Json& request, const char* key) {
  const Json* value = find(request, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::uint32_t> readUnsigned32(const Json& request, const char* key) {
  auto v = integral(find(request, key), 0, 4294967295LL);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<std::int32_t> readSigned32(const Json& request, const char* key) {
  auto v = integral(find(request, key), -2147483648LL, 2147483647LL);
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

std::optional<double> readNumber(const Json& request, const char* key) {
  const Json* value = find(request, key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<bool> readFlag(const Json& request, const char* key) {
  const Json* value = find(request, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

}  // namespace kilvra::windowcontrol
