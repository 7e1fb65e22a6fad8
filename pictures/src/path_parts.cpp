/*
 * Cuts a path into folder, name and extension that join back to the input; a dot in the folder
 * does not count, so "/a.b/c" has no extension.
 */
#include "pictures/path_parts.h"

PathParts SplitPath(std::wstring_view path) {
    const std::size_t slash = path.rfind(L'/');
    const std::size_t nameStart = slash == std::wstring_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind(L'.');
    const std::size_t extStart = dot != std::wstring_view::npos && dot >= nameStart ? dot : path.size();
    return {std::wstring(path.substr(0, nameStart)), std::wstring(path.substr(nameStart, extStart - nameStart)),
            std::wstring(path.substr(extStart))};
}
