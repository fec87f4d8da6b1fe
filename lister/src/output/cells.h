// The cells of the details table's columns: the exact characters, the style of each piece
// and the width. No cell fails: a missing value gives a fixed placeholder.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "fs/file.h"
#include "options/records.h"
#include "output/cell.h"
#include "output/listing_environment.h"
#include "output/table.h"
#include "output/users.h"
#include "theme/theme.h"

namespace kiv::output {

/// The cell of `column` for `file`; the git cells come from the table's `git`. Safe on several
/// threads at once.
StyledCell column_cell(const Table& table, const FileFacts& file, TableColumn column,
                       bool attribute_marker);

/// The type letter of `own_type` and the nine permission letters with the set-id and sticky
/// bits folded into the execute letters ("s", "S", "t", "T"), then "@" when `attribute_marker`
/// is set. Without `permissions` (an unreadable dereferenced link) ten "-" and no mark.
StyledCell permissions_cell(const theme::Theme& theme, std::uint32_t own_type,
                            const std::optional<fs::PermissionFlags>& permissions,
                            bool attribute_marker);

/// Four octal digits (special, user, group, other), or "----".
StyledCell octal_cell(const theme::Theme& theme,
                      const std::optional<fs::PermissionFlags>& permissions);

/// A size as a byte count, a device as "major,minor", or "-" (directories).
StyledCell size_cell(const theme::Theme& theme, const fs::FileSize& size,
                     options::SizeFormat format, const NumberSeparators& separators);

/// The space `blocks` 512-byte blocks take, as a byte count, for regular files and symbolic
/// links; "-" for every other type.
StyledCell blocksize_cell(const theme::Theme& theme, std::uint32_t own_type, std::uint64_t blocks,
                          options::SizeFormat format, const NumberSeparators& separators);

/// The owner's name (or number, with `Numeric` or when the database has no such user), in the
/// current user's style when it is the real user; "-" without an owner. Control characters in
/// names are escaped.
StyledCell user_cell(const theme::Theme& theme, const ListingEnvironment& users,
                     std::optional<std::uint32_t> uid, options::UserFormat format);

/// The group's name (or number), in the current user's group style when the real user belongs
/// to it; the number in the other-group style when the database has no such group.
StyledCell group_cell(const theme::Theme& theme, const ListingEnvironment& users,
                      std::optional<std::uint32_t> gid, options::UserFormat format);

/// The grouped hard-link count, marked for a regular file with more than one link.
StyledCell links_cell(const theme::Theme& theme, std::uint32_t own_type, std::uint64_t links,
                      const NumberSeparators& separators);

/// The inode number, plain digits.
StyledCell inode_cell(const theme::Theme& theme, std::uint64_t inode);

/// The context's ":"-separated fields in the user, role, type and range styles, control
/// characters escaped; "?" without a context.
StyledCell security_context_cell(const theme::Theme& theme,
                                 std::optional<std::string_view> context);

}  // namespace kiv::output
