// One client's share of a write workload: local groups under its own name
// prefix, members from its own users. It sends random writes (create,
// rename, delete, member add and remove) and keeps what the store must hold
// from the answers it got: an acknowledged write is certain; a write whose
// answer never came (the host died, the connection broke) leaves the names it
// touched uncertain until the store is read again.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Host.h"
#include "StoreFacts.h"

namespace kova::test::workload {

constexpr const char* kGroupApi = "KOVA.Core.Group";
constexpr const char* kMemberApi = "KOVA.Core.Group.Member";

struct Sent {
  int status = 0;  // HTTP status; 0: no answer
  Json::Value json;
  long ms = 0;     // time from send to answer
  bool ok() const { return status == 200 && json["success"].asBool(); }
  int code() const { return json["error"]["code"].isInt() ? json["error"]["code"].asInt() : 0; }
};

inline Sent Send(Host& host, const std::string& api, const std::string& method,
                 const Json::Value& params) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  const auto start = std::chrono::steady_clock::now();
  HttpAnswer a = host.Raw("POST", "/api/" + api + "/1/" + method, Json::writeString(w, params),
                          host.token());
  Sent s;
  s.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now() - start).count();
  s.status = a.status;
  s.json = a.json;
  return s;
}

struct Tally {
  long acked = 0;          // writes answered with success
  long refused = 0;        // writes answered with a failure code
  long unanswered = 0;     // writes with no answer
  long reads = 0;
  long lock_timeouts = 0;  // 3202 answers
  long max_ms = 0;         // slowest answer
  long min_lock_timeout_ms = -1;  // fastest 3202 answer
  std::map<int, long> codes;      // failure codes seen, with their counts
  std::vector<std::string> faults;  // wrong answers, for the report
};

class OwnGroups {
 public:
  // `prefix` names this client's groups; `users` are local users it may add.
  OwnGroups(std::string prefix, std::vector<std::string> users, unsigned seed, int max_groups)
      : prefix_(std::move(prefix)), users_(std::move(users)), rng_(seed), max_groups_(max_groups) {}

  // One random write through `host`. False when no answer came (the name it
  // touched is then uncertain).
  bool Write(Host& host, Tally* tally) {
    std::vector<std::string> names;
    for (const auto& g : groups_) names.push_back(g.first);
    const int pick = static_cast<int>(rng_() % 100);
    if (names.empty() || (pick < 30 && static_cast<int>(names.size()) < max_groups_)) {
      return Create(host, tally);
    }
    const std::string& group = names[rng_() % names.size()];
    if (pick < 45) return Rename(host, group, tally);
    if (pick < 55) return Delete(host, group, tally);
    const std::string& user = users_[rng_() % users_.size()];
    if (groups_[group].count(user) != 0) return Member(host, "remove", group, user, tally);
    return Member(host, "add", group, user, tally);
  }

  // Reads one of its groups' members through `host` (maybe another host
  // than the writer's) and checks them against what was acknowledged.
  bool Read(Host& host, Tally* tally) {
    if (groups_.empty()) return true;
    auto it = groups_.begin();
    std::advance(it, rng_() % groups_.size());
    Json::Value p(Json::objectValue);
    p["group"] = it->first;
    p["ingroup"] = true;
    const Sent s = Send(host, kMemberApi, "list", p);
    Note(s, tally);
    ++tally->reads;
    if (s.status == 0) return false;
    if (!s.ok()) return true;  // a lock timeout is counted by Note
    std::set<std::string> seen;
    for (const Json::Value& u : s.json["data"]["users"]) seen.insert(u["name"].asString());
    if (seen != it->second) tally->faults.push_back("stale members read for " + it->first);
    return true;
  }

  // Compares the certain part with the store and takes the store's word for
  // the uncertain names. Returns the faults (acknowledged writes lost, or
  // groups that no write of this client made).
  std::vector<std::string> Reconcile(const facts::GroupMembers& stored) {
    std::vector<std::string> faults;
    for (const auto& g : groups_) {
      if (uncertain_.count(g.first) != 0) continue;
      auto it = stored.find(g.first);
      if (it == stored.end()) {
        faults.push_back("acknowledged group lost: " + g.first);
      } else if (it->second != g.second) {
        faults.push_back("acknowledged members lost or changed in " + g.first);
      }
    }
    for (const auto& s : stored) {
      if (s.first.compare(0, prefix_.size(), prefix_) != 0) continue;
      if (groups_.count(s.first) == 0 && uncertain_.count(s.first) == 0) {
        faults.push_back("group no acknowledged write left: " + s.first);
      }
    }
    for (const std::string& name : uncertain_) {
      auto it = stored.find(name);
      if (it == stored.end()) {
        groups_.erase(name);
      } else {
        groups_[name] = it->second;
      }
    }
    uncertain_.clear();
    return faults;
  }

  const std::map<std::string, std::set<std::string>>& groups() const { return groups_; }
  const std::string& prefix() const { return prefix_; }

 private:
  static void Note(const Sent& s, Tally* tally) {
    if (s.ms > tally->max_ms) tally->max_ms = s.ms;
    if (s.status == 0) return;
    if (s.status != 200) {
      tally->faults.push_back("HTTP " + std::to_string(s.status));
      return;
    }
    if (s.ok()) return;
    ++tally->codes[s.code()];
    if (s.code() == 3202) {
      ++tally->lock_timeouts;
      if (tally->min_lock_timeout_ms < 0 || s.ms < tally->min_lock_timeout_ms) {
        tally->min_lock_timeout_ms = s.ms;
      }
    }
  }

  // Books one write's answer; `names` are the names it touches.
  bool Book(const Sent& s, const std::vector<std::string>& names, Tally* tally) {
    Note(s, tally);
    if (s.status == 0) {
      ++tally->unanswered;
      uncertain_.insert(names.begin(), names.end());
      return false;
    }
    if (s.ok()) {
      ++tally->acked;
    } else {
      ++tally->refused;
    }
    return true;
  }

  std::string NewName() { return prefix_ + std::to_string(next_++); }

  bool Create(Host& host, Tally* tally) {
    const std::string name = NewName();
    Json::Value p(Json::objectValue);
    p["name"] = name;
    const Sent s = Send(host, kGroupApi, "create", p);
    if (!Book(s, {name}, tally)) return false;
    if (s.ok()) groups_[name];
    return true;
  }

  bool Rename(Host& host, const std::string& group, Tally* tally) {
    const std::string to = NewName();
    Json::Value p(Json::objectValue);
    p["name"] = group;
    p["new_name"] = to;
    const std::string from = group;  // `group` points into a list rebuilt by the caller
    const Sent s = Send(host, kGroupApi, "set", p);
    if (!Book(s, {from, to}, tally)) return false;
    if (s.ok()) {
      groups_[to] = groups_[from];
      groups_.erase(from);
    }
    return true;
  }

  bool Delete(Host& host, const std::string& group, Tally* tally) {
    Json::Value p(Json::objectValue);
    p["name"] = group;
    const std::string name = group;
    const Sent s = Send(host, kGroupApi, "delete", p);
    if (!Book(s, {name}, tally)) return false;
    if (s.ok() && !s.json["data"].isMember("errors")) groups_.erase(name);
    return true;
  }

  bool Member(Host& host, const char* method, const std::string& group, const std::string& user,
              Tally* tally) {
    Json::Value p(Json::objectValue);
    p["group"] = group;
    p["name"] = user;
    const std::string name = group;
    const Sent s = Send(host, kMemberApi, method, p);
    if (!Book(s, {name}, tally)) return false;
    if (s.ok()) {
      if (std::string(method) == "add") {
        groups_[name].insert(user);
      } else {
        groups_[name].erase(user);
      }
    }
    return true;
  }

  std::string prefix_;
  std::vector<std::string> users_;
  std::mt19937 rng_;
  int max_groups_;
  int next_ = 0;
  std::map<std::string, std::set<std::string>> groups_;
  std::set<std::string> uncertain_;
};

}  // namespace kova::test::workload
