// Values and the names pcsim prints and reads for them (service states, start types, kinds of
// declared servers): one lookup each way for every such table.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace sim {

template <class Value, std::size_t N> using NameTable = std::array<std::pair<Value, const char*>, N>;

// The name of a value; nullptr when the table has none.
template <class Value, std::size_t N> const char* NameOf(const NameTable<Value, N>& table, Value value) {
    for (const auto& [known, name] : table)
        if (known == value) return name;
    return nullptr;
}

// The value of a name, spelt exactly as in the table; false when the table has none.
template <class Value, std::size_t N>
bool ValueOf(const NameTable<Value, N>& table, std::string_view text, Value& value) {
    for (const auto& [known, name] : table)
        if (text == name) {
            value = known;
            return true;
        }
    return false;
}

} // namespace sim
