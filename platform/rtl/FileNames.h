#pragma once
// File-name helpers of the run-time. Paths use "/" as delimiter. The extension of a name is the
// part from the last "." after the last "/" on, dot included (".bashrc" is all extension).

#include <string>
#include <string_view>

namespace lumo {

inline constexpr char PathDelim = '/';

// `name` with its extension replaced by `ext` (which carries its own dot), or `ext` appended.
std::string ChangeFileExt(std::string_view name, std::string_view ext);
std::string ExtractFileExt(std::string_view name);
// The folder part, ending with "/"; empty when the name has no folder.
std::string ExtractFilePath(std::string_view name);
// The part after the last "/".
std::string ExtractFileName(std::string_view name);
std::string IncludeTrailingPathDelimiter(std::string_view path);

// True for an existing file that is not a folder.
bool FileExists(const std::string& name);

// `name` made absolute against the current folder, with "." and ".." parts and repeated "/"
// removed as text (links are not followed; ".." above "/" stays at "/"). A trailing "/" is kept.
// An empty name stays empty. Raises EInOutError when the current folder cannot be read.
std::string ExpandFileName(std::string_view name);

// `name` when that file exists; else the one file of its folder whose name equals name's last
// part ignoring ASCII case (folder part kept as given); else `name`. Two or more such files
// count as none, so the choice never depends on the order of a folder listing.
std::string FileNameIgnoringCase(const std::string& name);

}  // namespace lumo
