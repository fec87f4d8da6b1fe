// JSON writer and reader of the records.
#include "lib/json.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "lib/text.h"
#include "lib/written_form.h"

namespace pelto {
namespace {

// ---- Writing ----

// What AppendString does with each ASCII byte: 0 copies it, anything else is its escape.
constexpr std::array<char, 128> kAsciiEscapes = [] {
  std::array<char, 128> escapes{};
  for (int c = 0; c < 0x20; ++c)
    escapes[c] = 'u';
  escapes['\n'] = 'n';
  escapes['\r'] = 'r';
  escapes['\t'] = 't';
  escapes['"'] = '"';
  escapes['\\'] = '\\';
  escapes['<'] = 'u';
  escapes['>'] = 'u';
  escapes['&'] = 'u';
  return escapes;
}();

char* WriteUnicodeEscape(char* p, char32_t rune) {
  static constexpr char kHex[] = "0123456789abcdef";
  *p++ = '\\';
  *p++ = 'u';
  *p++ = kHex[(rune >> 12) & 0xF];
  *p++ = kHex[(rune >> 8) & 0xF];
  *p++ = kHex[(rune >> 4) & 0xF];
  *p++ = kHex[rune & 0xF];
  return p;
}

// The most a string literal of `size` bytes takes: six for every byte, and the quotes.
size_t StringRoom(size_t size) {
  return 6 * size + 2;
}

// Writes `text` as a JSON string literal at `p`, which has StringRoom(text.size()) bytes;
// returns its end.
char* WriteString(char* p, std::string_view text) {
  *p++ = '"';
  for (size_t i = 0; i < text.size();) {
    if (i + 8 <= text.size()) {
      uint64_t word = text::Load8(text.data() + i);
      if (!text::HasByteBelow(word, 0x20) && !text::HasHighByte(word) &&
          !text::HasByte(word, '"') && !text::HasByte(word, '\\') && !text::HasByte(word, '<') &&
          !text::HasByte(word, '>') && !text::HasByte(word, '&')) {
        std::memcpy(p, &word, sizeof word);
        p += sizeof word;
        i += sizeof word;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      char escape = kAsciiEscapes[c];
      if (escape == 0) {
        *p++ = static_cast<char>(c);
      } else if (escape == 'u') {
        p = WriteUnicodeEscape(p, c);
      } else {
        *p++ = '\\';
        *p++ = escape;
      }
      ++i;
      continue;
    }
    text::Decoded d = text::DecodeFront(text.substr(i));
    if (d.valid && d.rune != 0x2028 && d.rune != 0x2029) {
      std::memcpy(p, text.data() + i, d.size);
      p += d.size;
    } else {
      p = WriteUnicodeEscape(p, d.valid ? d.rune : 0xFFFD);
    }
    i += d.size;
  }
  *p++ = '"';
  return p;
}

// Emits tokens into one growing text, with the layout of compact or two-blank indented JSON.
// It writes through a cursor, making room before each token, and cuts the text to what was
// written when it goes away.
class Writer {
 public:
  Writer(std::string& out, bool indented) : out_(out), indented_(indented), used_(out.size()) {}
  ~Writer() { out_.resize(used_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  // A field name: plain ASCII, so written without a look for what to escape.
  void Key(std::string_view key) {
    char* p = Separate(Room(key.size() + 4));
    *p++ = '"';
    std::memcpy(p, key.data(), key.size());
    p += key.size();
    *p++ = '"';
    *p++ = ':';
    if (indented_)
      *p++ = ' ';
    Done(p);
    after_key_ = true;
  }
  void Int(int64_t value) {
    char* p = BeforeValue(Room(20));
    Done(std::to_chars(p, p + 20, value).ptr);
  }
  void String(std::string_view value) {
    char* p = BeforeValue(Room(StringRoom(value.size())));
    Done(WriteString(p, value));
  }
  Result<void> Time(const Timestamp& time) {
    char* p = BeforeValue(Room(kRfc3339Size + 2));
    *p++ = '"';
    p = WriteRfc3339(p, time);
    if (p == nullptr)
      return Error{std::string(kYearOutOfRange)};
    *p++ = '"';
    Done(p);
    return {};
  }
  void Null() {
    char* p = BeforeValue(Room(4));
    std::memcpy(p, "null", 4);
    Done(p + 4);
  }

 private:
  // Room at the cursor for `n` bytes and for what goes before a token: a comma, a line break
  // and the indentation.
  char* Room(size_t n) {
    n += 2 + 2 * level_;
    // Made a few hundred bytes at a time: the string fills what it adds with zeros.
    if (out_.size() - used_ < n)
      out_.resize(used_ + std::max<size_t>(n, 512));
    return out_.data() + used_;
  }
  void Done(char* end) { used_ = static_cast<size_t>(end - out_.data()); }

  char* BeforeValue(char* p) {
    if (after_key_) {
      after_key_ = false;
      return p;
    }
    return level_ > 0 ? Separate(p) : p;  // an array element
  }
  char* Separate(char* p) {
    if (members_[level_ - 1]++ > 0)
      *p++ = ',';
    return NewLine(p, level_);
  }
  char* NewLine(char* p, size_t level) {
    if (indented_) {
      *p++ = '\n';
      std::memset(p, ' ', 2 * level);
      p += 2 * level;
    }
    return p;
  }
  void Open(char bracket) {
    char* p = BeforeValue(Room(1));
    *p++ = bracket;
    Done(p);
    members_[level_++] = 0;
  }
  void Close(char bracket) {
    size_t members = members_[--level_];
    char* p = Room(1);
    if (members > 0)
      p = NewLine(p, level_);
    *p++ = bracket;
    Done(p);
  }

  std::string& out_;
  bool indented_;
  size_t used_;  // the end of what was written
  bool after_key_ = false;
  // Members written so far at each open level; a stream nests five deep.
  std::array<size_t, 5> members_{};
  size_t level_ = 0;
};

template <typename T, typename WriteItem>
void WriteList(Writer& w, const std::vector<T>& items, EmptyList when_empty, WriteItem write) {
  if (items.empty() && when_empty == EmptyList::Null) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const T& item : items)
    write(item);
  w.EndArray();
}

Result<void> WriteSnapshot(Writer& w, const Snapshot& s) {
  w.BeginObject();
  w.Key("Time");
  if (Result<void> time = w.Time(s.Time); !time)
    return time;
  w.Key("Windows");
  WriteList(w, s.Windows, s.windows_when_empty, [&](const Window& window) {
    w.BeginObject();
    w.Key("ID");
    w.Int(window.ID);
    w.Key("Desktop");
    w.Int(window.Desktop);
    w.Key("Name");
    w.String(window.Name);
    w.EndObject();
  });
  w.Key("Active");
  w.Int(s.Active);
  w.Key("Visible");
  WriteList(w, s.Visible, s.visible_when_empty, [&](int64_t id) { w.Int(id); });
  w.EndObject();
  return {};
}

// ---- Reading ----

bool IsJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Compares a key with a field name (given in lower case) without regard to ASCII case.
bool KeyIs(std::string_view key, std::string_view lower_name) {
  if (key.size() != lower_name.size())
    return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + ('a' - 'A'));
    if (c != lower_name[i])
      return false;
  }
  return true;
}

// How each byte inside a string is read: 0 taken as it is, 1 ends the string or starts an
// escape, 2 a control character (refused), 3 a byte of a multi-byte sequence (checked).
constexpr std::array<uint8_t, 256> kStringBytes = [] {
  std::array<uint8_t, 256> kinds{};
  for (int c = 0; c < 0x20; ++c)
    kinds[c] = 2;
  kinds['"'] = 1;
  kinds['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c)
    kinds[c] = 3;
  return kinds;
}();

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The record fields an error can be in, outermost first, as "Snapshots[2].Windows[0].Name".
class Path {
 public:
  void Push(const char* field) {
    fields_[depth_] = field;
    indexes_[depth_] = -1;
    ++depth_;
  }
  void Pop() { --depth_; }
  void SetIndex(int64_t index) { indexes_[depth_ - 1] = index; }
  std::string Text() const {
    std::string text;
    for (size_t i = 0; i < depth_; ++i) {
      if (i > 0)
        text += '.';
      text += fields_[i];
      if (indexes_[i] >= 0)
        text += "[" + std::to_string(indexes_[i]) + "]";
    }
    return text;
  }

 private:
  std::array<const char*, 4> fields_{};
  std::array<int64_t, 4> indexes_{};
  size_t depth_ = 0;
};

// A reader over the bytes of one JSON text, given whole or a piece at a time. Structure is
// followed with loops and a counted depth; only the record fields (at most five levels) are
// read by nested calls.
class Reader {
 public:
  // Reads `text`.
  explicit Reader(std::string_view text) : data_(text.data()), end_(text.size()) {
    SkipByteOrderMark();
  }
  // Reads what `more` gives, keeping only a piece of it at a time.
  explicit Reader(const ReadMore& more) : more_(&more) { SkipByteOrderMark(); }

  // The field that errors name.
  Path& path() { return path_; }

  // Why the source could not give more of the text, once it failed.
  const std::optional<Error>& read_error() const { return read_error_; }

  // Whether nothing but white space is left.
  bool AtEnd() {
    SkipSpace();
    return pos_ == end_;
  }

  // The next byte after white space, or -1 at the end.
  int Peek() {
    SkipSpace();
    return pos_ < end_ ? static_cast<unsigned char>(data_[pos_]) : -1;
  }

  // The offset in the whole text of the current position.
  size_t Offset() const { return base_ + pos_; }

  // The error at the current position. A failure to read the text comes first: what looks
  // wrong may only be where the text was cut off.
  Error Fail(std::string_view what) const { return FailAt(Offset(), what); }
  Error FailAt(size_t offset, std::string_view what) const {
    if (read_error_)
      return *read_error_;
    std::string path = path_.Text();
    return Error{"json: at offset " + std::to_string(offset) + ": " +
                 (path.empty() ? "" : path + ": ") + std::string(what)};
  }

  // Reads the object at the current position, calling `member(key)` for each member; the
  // callback reads (or skips) the member's value.
  template <typename Member>
  Result<void> ReadObject(Member member) {
    if (Result<void> open = Open(); !open)
      return open;
    if (Peek() == '}') {
      ++pos_;
      --depth_;
      return {};
    }
    for (;;) {
      Result<std::string_view> key = MemberKey();
      if (!key)
        return key.error();
      if (Result<void> r = member(*key); !r)
        return r;
      int c = Peek();
      if (c == '}')
        break;
      if (c != ',')
        return Fail("want ',' or '}' after an object member, got " + Found());
      ++pos_;
    }
    ++pos_;
    --depth_;
    return {};
  }

  // Reads the array at the current position, calling `element(index)` for each element.
  template <typename Element>
  Result<void> ReadArray(Element element) {
    if (Result<void> open = Open(); !open)
      return open;
    if (Peek() == ']') {
      ++pos_;
      --depth_;
      return {};
    }
    for (int64_t index = 0;; ++index) {
      SkipSpace();
      if (Result<void> r = element(index); !r)
        return r;
      int c = Peek();
      if (c == ']')
        break;
      if (c != ',')
        return Fail("want ',' or ']' after an array element, got " + Found());
      ++pos_;
    }
    ++pos_;
    --depth_;
    return {};
  }

  // Reads null when it stands at the current position.
  Result<bool> ReadNull() {
    if (Peek() != 'n')
      return false;
    if (Result<void> r = Literal("null"); !r)
      return r.error();
    return true;
  }

  // An integer field: null leaves it as it was.
  Result<void> ReadInt(int64_t& out) {
    int c = Peek();
    if (c == 'n')
      return Literal("null");
    if (c != '-' && !(c >= '0' && c <= '9'))
      return WrongType("an integer");
    if (std::optional<int64_t> value = PlainInteger()) {
      out = *value;
      return {};
    }
    const size_t start = Offset();
    Result<std::string_view> number = ScanNumber();
    if (!number)
      return number.error();
    if (!integer_)
      return FailAt(start, "want an integer, got the number " + Shown(*number));
    bool negative = (*number)[0] == '-';
    uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t value = 0;
    for (char digit : number->substr(negative ? 1 : 0)) {
      auto d = static_cast<uint64_t>(digit - '0');
      if (value > (limit - d) / 10)
        return FailAt(start, "the number " + Shown(*number) + " does not fit 64 bits");
      value = value * 10 + d;
    }
    out = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
    return {};
  }

  // A text field: null leaves it as it was.
  Result<void> ReadText(std::string& out) {
    int c = Peek();
    if (c == 'n')
      return Literal("null");
    if (c != '"')
      return WrongType("a string");
    Result<std::string_view> text = ReadString();
    if (!text)
      return text.error();
    out.assign(*text);
    return {};
  }

  // A time field, RFC 3339 text: null leaves it as it was.
  Result<void> ReadTime(Timestamp& out) {
    int c = Peek();
    if (c == 'n')
      return Literal("null");
    if (c != '"')
      return WrongType("a time as RFC 3339 text");
    const size_t start = Offset();
    Result<std::string_view> text = ReadString();
    if (!text)
      return text.error();
    Result<Timestamp> time = ParseRfc3339(*text);
    if (!time)
      return FailAt(start, time.error().message);
    out = std::move(*time);
    return {};
  }

  // The error for a value of the wrong type at the current position; a value that is not
  // even valid JSON gets the syntax error instead.
  Error WrongType(std::string_view want) {
    const size_t start = Offset();
    int c = Peek();
    std::string got;
    if (c == '{') {
      got = "an object";
    } else if (c == '[') {
      got = "an array";
    } else if (c == '"') {
      got = "a string";
    } else if (c == 't' || c == 'f' || c == 'n') {
      if (Result<void> r = Literal(c == 't' ? "true" : c == 'f' ? "false" : "null"); !r)
        return r.error();
      got = c == 'n' ? "null" : "a boolean";
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      Result<std::string_view> number = ScanNumber();
      if (!number)
        return number.error();
      got = "the number " + Shown(*number);
    } else {
      return Fail("want a value, got " + Found());
    }
    return FailAt(start, "want " + std::string(want) + ", got " + got);
  }

  // Reads past the value at the current position, checking it is valid JSON.
  Result<void> SkipValue() {
    // The closing bracket of each level opened here, innermost last.
    std::string open;
    for (;;) {
      // A value.
      int c = Peek();
      if (c == '{' || c == '[') {
        if (Result<void> r = Open(); !r)
          return r;
        open += c == '{' ? '}' : ']';
        if (Peek() != open.back()) {
          if (c == '{') {
            if (Result<std::string_view> key = MemberKey(); !key)
              return key.error();
          }
          continue;
        }
        ++pos_;
        open.pop_back();
        --depth_;
      } else if (c == '"') {
        if (Result<std::string_view> s = ReadString(); !s)
          return s.error();
      } else if (c == 't' || c == 'f' || c == 'n') {
        if (Result<void> r = Literal(c == 't' ? "true" : c == 'f' ? "false" : "null"); !r)
          return r;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (Result<std::string_view> r = ScanNumber(); !r)
          return r.error();
      } else {
        return Fail("want a value, got " + Found());
      }
      // What follows it: the next member or element, or the ends of levels.
      for (;;) {
        if (open.empty())
          return {};
        c = Peek();
        if (c == ',') {
          ++pos_;
          if (open.back() == '}') {
            if (Result<std::string_view> key = MemberKey(); !key)
              return key.error();
          }
          break;
        }
        if (c != open.back()) {
          return Fail(std::string("want ',' or '") + open.back() + "' after " +
                      (open.back() == '}' ? "an object member" : "an array element") + ", got " +
                      Found());
        }
        ++pos_;
        open.pop_back();
        --depth_;
      }
    }
  }

  // Reads the snapshot at the current position (an opening brace) when it is written as the
  // writer writes it (see written::ReadSnapshot), reading on as far as it goes; false, having read
  // nothing, for any other snapshot. Into `s` unless the snapshot's text is all that is
  // wanted (`want_text`) and is in the written form: then `text` holds it, good until the
  // reader reads on.
  bool QuickSnapshot(pelto::Snapshot& s, bool want_text, std::string_view& text) {
    for (;;) {
      bool written = false;
      size_t size = 0;
      const char* start = data_ + pos_;
      const char* end = data_ + end_;
      written::Scan scan = written::ReadSnapshot(start, end, s, !want_text, hour_, written, size);
      const bool as_text = scan == written::Scan::Done && want_text && written;
      if (scan == written::Scan::Done && want_text && !written)
        scan = written::ReadSnapshot(start, end, s, true, hour_, written, size);
      if (scan == written::Scan::Done) {
        text = as_text ? std::string_view(start, size) : std::string_view();
        pos_ += size;
        return true;
      }
      if (scan == written::Scan::Other)
        return false;
      mark_ = pos_;  // the snapshot goes on in the next piece: kept from its start
      bool more = Refill();
      mark_ = kNoMark;
      if (!more)
        return false;
    }
  }

  // Reads the string at the current position (a double quote), decoded: the text itself when
  // it holds no escape and no invalid byte, else a decoded copy. The view is good until the
  // reader reads on; with `keep_mark`, the text from the string's start on stays at hand after.
  Result<std::string_view> ReadString(bool keep_mark = false) {
    const size_t start = Offset();
    mark_ = pos_;
    ++pos_;
    // Plain bytes and valid multi-byte sequences stand as they are.
    for (;;) {
      size_t i = PlainBytes(pos_);
      pos_ = i;
      if (i == end_) {
        if (!Refill())
          return FailAt(start, "the string does not end");
        continue;
      }
      char c = data_[i];
      if (c == '"') {
        std::string_view text(data_ + mark_ + 1, i - mark_ - 1);
        ++pos_;
        if (!keep_mark)
          mark_ = kNoMark;
        return text;
      }
      if (static_cast<unsigned char>(c) < 0x80)
        break;  // an escape or a control character
      Ensure(4);
      text::Decoded d = text::DecodeFront(std::string_view(data_ + pos_, end_ - pos_));
      if (!d.valid)
        break;
      pos_ += d.size;
    }
    // The rest is decoded into the copy.
    scratch_.assign(data_ + mark_ + 1, pos_ - mark_ - 1);
    mark_ = kNoMark;
    for (;;) {
      size_t i = PlainBytes(pos_);
      scratch_.append(data_ + pos_, i - pos_);
      pos_ = i;
      if (i == end_) {
        if (!Refill())
          return FailAt(start, "the string does not end");
        continue;
      }
      auto c = static_cast<unsigned char>(data_[i]);
      if (c == '"') {
        ++pos_;
        return std::string_view(scratch_);
      }
      if (c >= 0x80) {
        Ensure(4);
        text::Decoded d = text::DecodeFront(std::string_view(data_ + pos_, end_ - pos_));
        scratch_.append(d.valid ? std::string_view(data_ + pos_, d.size) : kReplacement);
        pos_ += d.size;
      } else if (c < 0x20) {
        return Fail("a control character (byte " + std::to_string(c) +
                    ") must be escaped in a string");
      } else if (Result<void> r = Escape(); !r) {
        return r.error();
      }
    }
  }

 private:
  static constexpr size_t kNoMark = SIZE_MAX;
  // How much is read from a source at a time.
  static constexpr size_t kPiece = size_t{1} << 20;

  void SkipByteOrderMark() {
    Ensure(3);
    if (std::string_view(data_ + pos_, end_ - pos_).starts_with("\xEF\xBB\xBF"))
      pos_ += 3;  // a byte order mark, as some editors write
  }

  // Reads on from the source, keeping what is left from the mark (or from the current
  // position) on; false when there is nothing more.
  bool Refill() {
    if (more_ == nullptr || done_)
      return false;
    size_t keep = std::min(mark_, pos_);
    if (keep > 0) {
      std::memmove(piece_.get(), piece_.get() + keep, end_ - keep);
      base_ += keep;
      end_ -= keep;
      pos_ -= keep;
      if (mark_ != kNoMark)
        mark_ -= keep;
    }
    if (piece_size_ - end_ < kPiece / 2) {
      // A long string or snapshot is kept whole. The bytes are read over: not filled first.
      size_t size = std::max(piece_size_ * 2, kPiece);
      std::unique_ptr<char[]> larger = std::make_unique_for_overwrite<char[]>(size);
      if (end_ > 0)
        std::memcpy(larger.get(), piece_.get(), end_);
      piece_ = std::move(larger);
      piece_size_ = size;
    }
    data_ = piece_.get();
    Result<size_t> n = (*more_)(piece_.get() + end_, piece_size_ - end_);
    if (!n) {
      read_error_ = n.error();
      done_ = true;
      return false;
    }
    if (*n == 0) {
      done_ = true;
      return false;
    }
    end_ += *n;
    return true;
  }

  // Where the bytes that a string holds as they are end, from `i` on: at a quote, a backslash,
  // a control character, a byte of a multi-byte sequence or the end of what is at hand.
  size_t PlainBytes(size_t i) const {
    while (i + 8 <= end_) {
      uint64_t word = text::Load8(data_ + i);
      if (text::HasByteBelow(word, 0x20) || text::HasHighByte(word) || text::HasByte(word, '"') ||
          text::HasByte(word, '\\'))
        break;
      i += 8;
    }
    while (i < end_ && kStringBytes[static_cast<unsigned char>(data_[i])] == 0)
      ++i;
    return i;
  }

  // Makes at least `n` bytes from the current position available where the text has them.
  void Ensure(size_t n) {
    while (end_ - pos_ < n && Refill()) {
    }
  }

  void SkipSpace() {
    for (;;) {
      while (pos_ < end_ && IsJsonSpace(data_[pos_]))
        ++pos_;
      if (pos_ < end_ || !Refill())
        return;
    }
  }

  // Takes the bracket at the current position, one level deeper.
  Result<void> Open() {
    if (depth_ == kMaxNesting)
      return Fail("nesting deeper than " + std::to_string(kMaxNesting) + " levels");
    ++depth_;
    ++pos_;
    return {};
  }

  // Reads an object member's key, the colon after it and the white space before the value.
  // The key is good until the reader reads on.
  Result<std::string_view> MemberKey() {
    // Most keys are plain, with the colon and the value right after them.
    if (pos_ < end_ && data_[pos_] == '"') {
      size_t i = pos_ + 1;
      while (i < end_ && kStringBytes[static_cast<unsigned char>(data_[i])] == 0)
        ++i;
      if (i + 2 < end_ && data_[i] == '"' && data_[i + 1] == ':' && !IsJsonSpace(data_[i + 2])) {
        std::string_view key(data_ + pos_ + 1, i - pos_ - 1);
        pos_ = i + 2;
        return key;
      }
    }
    if (Peek() != '"')
      return Fail("want a string as object key, got " + Found());
    // The mark stays on the key while what follows it is read, so that the key stays at hand.
    Result<std::string_view> key = ReadString(true);
    if (!key)
      return key.error();
    const bool decoded = key->data() == scratch_.data();
    const size_t length = key->size();
    if (Peek() != ':') {
      mark_ = kNoMark;
      return Fail("want ':' after an object key, got " + Found());
    }
    ++pos_;
    SkipSpace();
    std::string_view kept =
        decoded ? std::string_view(scratch_) : std::string_view(data_ + mark_ + 1, length);
    mark_ = kNoMark;
    return kept;
  }

  // The literal `word` at the current position.
  Result<void> Literal(std::string_view word) {
    Ensure(word.size());
    if (std::string_view(data_ + pos_, std::min(word.size(), end_ - pos_)) != word)
      return Fail("want a value, got " + Found());
    pos_ += word.size();
    return {};
  }

  // Reads the integer at the current position when it is one of at most 18 digits that the
  // text at hand holds whole: most numbers, read in one go.
  std::optional<int64_t> PlainInteger() {
    size_t i = pos_;
    bool negative = data_[i] == '-';
    i += negative;
    const size_t first = i;
    int64_t value = 0;
    while (i < end_ && i - first < 18 && data_[i] >= '0' && data_[i] <= '9')
      value = value * 10 + (data_[i++] - '0');
    // A longer number, a fraction, an exponent, a leading zero or the end of the text at hand
    // is left to the whole reading.
    if (i == first || i == end_ || (data_[i] >= '0' && data_[i] <= '9') || data_[i] == '.' ||
        data_[i] == 'e' || data_[i] == 'E' || (data_[first] == '0' && i - first > 1))
      return std::nullopt;
    pos_ = i;
    return negative ? -value : value;
  }

  // Reads past the number at the current position; its text, good until the reader reads on.
  // Whether it is an integer is left in integer_.
  Result<std::string_view> ScanNumber() {
    const size_t start = Offset();
    mark_ = pos_;
    integer_ = true;
    auto at = [&](auto is) {
      if (pos_ == end_)
        Refill();
      return pos_ < end_ && is(data_[pos_]);
    };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto digits = [&] {
      bool any = false;
      while (at(digit)) {
        ++pos_;
        any = true;
      }
      return any;
    };
    auto fail = [&](std::string_view what) {
      mark_ = kNoMark;
      return FailAt(start, what);
    };
    if (at([](char c) { return c == '-'; }))
      ++pos_;
    if (at([](char c) { return c == '0'; }))
      ++pos_;
    else if (!digits())
      return fail("a number needs digits");
    if (at([](char c) { return c == '.'; })) {
      integer_ = false;
      ++pos_;
      if (!digits())
        return fail("a number needs digits after its decimal point");
    }
    if (at([](char c) { return c == 'e' || c == 'E'; })) {
      integer_ = false;
      ++pos_;
      if (at([](char c) { return c == '+' || c == '-'; }))
        ++pos_;
      if (!digits())
        return fail("a number needs digits in its exponent");
    }
    std::string_view number(data_ + mark_, pos_ - mark_);
    mark_ = kNoMark;
    return number;
  }

  // Decodes the escape at the current position (a backslash) into the copy and moves past it.
  Result<void> Escape() {
    Ensure(12);  // the longest: a pair of \u escapes
    if (end_ - pos_ < 2)
      return Fail("the string does not end");
    const char* simple = nullptr;
    switch (data_[pos_ + 1]) {
      case '"':
        simple = "\"";
        break;
      case '\\':
        simple = "\\";
        break;
      case '/':
        simple = "/";
        break;
      case 'b':
        simple = "\b";
        break;
      case 'f':
        simple = "\f";
        break;
      case 'n':
        simple = "\n";
        break;
      case 'r':
        simple = "\r";
        break;
      case 't':
        simple = "\t";
        break;
      case 'u':
        break;
      default:
        return Fail("invalid escape in a string");
    }
    if (simple != nullptr) {
      scratch_ += simple;
      pos_ += 2;
      return {};
    }
    long unit = Hex4(pos_ + 2);
    if (unit < 0)
      return Fail("\\u wants four hexadecimal digits");
    char32_t rune = static_cast<char32_t>(unit);
    size_t length = 6;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      long low = end_ - pos_ >= 8 && data_[pos_ + 6] == '\\' && data_[pos_ + 7] == 'u'
                     ? Hex4(pos_ + 8)
                     : -1;
      if (low < 0xDC00 || low > 0xDFFF)
        return Fail("a \\u escape of a high surrogate wants a low surrogate after it");
      rune = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
             (static_cast<char32_t>(low) - 0xDC00);
      length = 12;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return Fail("a \\u escape of a low surrogate without a high one before it");
    }
    scratch_ += text::Encode(rune);
    pos_ += length;
    return {};
  }

  // Four hexadecimal digits at `at` as a number, or -1.
  long Hex4(size_t at) const {
    if (at + 4 > end_)
      return -1;
    long value = 0;
    for (size_t k = at; k < at + 4; ++k) {
      int digit = text::DigitValue(data_[k]);
      if (digit < 0)
        return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  // What stands at the current position, for an error.
  std::string Found() const {
    if (pos_ >= end_)
      return "the end of the input";
    auto c = static_cast<unsigned char>(data_[pos_]);
    if (c > 0x20 && c < 0x7F)
      return std::string("'") + static_cast<char>(c) + "'";
    return "byte " + std::to_string(c);
  }

  // A number's text for an error, cut short when it is long.
  static std::string Shown(std::string_view number) {
    constexpr size_t kShown = 40;
    return number.size() <= kShown ? std::string(number)
                                   : std::string(number.substr(0, kShown)) + "...";
  }

  Path path_;
  // The text at hand: all of it, or the piece read last (with what is kept from before).
  const char* data_ = nullptr;
  size_t end_ = 0;
  size_t pos_ = 0;
  size_t base_ = 0;  // offset in the whole text of data_[0]
  // Where the token being read began, when its bytes are still wanted; or kNoMark.
  size_t mark_ = kNoMark;
  const ReadMore* more_ = nullptr;
  std::unique_ptr<char[]> piece_;
  size_t piece_size_ = 0;
  bool done_ = false;
  std::optional<Error> read_error_;
  int depth_ = 0;
  bool integer_ = false;     // whether the number read last is an integer
  std::string scratch_;      // a decoded string
  written::KnownHour hour_;  // the zone of the hour of the time read last
};

// Reads the records, each level by its own function.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text, Reading reading = Reading::Quick)
      : r_(text), reading_(reading) {}
  explicit RecordReader(const ReadMore& more, Reading reading = Reading::Quick)
      : r_(more), reading_(reading) {}

  Reader& reader() { return r_; }

  // The members of a snapshot object into `s`, which holds the previous snapshot read:
  // its windows are refilled in place, so their texts keep their storage.
  Result<void> Snapshot(pelto::Snapshot& s) {
    s.Time = Timestamp{};
    s.Active = 0;
    s.Visible.clear();
    s.windows_when_empty = EmptyList::Null;
    s.visible_when_empty = EmptyList::Null;
    size_t windows = 0;
    Result<void> read = r_.ReadObject([&](std::string_view key) -> Result<void> {
      if (KeyIs(key, "time"))
        return Field("Time", [&] { return r_.ReadTime(s.Time); });
      if (KeyIs(key, "windows"))
        return Field("Windows", [&] { return Windows(s, windows); });
      if (KeyIs(key, "active"))
        return Field("Active", [&] { return r_.ReadInt(s.Active); });
      if (KeyIs(key, "visible"))
        return Field("Visible", [&] { return Visible(s); });
      return r_.SkipValue();
    });
    s.Windows.resize(windows);
    return read;
  }

  // A list of snapshots, each handed to `sink`.
  Result<EmptyList> Snapshots(SnapshotSink& sink) {
    Result<bool> null = r_.ReadNull();
    if (!null)
      return null.error();
    if (Result<void> restart = sink.Restart(); !restart)
      return restart.error();
    if (*null)
      return EmptyList::Null;
    if (r_.Peek() != '[')
      return r_.WrongType("an array");
    const bool want_text = sink.TakesWrittenText();
    Result<void> read = r_.ReadArray([&](int64_t index) -> Result<void> {
      r_.path().SetIndex(index);
      if (r_.Peek() != '{')
        return r_.WrongType("an object");
      if (reading_ == Reading::Quick) {
        std::string_view text;
        if (r_.QuickSnapshot(snapshot_, want_text, text))
          return text.empty() ? sink.Add(snapshot_) : sink.AddWritten(text);
      }
      if (Result<void> r = Snapshot(snapshot_); !r)
        return r;
      return sink.Add(snapshot_);
    });
    if (!read)
      return read.error();
    return EmptyList::Array;
  }

 private:
  // Reads one field's value with the field named in errors.
  template <typename Read>
  Result<void> Field(const char* name, Read read) {
    r_.path().Push(name);
    Result<void> r = read();
    r_.path().Pop();
    return r;
  }

  // A list: null empties it (written back as null), an array replaces it.
  template <typename ReadItem>
  Result<void> List(EmptyList& when_empty, ReadItem item) {
    Result<bool> null = r_.ReadNull();
    if (!null)
      return null.error();
    when_empty = *null ? EmptyList::Null : EmptyList::Array;
    if (*null)
      return {};
    if (r_.Peek() != '[')
      return r_.WrongType("an array");
    return r_.ReadArray([&](int64_t index) {
      r_.path().SetIndex(index);
      return item();
    });
  }

  Result<void> Windows(pelto::Snapshot& s, size_t& count) {
    count = 0;
    return List(s.windows_when_empty, [&]() -> Result<void> {
      // An entry may not be null: the program never writes one, and dropping it would lose
      // what the user wrote there.
      if (r_.Peek() != '{')
        return r_.WrongType("an object");
      if (count == s.Windows.size())
        s.Windows.emplace_back();
      Window& w = s.Windows[count++];
      w.ID = 0;
      w.Desktop = 0;
      w.Name.clear();
      return r_.ReadObject([&](std::string_view key) -> Result<void> {
        if (KeyIs(key, "id"))
          return Field("ID", [&] { return r_.ReadInt(w.ID); });
        if (KeyIs(key, "desktop"))
          return Field("Desktop", [&] { return r_.ReadInt(w.Desktop); });
        if (KeyIs(key, "name"))
          return Field("Name", [&] { return r_.ReadText(w.Name); });
        return r_.SkipValue();
      });
    });
  }

  Result<void> Visible(pelto::Snapshot& s) {
    s.Visible.clear();
    return List(s.visible_when_empty, [&]() -> Result<void> {
      if (r_.Peek() == 'n')
        return r_.WrongType("an integer");
      int64_t id = 0;
      if (Result<void> r = r_.ReadInt(id); !r)
        return r;
      s.Visible.push_back(id);
      return {};
    });
  }

  Reader r_;
  Reading reading_;
  pelto::Snapshot snapshot_;
};

// Collects what the reader hands on into a stream.
class Collect : public SnapshotSink {
 public:
  explicit Collect(Stream& stream) : stream_(stream) {}
  Result<void> Restart() override {
    stream_.Snapshots.clear();
    return {};
  }
  Result<void> Add(Snapshot& snapshot) override {
    stream_.Snapshots.push_back(std::move(snapshot));
    return {};
  }

 private:
  Stream& stream_;
};

}  // namespace

void AppendString(std::string& out, std::string_view text) {
  // The plain runs go as they are; only the rest is written through the room of its escapes,
  // so that a long label does not make (and fill) six times its size first.
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    size_t plain = i;
    for (; i + 8 <= text.size(); i += 8) {
      uint64_t word = text::Load8(text.data() + i);
      if (text::HasByteBelow(word, 0x20) || text::HasHighByte(word) || text::HasByte(word, '"') ||
          text::HasByte(word, '\\') || text::HasByte(word, '<') || text::HasByte(word, '>') ||
          text::HasByte(word, '&'))
        break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80 &&
           kAsciiEscapes[static_cast<unsigned char>(text[i])] == 0)
      ++i;
    out.append(text.data() + plain, i - plain);
    if (i == text.size())
      break;
    // One character that may want an escape: a byte below 0x80, or a whole sequence.
    size_t size =
        static_cast<unsigned char>(text[i]) < 0x80 ? 1 : text::DecodeFront(text.substr(i)).size;
    char room[8];
    char* end = WriteString(room, text.substr(i, size));
    out.append(room + 1, end - 1);  // without the quotes WriteString puts around it
    i += size;
  }
  out += '"';
}

std::string EncodeString(std::string_view text) {
  std::string out;
  AppendString(out, text);
  return out;
}

Result<void> AppendSnapshot(std::string& out, const Snapshot& snapshot) {
  Writer w(out, false);
  return WriteSnapshot(w, snapshot);
}

StreamWriter::StreamWriter(std::string& out) : out_(out) {
  out_ += "{\"Snapshots\":";
}

Result<void> StreamWriter::Add(const Snapshot& snapshot) {
  out_ += added_++ == 0 ? '[' : ',';
  return AppendSnapshot(out_, snapshot);
}

void StreamWriter::AddWritten(std::string_view text) {
  out_ += added_++ == 0 ? '[' : ',';
  out_ += text;
}

void StreamWriter::Finish(EmptyList when_empty) {
  if (added_ == 0)
    out_ += when_empty == EmptyList::Null ? "null" : "[]";
  else
    out_ += ']';
  out_ += '}';
}

Result<std::string> EncodeStream(const Stream& stream) {
  std::string out;
  StreamWriter w(out);
  for (const Snapshot& s : stream.Snapshots) {
    if (Result<void> r = w.Add(s); !r)
      return r.error();
  }
  w.Finish(stream.snapshots_when_empty);
  return out;
}

Result<std::string> EncodeSnapshotIndented(const Snapshot& snapshot) {
  std::string out;
  {
    Writer w(out, true);
    if (Result<void> r = WriteSnapshot(w, snapshot); !r)
      return r.error();
  }
  return out;
}

namespace {

// Reads a stream with `records`, which holds the text.
Result<EmptyList> ReadStreamWith(RecordReader& records, SnapshotSink& sink, bool blank_is_empty) {
  Reader& r = records.reader();
  if (r.AtEnd()) {
    if (r.read_error())
      return *r.read_error();
    if (blank_is_empty)
      return EmptyList::Null;
    return Error{"EOF"};
  }
  EmptyList shape = EmptyList::Null;
  Result<bool> null = r.ReadNull();
  if (!null)
    return null.error();
  if (!*null) {
    if (r.Peek() != '{')
      return r.WrongType("an object");
    Result<void> read = r.ReadObject([&](std::string_view key) -> Result<void> {
      if (!KeyIs(key, "snapshots"))
        return r.SkipValue();
      r.path().Push("Snapshots");
      Result<EmptyList> list = records.Snapshots(sink);
      r.path().Pop();
      if (!list)
        return list.error();
      shape = *list;
      return {};
    });
    if (!read)
      return read.error();
  }
  // Anything after the value would be lost by the next rewrite: refused.
  if (!r.AtEnd())
    return r.Fail("more follows the JSON value");
  if (r.read_error())
    return *r.read_error();
  return shape;
}

Result<Snapshot> DecodeSnapshotWith(RecordReader& records) {
  Reader& r = records.reader();
  if (r.AtEnd())
    return r.read_error() ? *r.read_error() : Error{"EOF"};
  Snapshot snapshot;
  Result<bool> null = r.ReadNull();
  if (!null)
    return null.error();
  if (*null)
    return snapshot;
  if (r.Peek() != '{')
    return r.WrongType("an object");
  if (Result<void> read = records.Snapshot(snapshot); !read)
    return read.error();
  return snapshot;
}

}  // namespace

Result<EmptyList> ReadStream(std::string_view text, SnapshotSink& sink, bool blank_is_empty,
                             Reading reading) {
  RecordReader records(text, reading);
  return ReadStreamWith(records, sink, blank_is_empty);
}

Result<EmptyList> ReadStream(const ReadMore& more, SnapshotSink& sink, bool blank_is_empty,
                             Reading reading) {
  RecordReader records(more, reading);
  return ReadStreamWith(records, sink, blank_is_empty);
}

Result<Stream> DecodeStream(std::string_view text) {
  Stream stream;
  Collect collect(stream);
  Result<EmptyList> shape = ReadStream(text, collect);
  if (!shape)
    return shape.error();
  stream.snapshots_when_empty = *shape;
  return stream;
}

Result<Snapshot> DecodeSnapshot(std::string_view text) {
  RecordReader records(text);
  return DecodeSnapshotWith(records);
}

Result<Snapshot> DecodeSnapshot(const ReadMore& more) {
  RecordReader records(more);
  return DecodeSnapshotWith(records);
}

}  // namespace pelto
