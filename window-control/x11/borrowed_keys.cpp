/*
 * Writes, reads and judges the text record of borrowed keycodes without touching a display itself.
 * parseBorrowedKeys splits the text into lines, and parseLine and parseRow reject what is
 * malformed; planKeyRepair sorts entries into keycodes to blank and entries to keep. What needs a
 * live system comes in through callbacks: whether an owner runs, what a keycode holds now, when a
 * process started. Rows are compared after trimmedRow, so trailing empty columns make no
 * difference.
 */
#include "window-control/x11/borrowed_keys.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

namespace kilvra::windowcontrol {

namespace {

// The most keysyms a row of the core map holds (four groups of many levels
// fit easily); a longer row is no row of ours.
constexpr std::size_t rowLimit = 64;
constexpr std::size_t bootLimit = 64;

template <typename Number>
bool readNumber(std::string_view text, Number& value, int base = 10) {
  // 20 characters hold the longest 64-bit decimal, 18446744073709551615. The whole text must be
  // consumed, so "12x" fails, as does a value too large for Number.
  if (text.empty() || text.size() > 20 || text.front() == '+' || text.front() == '-') return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

// Empty parts are kept: "a,,b" gives three parts and "" gives one. A doubled space or stray comma
// thus makes a field that fails to read, and the empty piece after the last newline is dropped as
// a line.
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

// Keysyms are 29-bit; Unicode ones lie between U+0100 and U+10FFFF (Latin-1
// has keysyms of its own), and nothing lies between them and the vendor range.
bool validKeysym(unsigned long keysym) {
  if (keysym > 0x1FFFFFFF) return false;
  // 0x010020AC passes, but 0x01000041 does not, since that letter is the plain keysym 0x41. 0, an
  // empty column, is valid.
  if (keysym >= 0x01000000 && keysym < 0x01000100) return false;
  if (keysym > 0x0110FFFF && keysym < 0x10000000) return false;
  return true;
}

// Vendor keysyms (XF86 media and launcher keys) belong to physical keys,
// which are never borrowed.
bool vendorKeysym(unsigned long keysym) { return keysym >= 0x10000000; }

std::optional<std::vector<unsigned long>> parseRow(std::string_view text) {
  auto symbols = split(text, ',');
  if (symbols.size() > rowLimit) return std::nullopt;
  std::vector<unsigned long> row;
  for (auto symbol : symbols) {
    unsigned long keysym = 0;
    if (!readNumber(symbol, keysym, 16) || !validKeysym(keysym)) return std::nullopt;
    row.push_back(keysym);
  }
  return row;
}

std::optional<BorrowedKey> parseLine(std::string_view line) {
  auto fields = split(line, ' ');
  // Four fields for owner and keycode, one for the original row, then one or two bound rows.
  if (fields.size() != 6 && fields.size() != 7) return std::nullopt;
  if (fields[0].empty() || fields[0].size() > bootLimit) return std::nullopt;
  BorrowedKey key;
  key.owner.boot = std::string(fields[0]);
  unsigned code = 0;
  if (!readNumber(fields[1], key.owner.pid) || key.owner.pid <= 0 || !readNumber(fields[2], key.owner.startTicks) ||
      !readNumber(fields[3], code) || code < 8 || code > 255) {
    return std::nullopt;
  }
  key.code = static_cast<std::uint8_t>(code);
  auto original = parseRow(fields[4]);
  if (!original) return std::nullopt;
  key.original = std::move(*original);
  for (std::size_t field = 5; field < fields.size(); ++field) {
    auto row = parseRow(fields[field]);
    if (!row) return std::nullopt;
    key.bound.push_back(std::move(*row));
  }
  return key;
}

void appendRow(std::string& text, const std::vector<unsigned long>& row) {
  // A 64-bit value takes at most 16 hexadecimal digits, so to_chars cannot run out of room.
  char digits[24];
  for (std::size_t i = 0; i < row.size(); ++i) {
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, row[i], 16);
    if (i) text += ',';
    text.append(digits, end);
  }
}

bool emptyRow(const std::vector<unsigned long>& row) {
  return std::all_of(row.begin(), row.end(), [](unsigned long keysym) { return keysym == 0; });
}

}  // namespace

std::vector<unsigned long> trimmedRow(std::vector<unsigned long> row) {
  while (!row.empty() && row.back() == 0) row.pop_back();
  return row;
}

// An entry reads back only with one or two bound rows and no row without columns: a blank row
// needs at least one 0, or its field is empty and parseLine drops the line.
std::string formatBorrowedKeys(const std::vector<BorrowedKey>& keys) {
  std::string text;
  for (const auto& key : keys) {
    text += key.owner.boot + ' ' + std::to_string(key.owner.pid) + ' ' + std::to_string(key.owner.startTicks) + ' ' +
            std::to_string(key.code) + ' ';
    appendRow(text, key.original);
    for (const auto& row : key.bound) {
      text += ' ';
      appendRow(text, row);
    }
    text += '\n';
  }
  return text;
}

std::vector<BorrowedKey> parseBorrowedKeys(std::string_view text) {
  std::vector<BorrowedKey> keys;
  if (text.size() > borrowedKeysLimit) return keys;
  std::map<std::pair<std::string, std::uint8_t>, int> seen;  // (line's owner, keycode) -> lines
  auto ownerKey = [](const BorrowedKey& key) {
    return key.owner.boot + ' ' + std::to_string(key.owner.pid) + ' ' + std::to_string(key.owner.startTicks);
  };
  for (auto line : split(text, '\n')) {
    if (auto key = parseLine(line)) {
      // Counted before the move below takes the key's strings.
      ++seen[{ownerKey(*key), key->code}];
      keys.push_back(std::move(*key));
    }
  }
  std::set<std::string> twice;
  for (const auto& [entry, lines] : seen) {
    if (lines > 1) twice.insert(entry.first);
  }
  // An owner with lines for 200, 200 and 201 loses all three; another owner's single line for 200
  // stays.
  std::erase_if(keys, [&](const BorrowedKey& key) { return twice.count(ownerKey(key)) != 0; });
  return keys;
}

KeyRepair planKeyRepair(const std::vector<BorrowedKey>& record, const std::function<bool(const KeyOwner&)>& runs,
                        const std::function<std::vector<unsigned long>(std::uint8_t)>& current) {
  KeyRepair plan;
  // Collected in a pass of its own, so that a running owner protects its keycode from ended owners
  // listed before it too.
  std::set<std::uint8_t> heldByRunning;
  for (const auto& key : record) {
    if (runs(key.owner)) {
      plan.kept.push_back(key);
      heldByRunning.insert(key.code);
    }
  }
  std::set<std::uint8_t> blanked;
  for (const auto& key : record) {
    if (runs(key.owner) || heldByRunning.count(key.code) || blanked.count(key.code)) continue;
    if (!emptyRow(key.original)) continue;
    const auto now = trimmedRow(current(key.code));
    if (now.empty() || std::any_of(now.begin(), now.end(), vendorKeysym)) continue;
    // A bound row 61,0 matches a current row 61,0,0,0, as both trim to 61.
    const bool asBound = std::any_of(key.bound.begin(), key.bound.end(),
                                     [&](const std::vector<unsigned long>& row) { return trimmedRow(row) == now; });
    if (!asBound) continue;
    // Marked only after a match: if two ended owners name one keycode, the second can still match
    // where the first did not, and the keycode is listed once.
    blanked.insert(key.code);
    plan.blank.push_back(key.code);
  }
  return plan;
}

bool ownerRuns(const KeyOwner& owner, std::string_view thisBoot,
               const std::function<std::optional<std::uint64_t>(std::int32_t)>& startTicksOf) {
  if (owner.boot != thisBoot) return true;
  if (owner.pid <= 0) return false;
  auto start = startTicksOf(owner.pid);
  // With a recorded start of 900, a process of that id started at 5000 is another one, and no
  // process at all gives false too.
  return start && *start == owner.startTicks;
}

}  // namespace kilvra::windowcontrol
