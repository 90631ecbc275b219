#include "window-control/borrowed_keys.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace kilvra::wc {

namespace {

template <typename Number>
bool readNumber(std::string_view text, Number& value, int base = 10) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::optional<BorrowedKey> parseLine(std::string_view line) {
  auto fields = split(line, ' ');
  if (fields.size() != 5 || fields[0].empty()) return std::nullopt;
  BorrowedKey key;
  key.owner.boot = std::string(fields[0]);
  unsigned code = 0;
  if (!readNumber(fields[1], key.owner.pid) || !readNumber(fields[2], key.owner.startTicks) ||
      !readNumber(fields[3], code) || code > 255) {
    return std::nullopt;
  }
  key.code = static_cast<std::uint8_t>(code);
  for (auto symbol : split(fields[4], ',')) {
    unsigned long keysym = 0;
    if (!readNumber(symbol, keysym, 16)) return std::nullopt;
    key.original.push_back(keysym);
  }
  return key;
}

}  // namespace

std::string formatBorrowedKeys(const std::vector<BorrowedKey>& keys) {
  std::string text;
  for (const auto& key : keys) {
    text += key.owner.boot + ' ' + std::to_string(key.owner.pid) + ' ' + std::to_string(key.owner.startTicks) + ' ' +
            std::to_string(key.code) + ' ';
    char digits[24];
    for (std::size_t i = 0; i < key.original.size(); ++i) {
      auto [end, error] = std::to_chars(digits, digits + sizeof digits, key.original[i], 16);
      if (i) text += ',';
      text.append(digits, end);
    }
    text += '\n';
  }
  return text;
}

std::vector<BorrowedKey> parseBorrowedKeys(std::string_view text) {
  std::vector<BorrowedKey> keys;
  for (auto line : split(text, '\n')) {
    if (auto key = parseLine(line)) keys.push_back(std::move(*key));
  }
  return keys;
}

KeyRepair planKeyRepair(const std::vector<BorrowedKey>& record, const std::function<bool(const KeyOwner&)>& runs,
                        const std::function<std::vector<unsigned long>(std::uint8_t)>& current) {
  KeyRepair plan;
  std::set<std::uint8_t> heldByRunning;
  for (const auto& key : record) {
    if (runs(key.owner)) {
      plan.kept.push_back(key);
      heldByRunning.insert(key.code);
    }
  }
  std::set<std::uint8_t> restored;
  for (const auto& key : record) {
    if (runs(key.owner) || heldByRunning.count(key.code) || restored.count(key.code)) continue;
    restored.insert(key.code);
    auto now = current(key.code);
    // Trailing empty columns are the same row however wide it is read.
    auto trimmed = [](std::vector<unsigned long> row) {
      while (!row.empty() && row.back() == 0) row.pop_back();
      return row;
    };
    if (trimmed(now) != trimmed(key.original)) plan.restore.push_back(key);
  }
  return plan;
}

bool ownerRuns(const KeyOwner& owner, std::string_view thisBoot,
               const std::function<std::optional<std::uint64_t>(std::int32_t)>& startTicksOf) {
  if (owner.boot != thisBoot) return true;
  if (owner.pid <= 0) return false;
  auto start = startTicksOf(owner.pid);
  return start && *start == owner.startTicks;
}

}  // namespace kilvra::wc
