/*
 * Keeps one map per variable type and looks handles up with find, so reading an unknown handle
 * adds no entry.
 */
#include "console/NoteVariables.hpp"

namespace quillmor {

namespace {

template <typename Map>
typename Map::mapped_type lookUp(const Map& map, std::uint16_t handle) noexcept {
  const auto found = map.find(handle);
  return found == map.end() ? typename Map::mapped_type{} : found->second;
}

}  // namespace

void NoteVariables::clear() {
  integers_.clear();
  singles_.clear();
  doubles_.clear();
  strings_.clear();
}

std::int16_t NoteVariables::integer(std::uint16_t handle) const noexcept {
  return lookUp(integers_, handle);
}

float NoteVariables::single(std::uint16_t handle) const noexcept {
  return lookUp(singles_, handle);
}

double NoteVariables::doublePrecision(std::uint16_t handle) const noexcept {
  return lookUp(doubles_, handle);
}

// Does not use lookUp, which returns by value: a view of that temporary would dangle.
std::string_view NoteVariables::string(std::uint16_t handle) const noexcept {
  const auto found = strings_.find(handle);
  return found == strings_.end() ? std::string_view{} : std::string_view{found->second};
}

// Type 2 with handle 258 gives the bytes 2, 2, 1; NoteReader::readReference rebuilds the handle as
// 2 + 1 * 256.
Text NoteVariables::reference(std::uint8_t type, std::uint16_t handle) {
  return Text{static_cast<char>(type), static_cast<char>(handle & 0xFF),
              static_cast<char>(handle >> 8)};
}

}  // namespace quillmor
