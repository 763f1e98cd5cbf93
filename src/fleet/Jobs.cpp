/*
 * Converts job kinds and states to their lowercase names and back. Both directions search the same
 * table, so a name written out reads back as the same value.
 */
#include "fleet/Jobs.h"

#include <array>
#include <utility>

namespace qx::fleet {
namespace {

// A new JobKind needs a row here and a larger array size; without the row its name comes out empty
// and its text is not recognised.
constexpr std::array<std::pair<JobKind, std::string_view>, 5> kKinds{{
    {JobKind::Read, "read"},
    {JobKind::Write, "write"},
    {JobKind::Flash, "flash"},
    {JobKind::Status, "status"},
    {JobKind::Restart, "restart"},
}};
constexpr std::array<std::pair<JobState, std::string_view>, 5> kStates{{
    {JobState::Pending, "pending"},
    {JobState::Running, "running"},
    {JobState::Done, "done"},
    {JobState::Failed, "failed"},
    {JobState::Cancelled, "cancelled"},
}};

template <typename T, std::size_t N>
std::string_view nameOf(const std::array<std::pair<T, std::string_view>, N>& table, T value) {
  for (const auto& [v, name] : table) {
    if (v == value) {
      return name;
    }
  }
  return {};
}

// The match is exact, case included: "read" gives Read, "Read" gives nullopt.
template <typename T, std::size_t N>
std::optional<T> valueOf(const std::array<std::pair<T, std::string_view>, N>& table, std::string_view name) {
  for (const auto& [v, n] : table) {
    if (n == name) {
      return v;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view kindName(JobKind kind) {
  return nameOf(kKinds, kind);
}
std::optional<JobKind> kindFromName(std::string_view name) {
  return valueOf(kKinds, name);
}
std::string_view stateName(JobState state) {
  return nameOf(kStates, state);
}
std::optional<JobState> stateFromName(std::string_view name) {
  return valueOf(kStates, name);
}

}  // namespace qx::fleet
