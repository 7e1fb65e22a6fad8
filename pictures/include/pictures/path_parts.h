#pragma once
// A file path split the way output names are built from it.

#include <string>
#include <string_view>

/// The folder (with its last "/"), the name and the extension (with its
/// dot) of a path; the extension starts at the name's last dot, so a name
/// that starts with its only dot has no name, only an extension.
struct PathParts {
    std::wstring folder;
    std::wstring name;
    std::wstring extension;
};

PathParts SplitPath(std::wstring_view path);
