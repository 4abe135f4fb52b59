// DOS short names for files that live outside a FAT directory: which bytes a
// short name may hold, the names that are already valid 8.3 names, and the
// unique VFAT-style aliases ("LONGFI~1.TXT") for every other file. Names come
// in as the host spells them (UTF-8) and go out in code page 437 capitals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quentaro::dos {

// A byte DOS accepts in a short name once upper-cased: capitals, digits,
// ! # $ % & ' ( ) - @ ^ _ ` { } ~ and codes 128-255. Not blanks, points,
// control codes (DEL included), lower-case letters or " * + , / : ; < = > ? [ \ ] |.
bool IsShortNameByte(std::uint8_t byte);

// The short name of a host name that already is a valid 8.3 name (one to
// eight characters, optionally a point and one to three more, each a short
// name character once upper-cased and converted to code page 437): that name
// in capitals. Nothing for every other name.
std::optional<std::string> ValidShortName(std::string_view host_name);

// One short name per host name, all different: valid 8.3 names keep their
// capitals (one already in capitals first, then the others in the order
// given), and every other name, including a second one that differs only in
// case, gets an alias of up to six characters of its name, "~1", "~2", ... and
// up to three characters of its extension. Nothing for a name no alias is
// left for.
std::vector<std::optional<std::string>> AssignShortNames(
    const std::vector<std::string>& host_names);

// A short name as the vfat driver reports it (VFAT_IOCTL_READDIR_BOTH), in
// the mount's character set (UTF-8, or one byte a character) and often in
// lower case: the name in code page 437 capitals, or nothing when it is not
// a valid 8.3 name in code page 437.
std::optional<std::string> ShortNameFromKernel(std::string_view reported);

}  // namespace quentaro::dos
