#pragma once
// The two built-in English text tables of the language manager.

#include <cstddef>
#include <span>

namespace builtin_texts {

struct BuiltinText {
    const wchar_t* key;
    const wchar_t* text;
};

/// The product table, in its fixed order.
std::span<const BuiltinText> ProductTable() noexcept;

/// The framework table, in its fixed order.
std::span<const BuiltinText> FrameworkTable() noexcept;

/// The text of `key` in the product table; nullptr when it has none.
const wchar_t* FindProductText(const wchar_t* key) noexcept;

/// The text of `key` in the framework table; nullptr when it has none.
const wchar_t* FindFrameworkText(const wchar_t* key) noexcept;

}  // namespace builtin_texts
