/*
 * Answers the questions of platform::SystemProbe from public fields that a test fills in, without
 * touching the real system. Questions about a path are looked up in maps and sets, and a path the
 * test did not describe gives a default, empty or false answer. The fields are read at each call,
 * so a test can change the machine between two checks.
 */
#pragma once

// A machine for the connection doctor, described by hand.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/SystemProbe.h"

namespace qx::test {

class FakeSystemProbe : public platform::SystemProbe {
 public:
  [[nodiscard]] platform::NodeAccess access(const std::string& path) override {
    // Looked up with find, since operator[] would add an entry for each path asked about.
    const auto it = nodes.find(path);
    return it != nodes.end() ? it->second : platform::NodeAccess{};
  }
  [[nodiscard]] std::string userName() override { return user; }
  [[nodiscard]] std::vector<std::string> processGroups() override { return loginGroups; }
  // This reads another list than processGroups, so a test can give the account a group that the
  // running process does not have yet. A name other than user has no groups.
  [[nodiscard]] std::vector<std::string> accountGroups(const std::string& name) override {
    return name == user ? groupsNow : std::vector<std::string>{};
  }
  [[nodiscard]] platform::HolderScan holders(const std::string& path) override {
    platform::HolderScan scan;
    // Set apart from the holders found, so a scan can be incomplete and still name some processes.
    scan.complete = holdersComplete;
    const auto it = openBy.find(path);
    if (it != openBy.end()) {
      scan.holders = it->second;
    }
    return scan;
  }
  [[nodiscard]] long long ownPid() override { return pid; }
  [[nodiscard]] bool processRunning(const std::string& name) override { return running.count(name) != 0; }
  [[nodiscard]] bool fileExists(const std::string& path) override {
    // A path with a text counts as existing, so a test need not enter it in files as well.
    return files.count(path) != 0 || texts.count(path) != 0;
  }
  [[nodiscard]] std::optional<std::string> readTextFile(const std::string& path, std::size_t maxBytes) override {
    const auto it = texts.find(path);
    if (it == texts.end()) {
      return std::nullopt;
    }
    // A text longer than maxBytes is cut there, and a shorter one comes back whole.
    return it->second.substr(0, maxBytes);
  }
  [[nodiscard]] std::optional<std::map<std::string, std::string>> deviceProperties(const std::string& path) override {
    const auto it = properties.find(path);
    if (it == properties.end()) {
      return std::nullopt;
    }
    return it->second;
  }

  // A device node: owner root, this group and mode, open to this user or not.
  void node(const std::string& path, const std::string& group, unsigned mode, bool canOpen) {
    platform::NodeAccess a;
    a.exists = true;
    a.canOpen = canOpen;
    a.ownerUser = "root";
    a.ownerGroup = group;
    a.mode = mode;
    a.error = canOpen ? "" : "Permission denied";
    // Replaces an earlier entry for the path, so calling this again changes the node's rights.
    nodes[path] = a;
  }

  std::string user = "anna";
  // Both group lists are set apart from user: a test that changes the name has to change them too
  // if they should match.
  std::vector<std::string> loginGroups{"anna"};
  std::vector<std::string> groupsNow{"anna"};
  std::map<std::string, platform::NodeAccess> nodes;
  std::map<std::string, std::vector<platform::ProcessInfo>> openBy;
  bool holdersComplete = true;
  long long pid = 4242;
  std::set<std::string> running;
  std::set<std::string> files;
  std::map<std::string, std::string> texts;
  std::map<std::string, std::map<std::string, std::string>> properties;
};

}  // namespace qx::test
