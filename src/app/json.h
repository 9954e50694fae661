#pragma once

#include <cstddef>
#include <optional>

#include <nlohmann/json.hpp>

namespace brinvale::app {

// Answers and events: objects keep their keys in the order they were set, which is the
// order each record lists its fields in. Arguments are read with plain nlohmann::json
// (their order means nothing).
using Json = nlohmann::ordered_json;

// Makes `json` an empty object with room for `keys` members. An ordered object keeps its
// members in one block that is copied, values and all, each time it grows, so a record
// that knows how many keys it sets reserves them first. A plain object has nothing to
// reserve.
// The value, or null when there is none.
template <typename AnyJson = Json, typename T>
AnyJson value_or_null(const std::optional<T>& value) {
  return value ? AnyJson(*value) : AnyJson(nullptr);
}

template <typename AnyJson>
void make_object(AnyJson& json, std::size_t keys) {
  json = AnyJson::object();
  using Members = typename AnyJson::object_t;
  if constexpr (requires(Members& members) { members.reserve(keys); }) {
    json.template get_ref<Members&>().reserve(keys);
  }
}

}  // namespace brinvale::app
