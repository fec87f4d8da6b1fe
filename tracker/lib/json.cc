// JSON writer and reader of the records.
#include "lib/json.h"

#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "lib/text.h"

namespace pelto {
namespace {

// ---- Writing ----

// Emits tokens, with the layout of compact or two-blank indented JSON.
class Writer {
 public:
  explicit Writer(bool indented) : indented_(indented) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(std::string_view key) {
    Separate();
    out_ += EncodeString(key);
    out_ += indented_ ? ": " : ":";
    after_key_ = true;
  }
  void Int(int64_t value) {
    BeforeValue();
    out_ += std::to_string(value);
  }
  void String(std::string_view value) {
    BeforeValue();
    out_ += EncodeString(value);
  }
  void Null() {
    BeforeValue();
    out_ += "null";
  }
  std::string Take() { return std::move(out_); }

 private:
  void BeforeValue() {
    if (after_key_)
      after_key_ = false;
    else if (!open_.empty())
      Separate();  // an array element
  }
  void Separate() {
    if (open_.back()++ > 0)
      out_ += ',';
    NewLine(open_.size());
  }
  void NewLine(size_t level) {
    if (indented_) {
      out_ += '\n';
      out_.append(2 * level, ' ');
    }
  }
  void Open(char bracket) {
    BeforeValue();
    out_ += bracket;
    open_.push_back(0);
  }
  void Close(char bracket) {
    size_t members = open_.back();
    open_.pop_back();
    if (members > 0)
      NewLine(open_.size());
    out_ += bracket;
  }

  bool indented_;
  bool after_key_ = false;
  std::vector<size_t> open_;  // members written so far at each open level
  std::string out_;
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
  Result<std::string> time = FormatRfc3339(s.Time);
  if (!time)
    return time.error();
  w.BeginObject();
  w.Key("Time");
  w.String(*time);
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

using Json = nlohmann::ordered_json;

bool IsJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

// Each byte that is not part of valid UTF-8 becomes U+FFFD, as the writer would write it.
std::string ReplaceInvalidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    text::Decoded d = text::DecodeFront(bytes.substr(i));
    out += d.valid ? bytes.substr(i, d.size) : "\xEF\xBF\xBD";
    i += d.size;
  }
  return out;
}

std::string Describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "a boolean";
    default:
      return "the number " + v.dump();
  }
}

Error WrongType(const std::string& path, std::string_view want, const Json& v) {
  return Error{"json: " + (path.empty() ? std::string() : path + ": ") + "want " +
               std::string(want) + ", got " + Describe(v)};
}

// Null leaves a field as it was, as for a missing key.
Result<void> ReadInt(const Json& v, const std::string& path, int64_t& out) {
  if (v.is_null())
    return {};
  if (v.is_number_unsigned()) {
    auto value = v.get<uint64_t>();
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return Error{"json: " + path + ": the number " + v.dump() + " does not fit 64 bits"};
    out = static_cast<int64_t>(value);
    return {};
  }
  if (v.is_number_integer()) {
    out = v.get<int64_t>();
    return {};
  }
  return WrongType(path, "an integer", v);
}

Result<void> ReadString(const Json& v, const std::string& path, std::string& out) {
  if (v.is_null())
    return {};
  if (!v.is_string())
    return WrongType(path, "a string", v);
  out = v.get<std::string>();
  return {};
}

Result<void> ReadTime(const Json& v, const std::string& path, Timestamp& out) {
  if (v.is_null())
    return {};
  if (!v.is_string())
    return WrongType(path, "a time as RFC 3339 text", v);
  Result<Timestamp> time = ParseRfc3339(v.get<std::string>());
  if (!time)
    return Error{"json: " + path + ": " + time.error().message};
  out = std::move(*time);
  return {};
}

// A list: null empties it (written back as null), an array replaces it.
template <typename T, typename ReadItem>
Result<void> ReadList(const Json& v, const std::string& path, std::vector<T>& out,
                      EmptyList& when_empty, ReadItem read_item) {
  out.clear();
  if (v.is_null()) {
    when_empty = EmptyList::Null;
    return {};
  }
  if (!v.is_array())
    return WrongType(path, "an array", v);
  when_empty = EmptyList::Array;
  for (size_t i = 0; i < v.size(); ++i) {
    T item{};
    if (Result<void> r = read_item(v[i], path + "[" + std::to_string(i) + "]", item); !r)
      return r;
    out.push_back(std::move(item));
  }
  return {};
}

// Calls `field(key, value)` for every member of the object `v`, in document order, so that
// of two keys naming one field the later wins.
template <typename Field>
Result<void> ForEachMember(const Json& v, const std::string& path, Field field) {
  if (!v.is_object())
    return WrongType(path, "an object", v);
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (Result<void> r = field(it.key(), it.value()); !r)
      return r;
  }
  return {};
}

// An entry of a list of records may not be null: the program never writes one, and
// dropping it would lose what the user wrote there.
Result<void> ReadWindow(const Json& v, const std::string& path, Window& w) {
  if (v.is_null())
    return WrongType(path, "an object", v);
  return ForEachMember(v, path, [&](std::string_view key, const Json& value) -> Result<void> {
    if (EqualFold(key, "ID"))
      return ReadInt(value, path + ".ID", w.ID);
    if (EqualFold(key, "Desktop"))
      return ReadInt(value, path + ".Desktop", w.Desktop);
    if (EqualFold(key, "Name"))
      return ReadString(value, path + ".Name", w.Name);
    return {};
  });
}

Result<void> ReadSnapshot(const Json& v, const std::string& path, Snapshot& s) {
  std::string prefix = path.empty() ? "" : path + ".";
  return ForEachMember(v, path, [&](std::string_view key, const Json& value) -> Result<void> {
    if (EqualFold(key, "Time"))
      return ReadTime(value, prefix + "Time", s.Time);
    if (EqualFold(key, "Windows"))
      return ReadList(value, prefix + "Windows", s.Windows, s.windows_when_empty, ReadWindow);
    if (EqualFold(key, "Active"))
      return ReadInt(value, prefix + "Active", s.Active);
    if (EqualFold(key, "Visible")) {
      return ReadList(value, prefix + "Visible", s.Visible, s.visible_when_empty,
                      [](const Json& item, const std::string& item_path, int64_t& id) {
                        if (item.is_null())
                          return Result<void>(WrongType(item_path, "an integer", item));
                        return ReadInt(item, item_path, id);
                      });
    }
    return {};
  });
}

Result<void> ReadStream(const Json& v, Stream& stream) {
  return ForEachMember(v, "", [&](std::string_view key, const Json& value) -> Result<void> {
    if (!EqualFold(key, "Snapshots"))
      return {};
    return ReadList(value, "Snapshots", stream.Snapshots, stream.snapshots_when_empty,
                    [](const Json& item, const std::string& item_path, Snapshot& s) {
                      if (item.is_null())
                        return Result<void>(WrongType(item_path, "an object", item));
                      return ReadSnapshot(item, item_path, s);
                    });
  });
}

// Where the first JSON value of `text` ends, found by matching brackets outside strings; the
// parser then checks that this part is one valid value.
size_t FirstValueEnd(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsJsonSpace(text[i]))
    ++i;
  int depth = 0;
  bool in_string = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      if (!in_string && depth == 0)
        return i + 1;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth <= 0)
        return i + 1;
    } else if (depth == 0 && (IsJsonSpace(c) || c == ',' || c == ':')) {
      return i;  // the end of a number or literal
    }
  }
  return text.size();
}

// Parses the first JSON value of `text`; with `whole`, only white space may follow it.
Result<Json> Parse(std::string_view text, bool whole) {
  size_t end = FirstValueEnd(text);
  bool blank = true;
  for (char c : text.substr(0, end))
    blank = blank && IsJsonSpace(c);
  if (blank)
    return Error{"EOF"};
  Json json;
  try {
    json = Json::parse(ReplaceInvalidUtf8(text.substr(0, end)));
  } catch (const Json::parse_error& e) {
    std::string message = e.what();
    if (size_t bracket = message.find("] "); bracket != std::string::npos)
      message.erase(0, bracket + 2);
    return Error{"json: " + message};
  }
  for (size_t i = end; whole && i < text.size(); ++i) {
    if (!IsJsonSpace(text[i]))
      return Error{"json: more follows the JSON value, from byte " + std::to_string(i + 1)};
  }
  return json;
}

}  // namespace

std::string EncodeString(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size();) {
    text::Decoded d = text::DecodeFront(text.substr(i));
    i += d.size;
    if (!d.valid) {
      out += "\\ufffd";
      continue;
    }
    char32_t r = d.rune;
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (r == '\n') {
      out += "\\n";
    } else if (r == '\r') {
      out += "\\r";
    } else if (r == '\t') {
      out += "\\t";
    } else if (r < 0x20 || r == '<' || r == '>' || r == '&' || r == 0x2028 || r == 0x2029) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(r));
      out += buffer;
    } else {
      out.append(text.substr(i - d.size, d.size));
    }
  }
  out += '"';
  return out;
}

Result<std::string> EncodeStream(const Stream& stream) {
  Writer w(false);
  w.BeginObject();
  w.Key("Snapshots");
  if (stream.Snapshots.empty() && stream.snapshots_when_empty == EmptyList::Null) {
    w.Null();
  } else {
    w.BeginArray();
    for (const Snapshot& s : stream.Snapshots) {
      if (Result<void> r = WriteSnapshot(w, s); !r)
        return r.error();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.Take();
}

Result<std::string> EncodeSnapshotIndented(const Snapshot& snapshot) {
  Writer w(true);
  if (Result<void> r = WriteSnapshot(w, snapshot); !r)
    return r.error();
  return w.Take();
}

Result<Stream> DecodeStream(std::string_view text) {
  Result<Json> json = Parse(text, true);
  if (!json)
    return json.error();
  Stream stream;
  if (json->is_null())
    return stream;
  if (Result<void> r = ReadStream(*json, stream); !r)
    return r.error();
  return stream;
}

Result<Snapshot> DecodeSnapshot(std::string_view text) {
  Result<Json> json = Parse(text, false);
  if (!json)
    return json.error();
  Snapshot snapshot;
  if (json->is_null())
    return snapshot;
  if (Result<void> r = ReadSnapshot(*json, "", snapshot); !r)
    return r.error();
  return snapshot;
}

}  // namespace pelto
