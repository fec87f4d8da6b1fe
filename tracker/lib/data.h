// The tracker's data model: the windows of one snapshot, snapshots, the stream of snapshots
// that a data file holds, and the classification of a window title.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/timestamp.h"

namespace pelto {

/// What a window title says: the application, a second application-level part (only for
/// browser titles) and the rest (document, page, conversation). Derived, never stored.
struct Winfo {
  std::string App;
  std::string SubApp;
  std::string Title;

  /// "[App|SubApp|Title]".
  std::string Print() const;
  bool operator==(const Winfo&) const = default;
};

/// The classification of a title as parts of the title itself (or fixed names), for callers
/// that classify many titles and keep none of the parts.
struct WinfoView {
  std::string_view App;
  std::string_view SubApp;
  std::string_view Title;
};

/// Splits a window title into application and title by the first rule that applies.
WinfoView Classify(std::string_view name);

/// One top-level window as a tracker saw it.
struct Window {
  int64_t ID = 0;
  int64_t Desktop = 0;  ///< -1: shown on every desktop (sticky).
  std::string Name;     ///< The title.

  /// Whether the title is one of the names that are never recorded ("Desktop", "Hud", ...).
  bool IsSystem() const;
  bool IsSticky() const { return Desktop == -1; }
  /// Sticky, or on desktop `desktop`.
  bool IsOnDesktop(int64_t desktop) const { return IsSticky() || Desktop == desktop; }
  /// Splits the title into application and title by the first rule that applies.
  Winfo Info() const;

  bool operator==(const Window&) const = default;
};

/// How a list with no elements is written: null, unless it was read from a file as [].
enum class EmptyList { Null, Array };

/// The desktop at one moment.
struct Snapshot {
  Timestamp Time;                ///< When the tracker's tools had all answered.
  std::vector<Window> Windows;   ///< In the tracker's order.
  int64_t Active = 0;            ///< ID of the focused window; it need not be in Windows.
  std::vector<int64_t> Visible;  ///< IDs judged visible; may repeat or match no window.

  EmptyList windows_when_empty = EmptyList::Null;
  EmptyList visible_when_empty = EmptyList::Null;

  bool operator==(const Snapshot&) const = default;
};

/// The content of a data file: snapshots in the order they were taken, oldest first.
struct Stream {
  std::vector<Snapshot> Snapshots;
  EmptyList snapshots_when_empty = EmptyList::Null;

  bool operator==(const Stream&) const = default;
};

}  // namespace pelto
